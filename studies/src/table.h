// The files of a sweep folder: sweep.csv (one row per case) and sweep.json (the plan as resolved,
// the counts and times), and the plot drawn from the two.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "travon/sweep.h"

namespace travon::studies {

// One CSV line from cells; cells holding a comma, a quote or a line break are quoted.
std::string csvLine(const std::vector<std::string>& cells);
// Splits one CSV line; quoted cells may hold commas and doubled quotes.
std::vector<std::string> csvFields(const std::string& line);

// The shortest text that reads back as the same number; empty for NaN.
std::string numberCell(double v);

// The header cells of sweep.csv: case, the axes, status, error, end_time, wall_time, steps, the
// metrics; each "name [unit]".
std::vector<std::string> tableHeader(const Plan& plan);
std::vector<std::string> tableRow(const Plan& plan, const CaseRecord& record);

struct SweepTable {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;  // first cell: the case id
};

// Reads sweep.csv. Throws std::runtime_error naming the file and line of a malformed row.
SweepTable readSweepTable(const std::filesystem::path& file);
// Writes the table sorted by case id, through a scratch file renamed into place.
void writeSweepTable(const std::filesystem::path& file, SweepTable table);

// The plan as sweep.json records it: base, cases file, axes with their values, metrics, keep,
// timeout, and the plan's hash and number of cases.
nlohmann::json planJson(const Plan& plan);

// Writes a JSON file through a scratch file renamed into place.
void writeJsonFile(const std::filesystem::path& file, const nlohmann::json& json);
nlohmann::json readJsonFile(const std::filesystem::path& file);

// Draws dir/sweep.png from dir/sweep.json and dir/sweep.csv: a line plot per metric over one
// axis, a heat map per metric over two, small multiples of heat maps for a third; over the case
// index for a cases file or more axes.
void plotSweepFolder(const std::filesystem::path& dir);

}  // namespace travon::studies
