// One instance of the exported FMU: its calling sequence, its run on a thread of its own and its
// FMU state.
#include "fmu_instance.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

#include "model_exchange.h"
#include "travon/entry.h"
#include "travon/loader.h"
#include "travon/machine.h"
#include "travon/scenario_run.h"
#include "travon/user_text.h"

namespace travon::fmu {
namespace {

const char* phaseName(Phase phase) {
  switch (phase) {
    case Phase::Instantiated:
      return "instantiated";
    case Phase::Initialisation:
      return "in initialisation mode";
    case Phase::Stepping:
      return "in step mode";
    case Phase::Event:
      return "in event mode";
    case Phase::Continuous:
      return "in continuous-time mode";
    case Phase::Terminated:
      return "terminated";
    case Phase::Failed:
      return "failed";
  }
  return "unknown";
}

// The process's one instance, across every copy of this library the process has loaded (two
// Travon FMUs share the host services' library, by its name, and so its module path, loaded
// modules and warning sink): a Unix socket bound to a name in the abstract namespace that holds
// the process id, which a second bind refuses while the first lives. Where no socket can be made,
// this copy's flag alone.
std::mutex markMutex;
int processMark = -1;
bool copyAlive = false;

}  // namespace

std::string pathOfUri(std::string_view uri) {
  std::string_view rest;
  if (uri.starts_with("file://localhost/")) {
    rest = uri.substr(16);
  } else if (uri.starts_with("file:///")) {
    rest = uri.substr(7);
  } else if (uri.starts_with("file:/") && !uri.starts_with("file://")) {
    rest = uri.substr(5);
  } else {
    return {};
  }
  std::string path;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '%' && i + 2 < rest.size() && std::isxdigit(static_cast<unsigned char>(rest[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(rest[i + 2]))) {
      path += static_cast<char>(std::stoi(std::string(rest.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      path += rest[i];
    }
  }
  return path;
}

bool claimProcess() {
  std::lock_guard lock(markMutex);
  if (copyAlive) return false;
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd >= 0) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const int length = std::snprintf(address.sun_path + 1, sizeof address.sun_path - 1,
                                     "travon-fmu-instance-%ld", static_cast<long>(::getpid()));
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), size) != 0) {
      const bool taken = errno == EADDRINUSE;
      ::close(fd);
      if (taken) return false;
    } else {
      processMark = fd;
    }
  }
  copyAlive = true;
  return true;
}

void releaseProcess() {
  std::lock_guard lock(markMutex);
  if (processMark >= 0) ::close(processMark);
  processMark = -1;
  copyAlive = false;
}

Instance* createInstance(const Logger& logger, bool loggingOn, std::string_view guid,
                         const std::filesystem::path& resources, Kind kind) {
  auto fresh = std::make_unique<Instance>(logger, loggingOn, kind);
  if (!claimProcess()) {
    fresh->fail("an instance of a Travon FMU already lives in this process, and it can be "
                "instantiated only once per process (canBeInstantiatedOnlyOncePerProcess)");
    return nullptr;
  }
  try {
    fresh->load(resources, guid);
  } catch (const std::exception& e) {
    fresh->fail(e.what());
    fresh.reset();
    releaseProcess();
    return nullptr;
  }
  return fresh.release();
}

void freeInstance(void* instance) {
  if (instance == nullptr) return;
  delete static_cast<Instance*>(instance);
  releaseProcess();
}

Instance::Instance(Logger logger, bool loggingOn, Kind kind)
    : logger_(std::move(logger)), loggingOn_(loggingOn), kind_(kind) {}

Instance::~Instance() {
  stopRun();
  exchange_.reset();
}

void Instance::load(const std::filesystem::path& resources, std::string_view guid) {
  resources_ = resources;
  const auto facts = nlohmann::json::parse(readFile(resources / factsResource));
  if (facts.at("guid").get<std::string>() != guid) {
    throw std::runtime_error("GUID " + std::string(guid) + " is not this FMU's (" +
                             facts.at("guid").get<std::string>() + ")");
  }
  const auto offered = facts.at("interfaces").get<std::vector<std::string>>();
  const std::string wanted = kind_ == Kind::CoSimulation ? "co-simulation" : "model exchange";
  if (std::find(offered.begin(), offered.end(), wanted) == offered.end())
    throw std::runtime_error("this FMU is for " + offered.front() + " only");
  scenarioText_ = readFile(resources / scenarioResource);
  scenarioFolder_ = resources / scenarioFilesResource /
                    facts.value("scenario_folder", std::string("."));
  for (const auto& [key, value] : facts.at("inputs").items()) {
    startInputs_.push_back({key, exactNumber(value.get<double>())});
  }
  setModulePath({(resources / modulesResource).string()});
  reset();
}

void Instance::reset() {
  stopRun();
  exchange_.reset();
  scenario_ = scenario::parseScenario(scenarioText_, std::string(scenarioResource), scenarioFolder_, startInputs_);
  checkExportable(scenario_);
  variables_ = variables(scenario_);
  exchangeVariables_ = exchangeVariables(scenario_);
  parameters_ = machineParameters(scenario_);
  parameterValues_.clear();
  for (const Variable& p : parameters_) parameterValues_.push_back(p.start);
  relTol_.reset();
  stopTime_.reset();
  inputs_.assign(variables_.size(), {});
  for (std::size_t i = 0; i < variables_.size(); ++i) {
    if (variables_[i].causality == Causality::Input)
      inputs_[i] = {{0.0}, {inputSignal(scenario_, variables_[i])(0.0)}};
  }
  row_.clear();
  done_ = false;
  phase_ = Phase::Instantiated;
}

void Instance::log(Status status, const char* category, const std::string& text) const {
  if (!logger_) return;
  if (!loggingOn_ && status < Status::Error) return;
  logger_(status, category, text);
}

Status Instance::fail(const std::string& text, bool fatal) {
  log(Status::Error, "logStatusError", text);
  if (fatal) phase_ = Phase::Failed;
  return Status::Error;
}

bool Instance::allowed(const char* function, std::initializer_list<Phase> phases) {
  if (std::find(phases.begin(), phases.end(), phase_) != phases.end()) return true;
  fail(std::string(function) + " is not allowed when the instance is " + phaseName(phase_));
  return false;
}

bool Instance::ofKind(const char* function, Kind kind) {
  if (kind_ == kind) return true;
  fail(std::string(function) + (kind == Kind::CoSimulation ? " is a co-simulation function" : " is a model exchange function") +
       ", and this instance is for " + (kind_ == Kind::CoSimulation ? "co-simulation" : "model exchange"));
  return false;
}

Status Instance::setupExperiment(bool toleranceDefined, double tolerance, double startTime,
                                 bool stopTimeDefined, double stopTime) {
  if (startTime != 0.0) return fail("the start time must be 0, found " + input::numberText(startTime));
  if (toleranceDefined) {
    if (!(tolerance >= engine::minRelTol && tolerance < 1.0)) {
      return fail("the tolerance must lie in [" + input::numberText(engine::minRelTol) +
                  ", 1), found " + input::numberText(tolerance));
    }
    scenario_.solver.relTol = tolerance;
    relTol_ = tolerance;
  }
  if (stopTimeDefined) {
    if (!(stopTime > 0.0) || !std::isfinite(stopTime)) {
      return fail("the stop time must be greater than 0, found " + input::numberText(stopTime));
    }
    scenario_.stopTime = stopTime;
    stopTime_ = stopTime;
  }
  return Status::OK;
}

Status Instance::enterInitialisation() {
  phase_ = Phase::Initialisation;
  return Status::OK;
}

Status Instance::exitInitialisation() {
  if (kind_ == Kind::ModelExchange) {
    return hosted([&] {
      exchange_ = std::make_unique<ModelExchange>(scenario_);
      phase_ = Phase::Event;
      eventUpdateDue_ = true;
      return Status::OK;
    });
  }
  phase_ = Phase::Stepping;
  startRun(0.0);
  return waitForTarget();
}

template <typename F>
Status Instance::hosted(F&& call) {
  std::vector<std::string> warnings;
  Status status = Status::OK;
  {
    const WarningSinkScope capture([&warnings](const std::string& text) {
      if (std::find(warnings.begin(), warnings.end(), text) == warnings.end()) warnings.push_back(text);
    });
    try {
      status = call();
    } catch (const std::exception& e) {
      for (const std::string& text : warnings) log(Status::Warning, "logStatusWarning", text);
      return fail(e.what(), true);
    }
  }
  for (const std::string& text : warnings) log(Status::Warning, "logStatusWarning", text);
  return status;
}

Status Instance::sizeIs(const char* what, std::size_t n, std::size_t expected) {
  if (n == expected) return Status::OK;
  return fail(std::string(what) + ": " + std::to_string(n) + " given, the FMU has " +
              std::to_string(expected));
}

std::size_t Instance::numStates() const { return exchangeVariables_.states.size(); }

std::size_t Instance::numIndicators() const { return exchangeVariables_.indicators.size(); }

double Instance::lastTime() const {
  if (exchange_) return exchange_->time();
  return row_.empty() ? 0.0 : row_[0];
}

Status Instance::enterEventMode() {
  phase_ = Phase::Event;
  eventUpdateDue_ = true;
  return Status::OK;
}

Status Instance::updateDiscreteStates(EventUpdate& update) {
  return hosted([&] {
    if (eventUpdateDue_) {
      update.statesChanged = exchange_->majorStep();
      eventUpdateDue_ = false;
    }
    update.nextEventTime = exchange_->nextEventTime();
    update.terminate = exchange_->time() >= scenario_.stopTime;
    return Status::OK;
  });
}

Status Instance::enterContinuousTimeMode() {
  if (eventUpdateDue_) return fail("the event mode's discrete states must be updated before continuous-time mode");
  phase_ = Phase::Continuous;
  return Status::OK;
}

Status Instance::setTime(double t) {
  if (!std::isfinite(t) || t < 0.0) return fail("the time must be finite and not negative, found " + input::numberText(t));
  exchange_->setTime(t);
  return Status::OK;
}

Status Instance::setStates(const double* x, std::size_t n) {
  if (sizeIs("the continuous states", n, numStates()) != Status::OK) return Status::Error;
  for (std::size_t i = 0; i < n; ++i)
    if (!std::isfinite(x[i])) return fail("continuous state " + std::to_string(i) + " must be finite, found " + input::numberText(x[i]));
  exchange_->setStates(x);
  return Status::OK;
}

Status Instance::getStates(double* x, std::size_t n) {
  if (sizeIs("the continuous states", n, numStates()) != Status::OK) return Status::Error;
  exchange_->states(x);
  return Status::OK;
}

Status Instance::getDerivatives(double* dx, std::size_t n) {
  if (sizeIs("the derivatives", n, numStates()) != Status::OK) return Status::Error;
  return hosted([&] {
    exchange_->derivatives(dx);
    return Status::OK;
  });
}

Status Instance::getIndicators(double* g, std::size_t n) {
  if (sizeIs("the event indicators", n, numIndicators()) != Status::OK) return Status::Error;
  return hosted([&] {
    exchange_->indicators(g);
    return Status::OK;
  });
}

Status Instance::getNominals(double* x, std::size_t n) {
  if (sizeIs("the nominals", n, numStates()) != Status::OK) return Status::Error;
  std::fill(x, x + n, 1.0);
  return Status::OK;
}

Status Instance::doStep(double current, double step) {
  const double last = lastTime();
  const double grid = scenario_.outputInterval;
  if (std::fabs(current - last) > 1e-9 * std::max(grid, std::fabs(last))) {
    return fail("the step starts at " + input::numberText(current) + " s, the FMU is at " +
                input::numberText(last) + " s");
  }
  if (!(step > 0.0))
    return fail("the communication step must be greater than 0, found " + input::numberText(step));
  const double target = current + step;
  const double intervals = std::round(target / grid);
  if (std::fabs(intervals * grid - target) > 1e-6 * grid) {
    return fail("the communication point " + input::numberText(target) + " s is not a multiple of the " +
                "output interval " + input::numberText(grid) + " s, at which the FMU's run stops");
  }
  if (target > scenario_.stopTime * (1 + 1e-12)) {
    return fail("the communication point " + input::numberText(target) + " s lies past the stop time " +
                input::numberText(scenario_.stopTime) + " s");
  }
  {
    std::lock_guard lock(mutex_);
    target_ = target;
    reached_ = false;
  }
  wake_.notify_all();
  return waitForTarget();
}

Status Instance::terminate() {
  stopRun();
  if (exchange_) {
    const Status status = hosted([&] {
      row_ = exchange_->row();
      exchange_.reset();
      return Status::OK;
    });
    if (status != Status::OK) return status;
  }
  phase_ = Phase::Terminated;
  return Status::OK;
}

const Variable* Instance::find(unsigned vr) const {
  for (const Variable& v : variables_)
    if (v.valueReference == vr) return &v;
  return nullptr;
}

Status Instance::getReal(const unsigned vr[], std::size_t n, double value[], bool timeIsZero) {
  for (std::size_t i = 0; i < n; ++i) {
    if (timeIsZero && vr[i] == 0) {
      value[i] = lastTime();
      continue;
    }
    const auto parameter = std::find_if(parameters_.begin(), parameters_.end(),
                                        [&](const Variable& p) { return p.valueReference == vr[i]; });
    if (parameter != parameters_.end()) {
      value[i] = parameterValues_[static_cast<std::size_t>(parameter - parameters_.begin())];
      continue;
    }
    Status status = Status::OK;
    if (exchangeValue(vr[i], value[i], status)) {
      if (status != Status::OK) return status;
      continue;
    }
    const Variable* v = find(vr[i]);
    if (v == nullptr) return fail("no variable has the value reference " + std::to_string(vr[i]));
    if (v->causality == Causality::Input) {
      value[i] = inputs_[static_cast<std::size_t>(v - variables_.data())].values.back();
    } else if (exchange_) {
      const std::vector<double>* row = nullptr;
      const Status status = hosted([&] {
        row = &exchange_->row();
        return Status::OK;
      });
      if (status != Status::OK) return status;
      value[i] = (*row)[v->valueReference];
    } else if (row_.empty()) {
      return fail(v->name + " is known once the initialisation mode has ended");
    } else {
      value[i] = row_[v->valueReference];
    }
  }
  return Status::OK;
}

bool Instance::exchangeValue(unsigned vr, double& value, Status& status) {
  const ExchangeVariables& me = exchangeVariables_;
  const auto at = [vr](const std::vector<Variable>& list) {
    for (std::size_t i = 0; i < list.size(); ++i)
      if (list[i].valueReference == vr) return static_cast<long>(i);
    return -1L;
  };
  // The environment's states come after the block's, which are columns.
  const long blockStates = static_cast<long>(catalogue::statesOf(scenario_.kind).size());
  const long state = at(me.states) >= blockStates ? at(me.states) : -1;
  const long derivative = at(me.derivatives);
  const long indicator = at(me.indicators);
  if (state < 0 && derivative < 0 && indicator < 0) return false;
  if (!exchange_) {
    status = fail("value reference " + std::to_string(vr) + " is known in model exchange's event and continuous-time modes only");
    return true;
  }
  std::vector<double> values(indicator >= 0 ? numIndicators() : numStates());
  status = indicator >= 0 ? getIndicators(values.data(), values.size())
           : derivative >= 0 ? getDerivatives(values.data(), values.size())
                             : getStates(values.data(), values.size());
  value = values[static_cast<std::size_t>(std::max({state, derivative, indicator}))];
  return true;
}

Status Instance::setReal(const unsigned vr[], std::size_t n, const double value[]) {
  bool parametersSet = false;
  for (std::size_t i = 0; i < n; ++i) {
    const auto parameter = std::find_if(parameters_.begin(), parameters_.end(),
                                        [&](const Variable& p) { return p.valueReference == vr[i]; });
    if (parameter == parameters_.end()) continue;
    if (phase_ != Phase::Instantiated && phase_ != Phase::Initialisation) {
      return fail(parameter->name + " is a parameter fixed at the initialisation: it can be set "
                  "before the initialisation mode ends only");
    }
    if (!std::isfinite(value[i]))
      return fail(parameter->name + " must be finite, found " + input::numberText(value[i]));
    parametersSet = true;
  }
  if (parametersSet) {
    const std::vector<double> before = parameterValues_;
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t p = 0; p < parameters_.size(); ++p)
        if (parameters_[p].valueReference == vr[i]) parameterValues_[p] = value[i];
    }
    try {
      rebuild();
    } catch (const std::exception& e) {
      parameterValues_ = before;
      rebuild();
      return fail(e.what());
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (std::any_of(parameters_.begin(), parameters_.end(),
                    [&](const Variable& p) { return p.valueReference == vr[i]; }))
      continue;
    const Variable* v = find(vr[i]);
    if (v == nullptr) return fail("no variable has the value reference " + std::to_string(vr[i]));
    if (v->causality != Causality::Input) return fail(v->name + " is not an input");
    if (!std::isfinite(value[i]))
      return fail(v->name + " must be finite, found " + input::numberText(value[i]));
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (const Variable* v = find(vr[i]); v != nullptr) setInput(*v, value[i]);
  }
  return Status::OK;
}

void Instance::rebuild() {
  std::vector<scenario::Override> overrides = startInputs_;
  for (std::size_t p = 0; p < parameters_.size(); ++p) {
    if (parameterValues_[p] != parameters_[p].start)
      overrides.push_back({parameters_[p].scenarioKey, exactNumber(parameterValues_[p])});
  }
  scenario::Scenario rebuilt =
      scenario::parseScenario(scenarioText_, std::string(scenarioResource), scenarioFolder_, overrides);
  checkExportable(rebuilt);
  if (rebuilt.machine) scenario::machineParameter(*rebuilt.machine);  // throws where the block would refuse it
  if (relTol_) rebuilt.solver.relTol = *relTol_;
  if (stopTime_) rebuilt.stopTime = *stopTime_;
  scenario_ = std::move(rebuilt);
  for (std::size_t i = 0; i < variables_.size(); ++i) {
    const InputHistory& h = inputs_[i];
    if (variables_[i].causality != Causality::Input) continue;
    inputSignal(scenario_, variables_[i]) =
        h.times.size() == 1 ? scenario::Signal(h.values[0]) : scenario::Signal(h.times, h.values);
  }
}

// The run waits at the row of the communication point, so its inputs can change here. The major
// step there has given its outputs with the inputs it had, and it ends with them (the load's rates
// at that time are taken after the row): a new value acts from just after the point on.
void Instance::setInput(const Variable& v, double value) {
  InputHistory& h = inputs_[static_cast<std::size_t>(&v - variables_.data())];
  if (exchange_) {
    // Model exchange: the value holds from now on (the block reads it at its next evaluation, a
    // held port at its next hit).
    h.times.assign(1, 0.0);
    h.values.assign(1, value);
    exchange_->inputsChanged();
  } else if (row_.empty()) {
    h = {{0.0}, {value}};
  } else {
    const double t = row_[0];
    // The jump lies between the next two doubles after t, so that at t itself the signal is the
    // old value with no slope (a controller reads a signal's rate too), as the major step there
    // saw it.
    const double from = std::nextafter(t, std::numeric_limits<double>::infinity());
    const double to = std::nextafter(from, std::numeric_limits<double>::infinity());
    if (h.times.back() == to) {
      h.values.back() = value;  // set again at the same point
    } else if (value != h.values.back()) {
      h.times.push_back(from);
      h.values.push_back(h.values.back());
      h.times.push_back(to);
      h.values.push_back(value);
    }
  }
  inputSignal(scenario_, v) = h.times.size() == 1 ? scenario::Signal(h.values[0])
                                                  : scenario::Signal(h.times, h.values);
}

std::unique_ptr<Instance::State> Instance::saveState() const {
  if (kind_ == Kind::ModelExchange)
    throw std::runtime_error("the FMU state of a model exchange instance is not supported");
  return std::make_unique<State>(State{scenario_, parameterValues_, inputs_, phase_, row_, done_});
}

Status Instance::restoreState(const State& state) {
  if (kind_ == Kind::ModelExchange) return fail("the FMU state of a model exchange instance is not supported");
  stopRun();
  scenario_ = state.scenario;
  parameterValues_ = state.parameterValues;
  inputs_ = state.inputs;
  phase_ = state.phase;
  row_.clear();
  done_ = false;
  if (state.row.empty()) {
    done_ = state.done;
    return Status::OK;
  }
  if (phase_ != Phase::Stepping) {
    row_ = state.row;
    done_ = state.done;
    return Status::OK;
  }
  startRun(state.row[0]);
  const Status status = waitForTarget();
  if (status == Status::OK && row_ != state.row)
    return fail("the run again to " + input::numberText(state.row[0]) + " s did not give the state's row", true);
  return status;
}

void Instance::startRun(double target) {
  target_ = target;
  reached_ = false;
  done_ = false;
  interruption_ = 0;
  latest_.clear();
  worker_ = std::thread([this] { work(); });
}

// The run's thread: the rows wait here for the step that asks for them.
void Instance::work() {
  scenario::MemoryRunOptions options;
  options.keepLastSeconds = 0.0;
  options.interruption = &interruption_;
  options.onWarning = [this](const std::string& text) {
    std::lock_guard lock(mutex_);
    warnings_.push_back(text);
  };
  options.onRow = [this](const std::vector<double>& row, HostedBlock& block) {
    std::unique_lock lock(mutex_);
    latest_ = row;
    appendFlows(block, latest_);
    if (row[0] < target_ - 1e-6 * scenario_.outputInterval) return;
    reached_ = true;
    wake_.notify_all();
    wake_.wait(lock, [this] { return !reached_ || interruption_ != 0; });
  };
  scenario::ColumnRun run;
  try {
    run = scenario::runScenarioInMemory(scenario_, options);
  } catch (const std::exception& e) {
    run.summary.ok = false;
    run.summary.error = e.what();
  }
  std::lock_guard lock(mutex_);
  runOk_ = run.summary.ok;
  runError_ = run.summary.error;
  done_ = true;
  wake_.notify_all();
}

Status Instance::waitForTarget() {
  std::unique_lock lock(mutex_);
  wake_.wait(lock, [this] { return reached_ || done_; });
  for (const std::string& text : warnings_) log(Status::Warning, "logStatusWarning", text);
  warnings_.clear();
  if (!latest_.empty()) row_ = latest_;
  if (reached_) return Status::OK;
  lock.unlock();
  const std::string error = runOk_ ? "the run ended at " + input::numberText(lastTime()) + " s" : runError_;
  return fail(error, true);
}

void Instance::stopRun() {
  if (!worker_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    interruption_ = scenario::stoppedByCaller;
  }
  wake_.notify_all();
  worker_.join();
}

}  // namespace travon::fmu
