// The files of one case's folder that the sweep and the case's process exchange: case.json (what
// the process runs: the base scenario, the case's overrides, the metrics, what it keeps) and
// result.json (its record). Both are written whole, through a rename.
#pragma once

#include <cstddef>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "travon/scenario.h"
#include "travon/sweep.h"
#include "travon/sweep_plan.h"

namespace travon::studies {

// What a case's process is given.
struct CaseInput {
  std::size_t id = 0;
  std::string hash;
  std::string baseText;
  std::string baseSource;
  std::filesystem::path baseDir;
  std::vector<scenario::Override> overrides;
  MetricSet metrics;
  Keep keep = Keep::Summary;
  // What the case is in its sweep, as its summary.json and report page name it: the plan, the
  // plan's hash, the case's id and the value of each axis (key, unit, value as the plan writes it).
  nlohmann::json sweep;
};

// The case of a plan as its process is given it.
CaseInput caseInput(const Plan& plan, const Case& c);

void writeCaseInput(const std::filesystem::path& file, const CaseInput& input);
// Throws std::runtime_error for a file that is missing or not a case's input.
CaseInput readCaseInput(const std::filesystem::path& file);

void writeRecord(const std::filesystem::path& file, const CaseRecord& record);
// The record in `file`; nullopt when there is none or it is cut short (the case then runs again).
std::optional<CaseRecord> readRecord(const std::filesystem::path& file);

// Adds the case's `sweep` to the summary.json a run wrote in its folder (its other keys kept in
// their order). Throws std::runtime_error when the file cannot be read or written.
void addSweepCase(const std::filesystem::path& summaryFile, const nlohmann::json& sweep);

// The metric set as case.json and sweep.json hold it.
nlohmann::json metricsJson(const MetricSet& metrics);

}  // namespace travon::studies
