// One run of a scenario: the block loaded and simulated, its results written to signals.csv and
// summary.json, or kept in memory as columns.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "travon/results.h"
#include "travon/scenario.h"

namespace travon::scenario {

// What RunOptions::interruption holds when the run's caller, not a signal, stopped it.
inline constexpr int stoppedByCaller = -1;

// The report files a run writes besides signals.csv and summary.json (the writeReport below).
inline constexpr const char* reportFiles[] = {"signals.mat", "overview.png", "overview.svg",
                                               "report.html"};

struct RunOptions {
  std::filesystem::path outputDir;  // created if missing
  bool showProgress = false;        // progress bar on standard error
  bool printWarnings = true;        // the modules' and the engine's warnings on standard error
  // Set to a signal number (by a signal handler, say), or to stoppedByCaller, to end the run at its
  // next major step: the rows so far are kept, the report is still written, and the status is
  // "interrupted".
  const std::atomic<int>* interruption = nullptr;
  // Called on the simulating thread after each output row (also when showProgress is false), with
  // the simulated time and the stop time; a place to look for a request to stop.
  std::function<void(double t, double stopTime)> onProgress = {};
  // Called on the simulating thread with each row of signals.csv as it is taken, the values its
  // text holds (the row is valid for the call only).
  std::function<void(const std::vector<double>& row)> onRow = {};
  // Writes the report files (reportFiles) from the finished signals.csv and summary.json; what it
  // throws is recorded as the run's error, and summary.json is then written again. `values`
  // holds every value of signals.csv, as a reader of the file gets it; it is null when they could
  // not be kept (a full disk), and the file is then to be read.
  std::function<void(const std::filesystem::path& csvFile, const ValueStore* values)> writeReport =
      {};
  // The most memory the values kept for writeReport take; the rest of a long run's values wait in
  // a scratch file in the output folder (ValueStore).
  std::size_t keepValuesBytes = ValueStore::defaultMemoryBytes;
  // The loss account's balance over the last energyWindow seconds of a transmission run, in
  // summary.windowBalance (as a sweep's energy metrics take it). Unset: none.
  std::optional<double> energyWindow = std::nullopt;
  // Called once, on the simulating thread, when the first row has been taken: the block and the
  // modules it loads are in place by then.
  std::function<void()> firstRow = {};
};

struct RunResult {
  Summary summary;
  std::filesystem::path csvFile;
  std::filesystem::path summaryFile;
};

// The block's parameters of the scenario, as a run hands them to HostedBlock: each of its
// parameters as a 1 x 1 value, then its machine where it has one.
std::vector<std::vector<double>> blockParameters(const Scenario& scenario);

// Runs the scenario to its stop time. A failure while loading or running the block, writing
// signals.csv (which also stops the run) or writing the report (summary.ok false, summary.error its
// message) keeps every complete row written up to the failure. summary.json says "running" from the
// start, so that a killed run leaves no stale status, and ends with the final status whatever
// failed after that. The report files of an earlier run in the same folder are removed first, if
// the folder holds that run's summary.json. Throws only when the output folder cannot be made or
// summary.json cannot be written.
RunResult runScenario(const Scenario& scenario, const RunOptions& options);

struct MemoryRunOptions {
  // Each distinct warning text of the modules and the engine, as it happens (also collected in
  // summary.warnings). Unset: warnings are only collected.
  std::function<void(const std::string& text)> onWarning;
  // After each output row, with the simulated time and the stop time. Unset: no progress.
  std::function<void(double t, double stopTime)> onProgress;
  // Keeps only the rows of the last `keepLastSeconds` before the latest row, and the one row
  // before them (a window that opens between two rows needs it), so that memory does not grow
  // with the run. Unset: every row is kept.
  std::optional<double> keepLastSeconds;
  // As RunOptions::energyWindow.
  std::optional<double> energyWindow = std::nullopt;
  // As RunOptions::interruption: ends the run at its next major step, status "interrupted".
  const std::atomic<int>* interruption = nullptr;
  // Called on the simulating thread with each row as it is taken and the block as it left it
  // (both valid for the call only), before the run goes on: an FMU's step waits here for its next
  // communication point, and reads what it gives besides the row from the block.
  std::function<void(const std::vector<double>& row, HostedBlock& block)> onRow = {};
};

// The results of a run kept in memory: the columns of signals.csv (time first) and one vector of
// values per column, each value the same double that signals.csv holds.
struct ColumnRun {
  std::vector<Channel> columns;
  std::vector<std::vector<double>> values;  // values[c][row]
  Summary summary;
};

// Runs the scenario as runScenario does, writing nothing to disk; values holds every row, or the
// last ones (keepLastSeconds). A failure while loading or running the block, or an interruption,
// sets summary.ok false and summary.error, and keeps every row up to it; it does not throw.
ColumnRun runScenarioInMemory(const Scenario& scenario, const MemoryRunOptions& options = {});

}  // namespace travon::scenario
