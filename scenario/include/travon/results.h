// The result files of a run: signals.csv, streamed one row per output instant, and summary.json.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "travon/drive_cycle.h"
#include "travon/engine.h"
#include "travon/loss_account.h"
#include "travon/prime_mover.h"
#include "travon/scenario.h"
#include "travon/scenario_environment.h"
#include "travon/table_range.h"
#include "travon/value_store.h"

namespace travon::scenario {

// The transmission's twelve continuous states, in state order, with their SI units.
const std::vector<Channel>& transmissionStates();

// The block's output elements, port after port, under their column names in signals.csv:
// the pump and motor shaft torques of the transmission, the ten outputs of a unit module.
const std::vector<Channel>& blockOutputs(ModuleKind kind);

// The columns of signals.csv for a module kind, time first. Transmission: its four inputs, the
// pump and motor shaft torques, the twelve states, the line and charge pressures in bar and the
// pump and motor shaft powers in kW. Unit module: its five inputs and its ten outputs.
std::vector<Channel> resultColumns(ModuleKind kind);

// The columns of signals.csv of a run of the scenario, as ResultRows fills them: those of its
// module kind, then its vehicle's and controller's, then the transmission's loss powers.
std::vector<Channel> resultColumns(const Scenario& scenario);

// The loss powers (kW, lossColumns and the charge pump's delivered power) a transmission run
// appends after the environment's columns; none for a unit module.
const std::vector<Channel>& lossPowerColumns(ModuleKind kind);

// Builds the rows of a run, one per output instant, in the order of resultColumns(kind) followed by
// the environment's columns (vehicle, controller) and, for the transmission, the loss powers
// (lossColumns, kW): the one place that turns a sampled block into result values, shared by the
// CSV file and the in-memory columns. Gathers the drive cycle's account from the rows as they are
// filled, and the transmission's loss account from every major step.
class ResultRows {
 public:
  ResultRows(const Scenario& scenario, const ScenarioEnvironment& environment);

  // Fills and returns the row of time t; it stays valid until the next call.
  const std::vector<double>& fill(double t, HostedBlock& block, const double* envStates);
  // At every major step (engine::Observer::majorStep): the warning to give, if any (an engine's
  // overspeed). Throws engine::SimulationError when the engine stalls (travon/prime_mover.h).
  std::optional<std::string> majorStep(double t, HostedBlock& block, const double* envStates);

  const std::vector<Channel>& columns() const { return columns_; }
  const std::vector<double>& lastRow() const { return row_; }  // empty before the first row
  const DriveCycleAccount& cycle() const { return cycle_; }
  // A transmission run's loss account; none for a unit module or before two major steps.
  std::optional<LossBalance> balance() const;
  // Keeps the loss account's last `seconds` for windowBalance (LossAccount::keepWindow).
  void keepEnergyWindow(double seconds);
  std::optional<LossBalance> windowBalance() const;
  // Where the units ran beyond their tables' fitted ranges (travon/table_range.h).
  std::vector<std::string> rangeWarnings() const { return ranges_.warnings(); }

 private:
  void fillTransmissionRow(double t, HostedBlock& block, const double* envStates);
  void fillUnitRow(double t, HostedBlock& block, const double* envStates);

  const Scenario& scenario_;
  const ScenarioEnvironment& environment_;
  std::vector<Channel> columns_;
  std::vector<double> row_;
  DriveCycleAccount cycle_;
  std::optional<LossAccount> losses_;
  std::optional<EngineWatch> engineWatch_;
  TableRangeWatch ranges_;
};

// The texts of the engine's and the modules' warnings of one run, each distinct text once (at most
// 100).
class WarningList {
 public:
  // Whether the text was added: false for a repeated text or once the list is full.
  bool add(const std::string& text);
  const std::vector<std::string>& texts() const { return texts_; }

 private:
  std::vector<std::string> texts_;
};

// The values of a results table, column by column: values[column][row].
using ColumnValues = std::vector<std::vector<double>>;

// The progress line of a run as `travon run` shows it: a bar, the simulated and the stop time, the
// real-time factor and the time left; due once the run has taken a second of wall time, then every
// 0.1 s and at the stop time.
class RunProgressLine {
 public:
  RunProgressLine();
  // The line to show at simulated time t (without a line end), or an empty string when none is
  // due.
  std::string next(double t, double stopTime);

 private:
  double startWall_;
  double lastWall_ = 0.0;
};

// Receives the rows of a run and streams them to signals.csv. The rows are turned into text and
// written on a thread of its own, in batches, so the simulation does not wait for number
// formatting. Given `keepValuesBytes`, it also keeps the table's values for the readers of the
// finished file, in a ValueStore that holds that much in memory and the rest in a scratch file in
// the file's folder, so memory does not grow with the simulated time. Shows a progress bar and
// the engine's warnings on standard error when asked.
class ResultWriter : public engine::Observer {
 public:
  ResultWriter(const std::filesystem::path& csvFile, const Scenario& scenario,
               const ScenarioEnvironment& environment, bool showProgress, bool printWarnings,
               std::optional<std::size_t> keepValuesBytes = std::nullopt);
  ~ResultWriter() override;
  ResultWriter(const ResultWriter&) = delete;
  ResultWriter& operator=(const ResultWriter&) = delete;

  void sample(double t, HostedBlock& block, const double* envStates) override;
  void majorStep(double t, HostedBlock& block, const double* envStates) override;
  void warning(const std::string& text) override;
  void progress(double t, double stopTime) override;

  // Once a row could not be written (a full disk), the run stops: rows it computed on would be
  // lost.
  bool stopRequested() const override;

  // Writes what is buffered, waits for the writing thread and closes the file; throws
  // std::runtime_error naming the file and the reason if it could not be written, after cutting
  // the file back to its complete rows. Called at the end of every run, also after an error.
  void finish();

  // After finish(): every value of signals.csv, each the double its text reads back as; none
  // when none were to be kept, or a row could not be written or kept.
  std::unique_ptr<ValueStore> takeValues();

  const std::vector<Channel>& columns() const { return rows_.columns(); }
  const std::vector<double>& lastRow() const { return rows_.lastRow(); }
  const DriveCycleAccount& cycle() const { return rows_.cycle(); }
  std::optional<LossBalance> balance() const { return rows_.balance(); }
  void keepEnergyWindow(double seconds) { rows_.keepEnergyWindow(seconds); }
  std::optional<LossBalance> windowBalance() const { return rows_.windowBalance(); }
  std::vector<std::string> rangeWarnings() const { return rows_.rangeWarnings(); }
  const std::vector<std::string>& warnings() const { return warnings_.texts(); }
  bool addWarning(const std::string& text) { return warnings_.add(text); }

 private:
  class RowWriter;

  std::FILE* file_ = nullptr;
  std::filesystem::path path_;
  ResultRows rows_;
  WarningList warnings_;
  std::unique_ptr<RowWriter> writer_;
  int headerError_ = 0;  // errno of a failed header write
  bool showProgress_;
  bool printWarnings_;
  bool progressShown_ = false;
  RunProgressLine progressLine_;
};

// What summary.json reports about one run.
struct Summary {
  std::string scenario;
  std::string module;
  bool running = false;  // written at the start of a run: status "running" until it ends
  bool ok = false;
  int signal = 0;     // the signal that interrupted the run (status "interrupted"), else 0
  std::string error;  // empty when ok
  double stopTime = 0.0;
  double wallTime = 0.0;  // s
  engine::Method method = engine::Method::DormandPrince;
  double relTol = 0.0;
  std::optional<double> absTol;  // none: chosen by the engine ("auto")
  engine::RunStats stats;
  std::vector<std::string> warnings;
  std::vector<Channel> columns;
  std::vector<double> finalRow;  // the last row of signals.csv; empty if none was written
  std::optional<EnergyAccount> energy;  // vehicle runs
  std::optional<LossBalance> balance;   // transmission runs
  // The loss account over the last seconds of the run, when the run was asked to keep them
  // (RunOptions::energyWindow); not written to summary.json.
  std::optional<LossBalance> windowBalance;
  std::optional<Tracking> tracking;     // controlled runs
  std::optional<EngineReport> engine;   // runs with an engine
  std::optional<Machine> machine;       // the scenario's machine, when it describes one
};

// Writes summary.json: status ("ok"/"error"/"interrupted", or "running" while the run lasts, so
// that a run that was killed leaves no stale status behind), error (text or null), stop_time,
// end_time, wall_time,
// realtime_factor, method, rel_tol, abs_tol (a number or "auto"), steps, rhs_evals, zero_crossings,
// resets, warnings and final (column name -> value of the last row), plus the scenario's and the
// module's names; energy (kJ: the loss account of a transmission run, its residual and efficiency,
// and a vehicle run's terms and cycle efficiency beside them), tracking (speed error)
// after a controlled one, and machine (travon/machine_json.h) when the scenario describes its
// machine. Text that is not UTF-8 is written with replacement characters. The file
// is replaced in one step; throws std::runtime_error when it cannot be written.
void writeSummary(const std::filesystem::path& file, const Summary& summary);

// The text summary.json holds (without its closing newline).
std::string summaryJson(const Summary& summary);

}  // namespace travon::scenario
