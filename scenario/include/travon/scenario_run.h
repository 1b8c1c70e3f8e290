// One run of a scenario: the block loaded and simulated, signals.csv and summary.json written.
#pragma once

#include <filesystem>

#include "travon/results.h"
#include "travon/scenario.h"

namespace travon::scenario {

struct RunOptions {
  std::filesystem::path outputDir;  // created if missing
  bool showProgress = false;        // progress bar on standard error
  bool printWarnings = true;        // the modules' and the engine's warnings on standard error
};

struct RunResult {
  Summary summary;
  std::filesystem::path csvFile;
  std::filesystem::path summaryFile;
};

// Runs the scenario to its stop time. A failure while loading or running the block (summary.ok
// false, summary.error its message) keeps every row written up to the failure; summary.json is
// written in every case (with status "running" from the start, so a killed run leaves no stale
// status), and the report files of an earlier run in the same folder are removed first. Throws only when the output folder or its files cannot be written.
RunResult runScenario(const Scenario& scenario, const RunOptions& options);

}  // namespace travon::scenario
