// The files of a sweep folder: sweep.csv (one row per case) and sweep.json (the plan as resolved,
// the counts and times), and the plot drawn from the two.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "travon/study_plots.h"
#include "travon/sweep.h"

namespace travon::studies {

// One CSV line from cells; cells holding a comma, a quote or a line break are quoted.
std::string csvLine(const std::vector<std::string>& cells);

// The shortest text that reads back as the same number; empty for NaN.
std::string numberCell(double v);

// Where the columns of sweep.csv stand in a sweep of `axes` axes: case, the axes, status, error,
// end_time, wall_time, steps, then the metrics.
struct TableLayout {
  std::size_t axes = 0;
  std::size_t status() const { return 1 + axes; }
  std::size_t wallTime() const { return 1 + axes + 3; }
  std::size_t error() const { return 1 + axes + 1; }
  std::size_t firstMetric() const { return 1 + axes + 5; }
};

// The columns a sweep's pictures draw over its axes, of a table of `columns` columns: the metrics,
// or without any the wall time of the cases.
std::vector<std::size_t> chartedColumns(const TableLayout& layout, std::size_t columns);

// The header cells of sweep.csv in that order, each "name [unit]".
std::vector<std::string> tableHeader(const Plan& plan);
std::vector<std::string> tableRow(const Plan& plan, const CaseRecord& record);

struct SweepTable {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;  // first cell: the case id
};

// Reads sweep.csv. Throws std::runtime_error naming the file and line of a malformed row.
SweepTable readSweepTable(const std::filesystem::path& file);

// A sweep folder as a merge reads it: sweep.json's plan and sweep.csv, checked against each other.
struct SweepFolder {
  nlohmann::json sweep;  // the whole of sweep.json
  std::string planHash;
  std::size_t cases = 0;  // in the plan
  TableLayout layout;
  SweepTable table;
};

// Reads dir/sweep.json and dir/sweep.csv. Throws std::runtime_error naming the file for a folder
// without a sweep, a sweep.json without the plan's hash, cases and axes, a header without the
// columns of those axes, a row of another width than the header, a case outside the plan, a
// status that is none.
SweepFolder readSweepFolder(const std::filesystem::path& dir);
// Writes the table sorted by case id, through a scratch file renamed into place.
void writeSweepTable(const std::filesystem::path& file, SweepTable table);

// The plan as sweep.json records it: base, cases file, axes with their values, metrics, keep,
// timeout, and the plan's hash and number of cases.
nlohmann::json planJson(const Plan& plan);

// Writes a JSON file through a scratch file renamed into place.
void writeJsonFile(const std::filesystem::path& file, const nlohmann::json& json);
nlohmann::json readJsonFile(const std::filesystem::path& file);

// The title, the kind of plan and the axes (labels "key [unit]") of a sweep's pictures, from its
// sweep.json; no metrics.
report::SweepPlot sweepPlotFrame(const nlohmann::json& sweep);

// Draws dir/sweep.png from dir/sweep.json and dir/sweep.csv: a line plot per metric over one
// axis, a heat map per metric over two, small multiples of heat maps for a third; over the case
// index for a cases file or more axes.
void plotSweepFolder(const std::filesystem::path& dir);

}  // namespace travon::studies
