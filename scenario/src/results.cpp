// signals.csv and summary.json.
#include "travon/results.h"
#include "travon/machine_json.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <span>
#include <nlohmann/json.hpp>
#include <numbers>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "block_signals.h"
#include "travon/catalogue.h"
#include "travon/output.h"
#include "travon/progress.h"
#include "travon/version.h"

namespace travon::scenario {
namespace {

constexpr double barPerPa = 1e-5;
constexpr double radPerSecondPerRpm = 2.0 * std::numbers::pi / 60.0;
constexpr double kwPerW = 1e-3;
constexpr long rowsPerFlush = 500;
constexpr std::size_t maxWarnings = 100;
constexpr double progressDelay = 1.0;   // s of wall time before the progress line appears
constexpr double progressPeriod = 0.1;  // s of wall time between updates


// Cuts the file after its last line end: a write that failed part way leaves complete rows only.
void dropTornLastLine(const std::filesystem::path& file) {
  const int fd = open(file.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    return;
  }
  char chunk[4096];
  for (off_t end = lseek(fd, 0, SEEK_END); end > 0;) {
    const off_t start = std::max<off_t>(0, end - static_cast<off_t>(sizeof chunk));
    const ssize_t n = pread(fd, chunk, static_cast<std::size_t>(end - start), start);
    if (n != end - start) {
      break;
    }
    const std::string_view text(chunk, static_cast<std::size_t>(n));
    if (const auto newline = text.rfind('\n'); newline != std::string_view::npos) {
      const bool cut = ftruncate(fd, start + static_cast<off_t>(newline) + 1) == 0;
      static_cast<void>(cut);  // shortening a file needs no room; a torn line is left out anyway
      break;
    }
    end = start;
  }
  close(fd);
}

double wallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::vector<Channel> channels(std::span<const catalogue::Quantity> quantities) {
  std::vector<Channel> list;
  for (const catalogue::Quantity& q : quantities) list.push_back({std::string(q.name), std::string(q.unit)});
  return list;
}

const std::vector<Channel>& unitOutputs() {
  static const std::vector<Channel> outputs = channels(catalogue::outputsOf(ModuleKind::Unit));
  return outputs;
}

}  // namespace

const std::vector<Channel>& transmissionStates() {
  static const std::vector<Channel> states = channels(catalogue::statesOf(ModuleKind::Transmission));
  return states;
}

const std::vector<Channel>& inputChannels(ModuleKind kind) {
  static const std::vector<Channel> transmission = channels(catalogue::inputsOf(ModuleKind::Transmission));
  static const std::vector<Channel> unit = channels(catalogue::inputsOf(ModuleKind::Unit));
  return kind == ModuleKind::Transmission ? transmission : unit;
}

const std::vector<Channel>& blockOutputs(ModuleKind kind) {
  static const std::vector<Channel> transmission = channels(catalogue::outputsOf(ModuleKind::Transmission));
  return kind == ModuleKind::Transmission ? transmission : unitOutputs();
}

std::vector<Channel> resultColumns(ModuleKind kind) {
  std::vector<Channel> columns = {{"time", "s"}};
  const auto& inputs = inputChannels(kind);
  columns.insert(columns.end(), inputs.begin(), inputs.end());
  columns.insert(columns.end(), blockOutputs(kind).begin(), blockOutputs(kind).end());
  if (kind == ModuleKind::Unit) {
    return columns;
  }
  columns.insert(columns.end(), transmissionStates().begin(), transmissionStates().end());
  columns.push_back({"line_a_pressure", "bar"});
  columns.push_back({"line_b_pressure", "bar"});
  columns.push_back({"charge_pressure", "bar"});
  columns.push_back({"pump_power", "kW"});
  columns.push_back({"motor_power", "kW"});
  return columns;
}

const std::vector<Channel>& lossPowerColumns(ModuleKind kind) {
  static const std::vector<Channel> transmission = [] {
    std::vector<Channel> list;
    for (const LossColumn& c : lossColumns) list.push_back({c.column, "kW"});
    list.push_back({chargePumpDeliveredColumn, "kW"});
    return list;
  }();
  static const std::vector<Channel> none;
  return kind == ModuleKind::Transmission ? transmission : none;
}

namespace {

// The module's columns, then the vehicle's and the controller's, then the loss powers.
std::vector<Channel> rowColumns(const Scenario& scenario, const ScenarioEnvironment& environment) {
  std::vector<Channel> columns = resultColumns(scenario.kind);
  columns.insert(columns.end(), environment.columns().begin(), environment.columns().end());
  const auto& losses = lossPowerColumns(scenario.kind);
  columns.insert(columns.end(), losses.begin(), losses.end());
  return columns;
}

}  // namespace

std::vector<Channel> resultColumns(const Scenario& scenario) {
  const ScenarioEnvironment environment(scenario);
  return rowColumns(scenario, environment);
}

ResultRows::ResultRows(const Scenario& scenario, const ScenarioEnvironment& environment)
    : scenario_(scenario),
      environment_(environment),
      columns_(rowColumns(scenario, environment)),
      cycle_(columns_),
      ranges_(scenario, environment) {
  row_.reserve(columns_.size());
  if (scenario.kind == ModuleKind::Transmission) losses_.emplace(scenario, environment);
  if (scenario.primeMover) engineWatch_.emplace(*scenario.primeMover);
}

std::optional<std::string> ResultRows::majorStep(double t, HostedBlock& block,
                                                 const double* envStates) {
  if (losses_) losses_->step(t, block, envStates);
  ranges_.step(t, block, envStates);
  if (!engineWatch_) return std::nullopt;
  return engineWatch_->check(t, environment_.engineSpeed(envStates) / radPerSecondPerRpm);
}

std::optional<LossBalance> ResultRows::balance() const {
  return losses_ ? losses_->balance() : std::nullopt;
}

void ResultRows::keepEnergyWindow(double seconds) {
  if (losses_) losses_->keepWindow(seconds);
}

std::optional<LossBalance> ResultRows::windowBalance() const {
  return losses_ ? losses_->windowBalance() : std::nullopt;
}

const std::vector<double>& ResultRows::fill(double t, HostedBlock& block, const double* envStates) {
  row_.clear();
  row_.push_back(t);
  if (scenario_.kind == ModuleKind::Transmission) {
    fillTransmissionRow(t, block, envStates);
    environment_.appendColumns(t, block, envStates, row_);
    const LossValues p = losses_->powers(t, block, envStates);
    for (const LossColumn& c : lossColumns) row_.push_back(p[static_cast<std::size_t>(c.term)] * kwPerW);
    row_.push_back(p[static_cast<std::size_t>(LossTerm::chargePumpDelivered)] * kwPerW);
  } else {
    fillUnitRow(t, block, envStates);
  }
  cycle_.add(row_);
  return row_;
}

void ResultRows::fillTransmissionRow(double t, HostedBlock& block, const double* envStates) {
  const double* x = block.contStates();
  const double pumpTorque = block.output(0)[0];
  const double motorTorque = block.output(1)[0];
  for (std::size_t i = 0; i < inputChannels(ModuleKind::Transmission).size(); ++i) {
    row_.push_back(environment_.inputValue(i, t, envStates));
  }
  const double pumpSpeed = row_[2] * radPerSecondPerRpm;   // time is column 0
  const double motorSpeed = row_[3] * radPerSecondPerRpm;
  row_.push_back(pumpTorque);
  row_.push_back(motorTorque);
  row_.insert(row_.end(), x, x + state::count);
  row_.push_back(x[state::lineAPressure] * barPerPa);
  row_.push_back(x[state::lineBPressure] * barPerPa);
  row_.push_back(x[state::chargePressure] * barPerPa);
  // The pump's shaft torque is the reaction of the pump on its drive: power taken from the drive
  // is -torque x speed. The motor's torque drives its shaft: power given to the load.
  row_.push_back(-pumpTorque * pumpSpeed * kwPerW);
  row_.push_back(motorTorque * motorSpeed * kwPerW);
}

void ResultRows::fillUnitRow(double t, HostedBlock& block, const double* envStates) {
  for (std::size_t i = 0; i < inputChannels(ModuleKind::Unit).size(); ++i) {
    row_.push_back(environment_.inputValue(i, t, envStates));
  }
  const double* y = block.output(0);
  row_.insert(row_.end(), y, y + unitOutputs().size());
}

bool WarningList::add(const std::string& text) {
  if (texts_.size() >= maxWarnings ||
      std::find(texts_.begin(), texts_.end(), text) != texts_.end()) {
    return false;
  }
  texts_.push_back(text);
  return true;
}

// The writing side of signals.csv: rows arrive in batches of raw values from the simulation and
// are formatted (shortest text that reads back as the same double) and written here, on a thread
// of its own. A few batches are kept and reused; the simulation waits only when all are full.
// With a store, the rows' values also go there, as a reader of the file gets them.
class ResultWriter::RowWriter {
 public:
  RowWriter(std::FILE* file, std::size_t width, std::unique_ptr<ValueStore> store)
      : file_(file), width_(width), store_(std::move(store)) {
    filling_.reserve(rowsPerBatch * width_);
    thread_ = std::thread([this] { run(); });
  }
  ~RowWriter() { close(); }
  RowWriter(const RowWriter&) = delete;
  RowWriter& operator=(const RowWriter&) = delete;

  void add(const std::vector<double>& row) {
    filling_.insert(filling_.end(), row.begin(), row.end());
    if (filling_.size() >= rowsPerBatch * width_) handOver();
  }

  // errno of the first write that failed, else 0. After it the thread writes nothing more, so
  // that the file holds no rows beyond a gap.
  int error() const { return error_.load(); }

  // After close(): the store, if every row was kept and written.
  std::unique_ptr<ValueStore> takeValues() {
    if (thread_.joinable() || error() != 0 || !store_ || !store_->error().empty()) return nullptr;
    return std::move(store_);
  }

  // Writes what is left and stops the thread; false when a write failed.
  bool close() {
    if (thread_.joinable()) {
      if (!filling_.empty()) handOver();
      {
        std::lock_guard lock(mutex_);
        closing_ = true;
      }
      ready_.notify_one();
      thread_.join();
    }
    return error() == 0;
  }

 private:
  static constexpr std::size_t rowsPerBatch = 100;
  static constexpr std::size_t batchesInFlight = 4;

  // A value as a reader of the file gets it. Only a NaN needs this: its text keeps its sign but
  // not its payload.
  static double readBack(const char* first, const char* last) {
    double value = 0.0;
    std::from_chars(first, last, value);
    return value;
  }

  void handOver() {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [this] { return full_.size() < batchesInFlight; });
    full_.push_back(std::move(filling_));
    if (empty_.empty()) {
      filling_ = std::vector<double>();
      filling_.reserve(rowsPerBatch * width_);
    } else {
      filling_ = std::move(empty_.back());
      empty_.pop_back();
    }
    lock.unlock();
    ready_.notify_one();
  }

  void run() {
    std::string text;
    char cell[32];
    long rows = 0;
    std::vector<double> kept(width_);
    for (;;) {
      std::vector<double> batch;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !full_.empty() || closing_; });
        if (full_.empty()) return;
        batch = std::move(full_.front());
        full_.erase(full_.begin());
      }
      room_.notify_one();
      for (std::size_t at = 0; at < batch.size(); at += width_) {
        text.clear();
        for (std::size_t i = 0; i < width_; ++i) {
          if (i > 0) text += ',';
          const double value = batch[at + i];
          const auto result = std::to_chars(cell, cell + sizeof cell, value);
          text.append(cell, result.ptr);
          kept[i] = std::isnan(value) ? readBack(cell, result.ptr) : value;
        }
        if (store_) store_->append(kept.data());
        text += '\n';
        if (error() != 0) break;
        bool failed = std::fwrite(text.data(), 1, text.size(), file_) != text.size();
        if (++rows % rowsPerFlush == 0) failed = std::fflush(file_) != 0 || failed;
        if (failed) error_ = errno != 0 ? errno : EIO;
      }
      batch.clear();
      std::lock_guard lock(mutex_);
      empty_.push_back(std::move(batch));
    }
  }

  std::FILE* file_;
  std::size_t width_;
  std::unique_ptr<ValueStore> store_;  // the writing thread's, until it ends
  std::vector<double> filling_;  // the simulation's side
  std::mutex mutex_;
  std::condition_variable ready_, room_;
  std::vector<std::vector<double>> full_, empty_;
  bool closing_ = false;
  std::atomic<int> error_{0};
  std::thread thread_;
};

ResultWriter::ResultWriter(const std::filesystem::path& csvFile, const Scenario& scenario,
                           const ScenarioEnvironment& environment, bool showProgress,
                           bool printWarnings, std::optional<std::size_t> keepValuesBytes)
    : path_(csvFile),
      rows_(scenario, environment),
      showProgress_(showProgress),
      printWarnings_(printWarnings) {
  // Made anew: a link that appeared under the name since the earlier table was removed is not
  // followed.
  const int fd =
      ::open(csvFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  file_ = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
  if (file_ == nullptr) {
    const int error = errno;
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("cannot write " + csvFile.string() + ": " + std::strerror(error));
  }
  std::string header;
  for (const auto& c : rows_.columns()) {
    header += (header.empty() ? "" : ",") + c.name + " [" + c.unit + "]";
  }
  header += '\n';
  // At once, so that a reader sees the columns before the first batch of rows.
  if (std::fputs(header.c_str(), file_) < 0 || std::fflush(file_) != 0) {
    headerError_ = errno != 0 ? errno : EIO;
  }
  const std::size_t width = rows_.columns().size();
  writer_ = std::make_unique<RowWriter>(
      file_, width,
      keepValuesBytes ? std::make_unique<ValueStore>(width, csvFile.parent_path().empty()
                                                                ? std::filesystem::path(".")
                                                                : csvFile.parent_path(),
                                                     *keepValuesBytes)
                      : nullptr);
}

std::unique_ptr<ValueStore> ResultWriter::takeValues() {
  if (headerError_ != 0) return nullptr;
  return writer_->takeValues();
}

ResultWriter::~ResultWriter() {
  writer_.reset();
  if (file_ != nullptr) {
    std::fclose(file_);
  }
}

void ResultWriter::sample(double t, HostedBlock& block, const double* envStates) {
  writer_->add(rows_.fill(t, block, envStates));
}

void ResultWriter::majorStep(double t, HostedBlock& block, const double* envStates) {
  if (const auto text = rows_.majorStep(t, block, envStates)) warning(*text);
}

bool ResultWriter::stopRequested() const { return headerError_ != 0 || writer_->error() != 0; }

void ResultWriter::warning(const std::string& text) {
  addWarning(text);
  if (printWarnings_) {
    std::fprintf(stderr, "%sWarning: %s\n", progressShown_ ? "\n" : "", text.c_str());
  }
}

RunProgressLine::RunProgressLine() : startWall_(wallSeconds()) {}

std::string RunProgressLine::next(double t, double stopTime) {
  const double now = wallSeconds();
  const double elapsed = now - startWall_;
  if (elapsed < progressDelay || (now - lastWall_ < progressPeriod && t < stopTime)) {
    return {};
  }
  lastWall_ = now;
  const double fraction = stopTime > 0.0 ? std::clamp(t / stopTime, 0.0, 1.0) : 1.0;
  const double left = t > 0.0 ? (stopTime - t) * elapsed / t : NAN;
  char line[160];
  std::snprintf(line, sizeof line, "%s t = %.2f / %.2f s, %.0fx real time, %s left   ",
                output::progressBar(fraction).c_str(), t, stopTime, t / elapsed,
                output::formatDuration(left).c_str());
  return line;
}

void ResultWriter::progress(double t, double stopTime) {
  if (!showProgress_) {
    return;
  }
  const std::string line = progressLine_.next(t, stopTime);
  if (line.empty()) {
    return;
  }
  std::fprintf(stderr, "\r%s", line.c_str());
  progressShown_ = true;
}

void ResultWriter::finish() {
  if (progressShown_) {
    std::fputc('\n', stderr);
    progressShown_ = false;
  }
  if (file_ == nullptr) {
    return;
  }
  writer_->close();
  int error = headerError_ != 0 ? headerError_ : writer_->error();
  if (std::fclose(file_) != 0 && error == 0) {
    error = errno != 0 ? errno : EIO;
  }
  file_ = nullptr;
  if (error != 0) {
    dropTornLastLine(path_);
    throw std::runtime_error("could not write all rows to " + path_.string() + ": " +
                             std::strerror(error));
  }
}

std::string summaryJson(const Summary& s) {
  nlohmann::ordered_json j;
  j["scenario"] = s.scenario;
  j["module"] = s.module;
  j["version"] = travon::version;
  j["status"] = s.running ? "running" : s.ok ? "ok" : s.signal != 0 ? "interrupted" : "error";
  j["error"] = s.ok || s.running ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(s.error);
  j["stop_time"] = s.stopTime;
  j["end_time"] = s.stats.endTime;
  j["wall_time"] = s.wallTime;
  j["realtime_factor"] = s.wallTime > 0.0 ? nlohmann::ordered_json(s.stats.endTime / s.wallTime)
                                          : nlohmann::ordered_json(nullptr);
  j["method"] = std::string(engine::methodName(s.method));
  j["rel_tol"] = s.relTol;
  j["abs_tol"] = s.absTol ? nlohmann::ordered_json(*s.absTol) : nlohmann::ordered_json("auto");
  j["steps"] = s.stats.steps;
  j["rhs_evals"] = s.stats.rhsEvals;
  j["zero_crossings"] = s.stats.zeroCrossings;
  j["resets"] = s.stats.resets;
  j["warnings"] = s.warnings;
  nlohmann::ordered_json final = nlohmann::ordered_json::object();
  for (std::size_t i = 0; i < s.finalRow.size() && i < s.columns.size(); ++i) {
    // JSON has no infinities or NaN: such a value is written as null.
    final[s.columns[i].name] = std::isfinite(s.finalRow[i]) ? nlohmann::ordered_json(s.finalRow[i])
                                                            : nlohmann::ordered_json(nullptr);
  }
  j["final"] = final;
  // JSON has no NaN either: an efficiency without a driving phase is null.
  const auto number = [](double v) {
    return std::isfinite(v) ? nlohmann::ordered_json(v) : nlohmann::ordered_json(nullptr);
  };
  nlohmann::ordered_json energy = {{"unit", "kJ"}};
  if (s.balance) {
    for (const EnergyTerm& t : energyTerms())
      if (!(s.energy && t.cycleKeeps) && !(t.engineOnly && !s.engine))
        energy[t.key] = number(t.value(*s.balance));
  }
  if (s.energy) {
    const EnergyAccount& e = *s.energy;
    const nlohmann::ordered_json cycle = {{"pump_shaft", number(e.pumpShaft)},
                   {"motor_shaft", number(e.motorShaft)},
                   {"wheels", number(e.wheels)},
                   {"hydrostatic_loss", number(e.hydrostaticLoss)},
                   {"axle_loss", number(e.axleLoss)},
                   {"rolling", number(e.rolling)},
                   {"air", number(e.air)},
                   {"resistance", number(e.resistance)},
                   {"kinetic_change", number(e.kineticChange)},
                   {"potential_change", number(e.potentialChange)},
                   {"cycle_efficiency", number(e.cycleEfficiency)}};
    for (const auto& [key, value] : cycle.items()) energy[key] = value;
    if (e.brake) energy["brake"] = number(*e.brake);
  }
  if (s.balance || s.energy) j["energy"] = energy;
  if (s.tracking) {
    j["tracking"] = {{"unit", s.tracking->unit},
                     {"rms_error", number(s.tracking->rmsError)},
                     {"max_error", number(s.tracking->maxError)}};
    if (s.tracking->cutoffTime) j["tracking"]["cutoff_time"] = number(*s.tracking->cutoffTime);
    if (s.tracking->antiStallTime) {
      j["tracking"]["anti_stall_time"] = number(*s.tracking->antiStallTime);
    }
  }
  if (s.engine) {
    j["engine"] = {{"energy", number(s.engine->energy)},
                   {"kinetic_change", number(s.engine->kineticChange)},
                   {"fuel", s.engine->fuel ? number(*s.engine->fuel) : nlohmann::ordered_json(nullptr)},
                   {"min_speed", number(s.engine->minSpeed)},
                   {"max_speed", number(s.engine->maxSpeed)}};
  }
  if (s.machine) j["machine"] = machineJson(*s.machine);
  // Names and messages come from the user's files and the modules: bytes that are not UTF-8 are
  // written as U+FFFD rather than lose the summary.
  return j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void writeSummary(const std::filesystem::path& file, const Summary& s) {
  const std::string text = summaryJson(s) + '\n';
  try {
    output::replaceFile(file, text);
  } catch (const std::runtime_error&) {
    // A full disk may have no room for a second copy beside the first: the summary is then
    // rewritten in place, into the room of the one before, rather than left at "running".
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!(out << text) || !out.flush()) {
      throw;
    }
  }
}

}  // namespace travon::scenario
