// One run of a scenario, to files or to memory.
#include "travon/scenario_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "travon/entry.h"
#include "travon/hosted_block.h"

namespace travon::scenario {
namespace {

engine::SimulationSettings simulationSettings(const Scenario& s) {
  engine::SimulationSettings settings;
  settings.startTime = 0.0;
  settings.stopTime = s.stopTime;
  settings.outputInterval = s.outputInterval;
  settings.solver = s.solver;
  if (s.kind == ModuleKind::Transmission) {
    for (const auto& state : transmissionStates()) {
      settings.blockStateNames.push_back(state.name);
    }
  }
  for (const auto& output : blockOutputs(s.kind)) {
    settings.blockOutputNames.push_back(output.name);
  }
  return settings;
}

Summary startSummary(const Scenario& s) {
  Summary summary;
  summary.scenario = s.name;
  summary.module = s.module;
  summary.stopTime = s.stopTime;
  summary.method = s.solver.method;
  summary.relTol = s.solver.relTol;
  summary.absTol = s.solver.absTol;
  summary.machine = s.machine;
  return summary;
}

}  // namespace

std::vector<std::vector<double>> blockParameters(const Scenario& s) {
  std::vector<std::vector<double>> parameters;
  for (double p : s.parameters) parameters.push_back({p});
  // The machine is the transmission block's one parameter; without one it gets none.
  if (s.machine) parameters.push_back(machineParameter(*s.machine));
  return parameters;
}

namespace {

// Loads the block and simulates it to the stop time, the modules' warnings going to `warn`.
// Records in the summary whether it ran to the end, its error and its statistics and wall time.
void simulateBlock(const Scenario& s, ScenarioEnvironment& environment, engine::Observer& observer,
                   WarningSink warn, Summary& summary) {
  const auto wallStart = std::chrono::steady_clock::now();
  {
    const WarningSinkScope capture(std::move(warn));
    try {
      HostedBlock block(s.module, blockParameters(s));
      summary.stats = engine::simulate(block, environment, observer, simulationSettings(s));
      summary.ok = true;
    } catch (const engine::SimulationError& e) {
      summary.stats = e.stats();
      summary.error = e.what();
    } catch (const std::exception& e) {
      summary.error = e.what();
    }
  }
  summary.wallTime =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
}

// Passes the rows on, tells `firstRow` of the first and `onRow` of each, `onProgress` of the
// progress, and ends the run at the next major step once `interruption` is set.
class Interruptible : public engine::Observer {
 public:
  Interruptible(engine::Observer& inner, const std::atomic<int>* interruption,
                std::function<void()> firstRow, std::function<void()> onRow,
                std::function<void(double, double)> onProgress)
      : inner_(inner),
        interruption_(interruption),
        firstRow_(std::move(firstRow)),
        onRow_(std::move(onRow)),
        onProgress_(std::move(onProgress)) {}

  void sample(double t, HostedBlock& block, const double* envStates) override {
    inner_.sample(t, block, envStates);
    if (onRow_) onRow_();
    if (firstRow_) std::exchange(firstRow_, nullptr)();
  }
  void majorStep(double t, HostedBlock& block, const double* envStates) override {
    inner_.majorStep(t, block, envStates);
  }
  void warning(const std::string& text) override { inner_.warning(text); }
  void progress(double t, double stopTime) override {
    inner_.progress(t, stopTime);
    if (onProgress_) onProgress_(t, stopTime);
  }
  bool stopRequested() const override {
    return inner_.stopRequested() || (interruption_ != nullptr && interruption_->load() != 0);
  }

 private:
  engine::Observer& inner_;
  const std::atomic<int>* interruption_;
  std::function<void()> firstRow_;
  std::function<void()> onRow_;
  std::function<void(double, double)> onProgress_;
};

std::string signalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    default:
      return "signal " + std::to_string(signal);
  }
}

// Records a failure; a later one is added to the first, which stays the run's error.
void recordFailure(Summary& summary, const std::string& text) {
  summary.error = summary.ok || summary.error.empty() ? text : summary.error + "; " + text;
  summary.ok = false;
}

// A run stopped by a signal (or by its caller) ends "interrupted", also when the signal came while
// its report was written.
void recordInterruption(Summary& summary, const std::atomic<int>* interruption) {
  const int signal = interruption != nullptr ? interruption->load() : 0;
  if (signal == 0 || summary.signal != 0) {
    return;
  }
  summary.signal = signal;
  char at[32];
  std::snprintf(at, sizeof at, "%.9g", summary.stats.endTime);
  recordFailure(summary, (signal == stoppedByCaller ? "stopped by its caller"
                                                    : "interrupted by " + signalName(signal)) +
                             " at t = " + at + " s");
}

// Files of an earlier run, taken out of the folder at once and let go of on a thread of their
// own: the kernel frees a removed file's pages when its last descriptor is closed, which for
// tables and MAT files of some megabytes takes milliseconds the run need not wait for. A table
// written over in place would cost more still: the file system writes a truncated file out when
// it is closed.
class Disposal {
 public:
  Disposal() = default;
  ~Disposal() {
    for (const int fd : held_) ::close(fd);
  }
  Disposal(const Disposal&) = delete;
  Disposal& operator=(const Disposal&) = delete;

  // Removes a report file of an earlier run, whatever stands under its name (an empty folder of
  // that name too).
  void removeReportFile(const std::filesystem::path& file) {
    std::error_code ignored;
    if (std::filesystem::is_directory(std::filesystem::symlink_status(file, ignored))) {
      std::filesystem::remove(file, ignored);
      return;
    }
    unlinkHeld(file);
  }

  // Removes whatever stands under the table's name but a folder (a file, a link, a pipe): the
  // table is made anew as a file of the folder's own, never written through a link.
  void removeTable(const std::filesystem::path& file) {
    std::error_code ignored;
    const auto status = std::filesystem::symlink_status(file, ignored);
    if (std::filesystem::exists(status) && !std::filesystem::is_directory(status))
      unlinkHeld(file);
  }

  // Closes what was removed, on a thread of its own that the destructor joins (or, with no thread
  // to spare, in the destructor).
  void letGo() {
    try {
      closing_ = std::jthread([fds = held_] {
        for (const int fd : fds) ::close(fd);
      });
      held_.clear();
    } catch (const std::system_error&) {
      // The destructor closes them.
    }
  }

 private:
  // Unlinks `file`, held open (never followed through a link, never waiting on a pipe) until it is
  // let go of.
  void unlinkHeld(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (::unlink(file.c_str()) == 0 && fd >= 0) {
      held_.push_back(fd);
    } else if (fd >= 0) {
      ::close(fd);
    }
  }

  std::vector<int> held_;
  std::jthread closing_;
};

// The report files of an earlier run, so that none of them passes for this run's. They are
// removed only from a folder that holds a run's summary.json: a run removes no file that it may
// not have written.
void removeEarlierReport(const std::filesystem::path& dir, Disposal& disposal) {
  std::ifstream in(dir / "summary.json");
  if (!in) {
    return;
  }
  const auto earlier = nlohmann::json::parse(in, nullptr, false);
  if (!earlier.is_object() || !earlier.contains("status")) {
    return;
  }
  for (const char* file : reportFiles) {
    disposal.removeReportFile(dir / file);
  }
}

// Keeps the rows in memory, one vector per column: every row, or those of the last seconds
// (MemoryRunOptions::keepLastSeconds), the ones before given up now and then.
class ColumnSink : public engine::Observer {
 public:
  ColumnSink(const Scenario& scenario, const ScenarioEnvironment& environment,
             const MemoryRunOptions& options)
      : rows_(scenario, environment), options_(options), values_(rows_.columns().size()) {
    if (options.energyWindow) rows_.keepEnergyWindow(*options.energyWindow);
  }

  void sample(double t, HostedBlock& block, const double* envStates) override {
    const std::vector<double>& row = rows_.fill(t, block, envStates);
    for (std::size_t c = 0; c < row.size(); ++c) {
      values_[c].push_back(row[c]);
    }
    if (options_.keepLastSeconds && values_[0].size() >= dropAt_) dropEarlyRows();
    if (options_.onRow) options_.onRow(row, block);
  }
  void majorStep(double t, HostedBlock& block, const double* envStates) override {
    if (const auto text = rows_.majorStep(t, block, envStates)) warning(*text);
  }
  void warning(const std::string& text) override {
    if (warnings_.add(text) && options_.onWarning) {
      options_.onWarning(text);
    }
  }
  void progress(double t, double stopTime) override {
    if (options_.onProgress) {
      options_.onProgress(t, stopTime);
    }
  }

  const ResultRows& rows() const { return rows_; }
  const std::vector<std::string>& warnings() const { return warnings_.texts(); }
  std::vector<std::vector<double>> takeValues() { return std::move(values_); }

 private:
  // Gives up the rows before the last keepLastSeconds but one; next time when the rows kept have
  // doubled, so each row is moved about once.
  void dropEarlyRows() {
    const std::vector<double>& time = values_[0];
    const double from = time.back() - *options_.keepLastSeconds;
    auto first = static_cast<std::size_t>(std::lower_bound(time.begin(), time.end(), from) - time.begin());
    if (first > 0) --first;
    if (first > 0) {
      for (auto& column : values_) column.erase(column.begin(), column.begin() + static_cast<std::ptrdiff_t>(first));
    }
    dropAt_ = std::max<std::size_t>(2 * values_[0].size(), minimumRowsKept);
  }

  static constexpr std::size_t minimumRowsKept = 4096;

  ResultRows rows_;
  const MemoryRunOptions& options_;
  WarningList warnings_;
  std::vector<std::vector<double>> values_;
  std::size_t dropAt_ = minimumRowsKept;
};

}  // namespace

RunResult runScenario(const Scenario& s, const RunOptions& options) {
  std::filesystem::create_directories(options.outputDir);
  RunResult result;
  result.csvFile = options.outputDir / "signals.csv";
  result.summaryFile = options.outputDir / "summary.json";

  Summary& summary = result.summary;
  summary = startSummary(s);

  // The earlier run's table is replaced by a new file, not written over.
  Disposal disposal;
  removeEarlierReport(options.outputDir, disposal);
  disposal.removeTable(result.csvFile);
  disposal.letGo();
  summary.running = true;
  writeSummary(result.summaryFile, summary);
  summary.running = false;

  // From here on, every failure ends in the final summary.
  std::unique_ptr<ValueStore> values;
  try {
    ScenarioEnvironment environment(s);
    ResultWriter writer(result.csvFile, s, environment, options.showProgress,
                        options.printWarnings,
                        options.writeReport ? std::optional(options.keepValuesBytes) : std::nullopt);
    if (options.energyWindow) writer.keepEnergyWindow(*options.energyWindow);
    Interruptible observer(
        writer, options.interruption, options.firstRow,
        options.onRow ? std::function<void()>([&] { options.onRow(writer.lastRow()); }) : nullptr,
        options.onProgress);
    simulateBlock(s, environment, observer,
                  [&writer, print = options.printWarnings](const std::string& text) {
                    writer.addWarning(text);
                    if (print) {
                      std::fprintf(stderr, "Warning: %s\n", text.c_str());
                    }
                  },
                  summary);
    // Where the units left their tables' data, said once the run knows the largest excursion.
    for (const std::string& text : writer.rangeWarnings()) writer.warning(text);
    summary.warnings = writer.warnings();
    summary.columns = writer.columns();
    summary.finalRow = writer.lastRow();
    summary.energy = writer.cycle().energy();
    summary.balance = writer.balance();
    summary.windowBalance = writer.windowBalance();
    summary.tracking = writer.cycle().tracking();
    summary.engine = writer.cycle().engine();
    writer.finish();
    values = writer.takeValues();
  } catch (const std::exception& e) {
    recordFailure(summary, e.what());
  }
  recordInterruption(summary, options.interruption);
  writeSummary(result.summaryFile, summary);
  if (options.writeReport) {
    // The report reads the summary (the page shows it); a report that fails, or a signal while it
    // is written, changes the summary once more, and only then is it written again.
    const std::string beforeReport = summaryJson(summary);
    try {
      options.writeReport(result.csvFile, values.get());
    } catch (const std::exception& e) {
      recordFailure(summary, e.what());
    }
    recordInterruption(summary, options.interruption);
    if (summaryJson(summary) != beforeReport) writeSummary(result.summaryFile, summary);
  }
  return result;
}

ColumnRun runScenarioInMemory(const Scenario& s, const MemoryRunOptions& options) {
  ColumnRun result;
  result.summary = startSummary(s);
  ScenarioEnvironment environment(s);
  ColumnSink sink(s, environment, options);
  Interruptible observer(sink, options.interruption, nullptr, nullptr, nullptr);
  simulateBlock(s, environment, observer, [&sink](const std::string& text) { sink.warning(text); },
                result.summary);
  recordInterruption(result.summary, options.interruption);
  for (const std::string& text : sink.rows().rangeWarnings()) sink.warning(text);
  result.summary.warnings = sink.warnings();
  result.summary.columns = sink.rows().columns();
  result.summary.finalRow = sink.rows().lastRow();
  result.summary.energy = sink.rows().cycle().energy();
  result.summary.balance = sink.rows().balance();
  result.summary.windowBalance = sink.rows().windowBalance();
  result.summary.tracking = sink.rows().cycle().tracking();
  result.summary.engine = sink.rows().cycle().engine();
  result.columns = sink.rows().columns();
  result.values = sink.takeValues();
  return result;
}

}  // namespace travon::scenario
