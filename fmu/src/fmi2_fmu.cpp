// The library of an exported FMU (FMI 2.0, co-simulation): each instance runs the scenario in
// resources/ with the engine of `travon run` on a thread of its own, which waits at every row the
// run takes until the importer's step asks for a later communication point. The importer's inputs
// replace the scenario's input signals, held over each step.
//
// The loader's module path, its loaded modules and the modules' warning sink belong to the
// process, so one instance may live at a time (canBeInstantiatedOnlyOncePerProcess); a second
// fmi2Instantiate is refused with a message. Nothing is written to standard output or error:
// every message goes to the importer's logger.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <fstream>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "travon/fmi2.h"
#include "travon/fmu_model.h"
#include "travon/loader.h"
#include "travon/user_text.h"
#include "travon/scenario_run.h"

#define TRAVON_FMI2_EXPORT extern "C" __attribute__((visibility("default")))

namespace travon::fmu {
namespace {

enum class Phase { Instantiated, Initialisation, Stepping, Terminated, Failed };

const char* phaseName(Phase phase) {
  switch (phase) {
    case Phase::Instantiated:
      return "instantiated";
    case Phase::Initialisation:
      return "initialisation mode";
    case Phase::Stepping:
      return "step mode";
    case Phase::Terminated:
      return "terminated";
    case Phase::Failed:
      return "failed";
  }
  return "unknown";
}

// The local path of a file URI ("file:///a/b", "file://localhost/a/b" or "file:/a/b"), with its
// %XX escapes decoded; empty for another kind of URI.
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

std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::atomic<bool> instanceAlive{false};

class Instance {
 public:
  Instance(std::string name, const fmi2CallbackFunctions& callbacks, bool loggingOn)
      : name_(std::move(name)), callbacks_(callbacks), loggingOn_(loggingOn) {}

  ~Instance() { stopRun(); }

  // Reads the scenario and the FMU's facts from the resources folder.
  void load(const std::filesystem::path& resources, std::string_view guid) {
    resources_ = resources;
    const auto facts = nlohmann::json::parse(readFile(resources / factsResource));
    if (facts.at("guid").get<std::string>() != guid) {
      throw std::runtime_error("GUID " + std::string(guid) + " is not this FMU's (" +
                               facts.at("guid").get<std::string>() + ")");
    }
    scenarioText_ = readFile(resources / scenarioResource);
    for (const auto& [key, value] : facts.at("inputs").items()) {
      startInputs_.push_back({key, number17(value.get<double>())});
    }
    setModulePath({(resources / modulesResource).string()});
    reset();
  }

  // Back to the state after instantiation: the scenario as exported, the inputs at their start.
  void reset() {
    stopRun();
    scenario_ = scenario::parseScenario(scenarioText_, std::string(scenarioResource), resources_, startInputs_);
    checkExportable(scenario_);
    variables_ = variables(scenario_);
    row_.clear();
    phase_ = Phase::Instantiated;
  }

  // Messages: to the logger when logging is on (errors always).
  void log(fmi2Status status, const char* category, const std::string& text) const {
    if (callbacks_.logger == nullptr) return;
    if (!loggingOn_ && status < fmi2Error) return;
    callbacks_.logger(callbacks_.componentEnvironment, name_.c_str(), status, category, "%s",
                      text.c_str());
  }
  fmi2Status fail(const std::string& text, bool fatal = false) {
    log(fmi2Error, "logStatusError", text);
    if (fatal) phase_ = Phase::Failed;
    return fmi2Error;
  }
  void setLogging(bool on) { loggingOn_ = on; }

  // Whether the call may be made now; logs the error when not.
  bool allowed(const char* function, std::initializer_list<Phase> phases) {
    if (std::find(phases.begin(), phases.end(), phase_) != phases.end()) return true;
    fail(std::string(function) + " is not allowed when the instance is " + phaseName(phase_));
    return false;
  }

  fmi2Status setupExperiment(bool toleranceDefined, double tolerance, double startTime,
                             bool stopTimeDefined, double stopTime) {
    if (startTime != 0.0)
      return fail("the start time must be 0, found " + input::numberText(startTime));
    if (toleranceDefined) {
      if (!(tolerance >= engine::minRelTol && tolerance < 1.0)) {
        return fail("the tolerance must lie in [" + input::numberText(engine::minRelTol) +
                    ", 1), found " + input::numberText(tolerance));
      }
      scenario_.solver.relTol = tolerance;
    }
    if (stopTimeDefined) {
      if (!(stopTime > 0.0) || !std::isfinite(stopTime)) {
        return fail("the stop time must be greater than 0, found " + input::numberText(stopTime));
      }
      scenario_.stopTime = stopTime;
    }
    return fmi2OK;
  }

  fmi2Status enterInitialisation() {
    phase_ = Phase::Initialisation;
    return fmi2OK;
  }

  // Starts the run and waits for its first row (time 0).
  fmi2Status exitInitialisation() {
    target_ = 0.0;
    reached_ = false;
    done_ = false;
    interruption_ = 0;
    latest_.clear();
    worker_ = std::thread([this] { work(); });
    phase_ = Phase::Stepping;
    return waitForTarget();
  }

  fmi2Status doStep(double current, double step) {
    const double last = row_.empty() ? 0.0 : row_[0];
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

  fmi2Status terminate() {
    stopRun();
    phase_ = Phase::Terminated;
    return fmi2OK;
  }

  fmi2Status getReal(const fmi2ValueReference vr[], std::size_t n, fmi2Real value[]) {
    for (std::size_t i = 0; i < n; ++i) {
      const Variable* v = find(vr[i]);
      if (v == nullptr) return fail("no variable has the value reference " + std::to_string(vr[i]));
      if (v->causality == Causality::Input) {
        value[i] = inputSignal(scenario_, *v)(std::numeric_limits<double>::max());
      } else if (row_.empty()) {
        return fail(v->name + " is known once the initialisation mode has ended");
      } else {
        value[i] = row_[v->valueReference];
      }
    }
    return fmi2OK;
  }

  fmi2Status setReal(const fmi2ValueReference vr[], std::size_t n, const fmi2Real value[]) {
    for (std::size_t i = 0; i < n; ++i) {
      const Variable* v = find(vr[i]);
      if (v == nullptr) return fail("no variable has the value reference " + std::to_string(vr[i]));
      if (v->causality != Causality::Input) return fail(v->name + " is not an input");
      if (!std::isfinite(value[i]))
        return fail(v->name + " must be finite, found " + input::numberText(value[i]));
    }
    // The run waits at the row of the communication point, so its inputs can change here. The
    // major step there has given its outputs with the inputs it had, and it ends with them (the
    // load's rates at that time are taken after the row): a new value acts from just after the
    // point on.
    for (std::size_t i = 0; i < n; ++i) {
      scenario::Signal& input = inputSignal(scenario_, *find(vr[i]));
      if (row_.empty()) {
        input = scenario::Signal(value[i]);
      } else {
        const double t = row_[0];
        input = scenario::Signal({t, std::nextafter(t, std::numeric_limits<double>::infinity())},
                                 {input(t), value[i]});
      }
    }
    return fmi2OK;
  }

  double lastTime() const { return row_.empty() ? 0.0 : row_[0]; }
  bool finished() const { return done_; }

 private:
  static std::string number17(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
  }

  const Variable* find(fmi2ValueReference vr) const {
    for (const Variable& v : variables_)
      if (v.valueReference == vr) return &v;
    return nullptr;
  }

  // The run's thread: the rows wait here for the step that asks for them.
  void work() {
    scenario::MemoryRunOptions options;
    options.keepLastSeconds = 0.0;
    options.interruption = &interruption_;
    options.onWarning = [this](const std::string& text) {
      std::lock_guard lock(mutex_);
      warnings_.push_back(text);
    };
    options.onRow = [this](const std::vector<double>& row) {
      std::unique_lock lock(mutex_);
      latest_ = row;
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

  fmi2Status waitForTarget() {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return reached_ || done_; });
    for (const std::string& text : warnings_) log(fmi2Warning, "logStatusWarning", text);
    warnings_.clear();
    if (!latest_.empty()) row_ = latest_;
    if (reached_) return fmi2OK;
    lock.unlock();
    const std::string error = runOk_ ? "the run ended at " + input::numberText(lastTime()) + " s" : runError_;
    return fail(error, true);
  }

  void stopRun() {
    if (!worker_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      interruption_ = scenario::stoppedByCaller;
    }
    wake_.notify_all();
    worker_.join();
  }

  std::string name_;
  fmi2CallbackFunctions callbacks_;
  bool loggingOn_;
  std::filesystem::path resources_;
  std::string scenarioText_;
  std::vector<scenario::Override> startInputs_;
  scenario::Scenario scenario_;
  std::vector<Variable> variables_;
  Phase phase_ = Phase::Instantiated;
  std::vector<double> row_;  // the row of the last communication point

  // Shared with the run's thread.
  std::thread worker_;
  std::mutex mutex_;
  std::condition_variable wake_;
  double target_ = 0.0;
  bool reached_ = false;
  bool done_ = false;
  bool runOk_ = false;
  std::string runError_;
  std::atomic<int> interruption_{0};
  std::vector<double> latest_;
  std::vector<std::string> warnings_;
};

Instance* instance(fmi2Component c) { return static_cast<Instance*>(c); }

// Runs a call of the instance, turning what it throws into an error with its text.
template <typename F>
fmi2Status guarded(fmi2Component c, F&& call) {
  if (c == nullptr) return fmi2Error;
  try {
    return call(*instance(c));
  } catch (const std::exception& e) {
    return instance(c)->fail(e.what());
  }
}

fmi2Status unsupported(fmi2Component c, const char* function) {
  if (c == nullptr) return fmi2Error;
  return instance(c)->fail(std::string(function) + " is not supported by this FMU");
}

}  // namespace
}  // namespace travon::fmu

using travon::fmu::Instance;
using travon::fmu::Phase;
using travon::fmu::guarded;
using travon::fmu::unsupported;

TRAVON_FMI2_EXPORT const char* fmi2GetTypesPlatform(void) { return "default"; }
TRAVON_FMI2_EXPORT const char* fmi2GetVersion(void) { return "2.0"; }

TRAVON_FMI2_EXPORT fmi2Component fmi2Instantiate(fmi2String instanceName, fmi2Type fmuType,
                                                 fmi2String fmuGUID, fmi2String fmuResourceLocation,
                                                 const fmi2CallbackFunctions* functions,
                                                 fmi2Boolean /*visible*/, fmi2Boolean loggingOn) {
  // Without callbacks there is no logger to tell.
  if (functions == nullptr || functions->logger == nullptr) return nullptr;
  const std::string name = instanceName != nullptr ? instanceName : "";
  Instance* created = nullptr;
  try {
    auto fresh = std::make_unique<Instance>(name, *functions, loggingOn != fmi2False);
    if (fmuType != fmi2CoSimulation) {
      fresh->fail("this FMU is for co-simulation only");
      return nullptr;
    }
    if (fmuGUID == nullptr || fmuResourceLocation == nullptr) {
      fresh->fail("the GUID and the resource location must be given");
      return nullptr;
    }
    const std::string resources = travon::fmu::pathOfUri(fmuResourceLocation);
    if (resources.empty()) {
      fresh->fail(std::string("the resource location must be a file URI, found ") + fmuResourceLocation);
      return nullptr;
    }
    if (travon::fmu::instanceAlive.exchange(true)) {
      fresh->fail("an instance of this FMU already lives in this process, and it can be "
                  "instantiated only once per process (canBeInstantiatedOnlyOncePerProcess)");
      return nullptr;
    }
    try {
      fresh->load(resources, fmuGUID);
    } catch (...) {
      travon::fmu::instanceAlive = false;
      throw;
    }
    created = fresh.release();
  } catch (const std::exception& e) {
    functions->logger(functions->componentEnvironment, name.c_str(), fmi2Error, "logStatusError",
                      "%s", e.what());
    return nullptr;
  }
  return created;
}

TRAVON_FMI2_EXPORT void fmi2FreeInstance(fmi2Component c) {
  if (c == nullptr) return;
  delete travon::fmu::instance(c);
  travon::fmu::instanceAlive = false;
}

TRAVON_FMI2_EXPORT fmi2Status fmi2SetDebugLogging(fmi2Component c, fmi2Boolean loggingOn,
                                                  size_t /*nCategories*/,
                                                  const fmi2String /*categories*/[]) {
  return guarded(c, [&](Instance& i) {
    i.setLogging(loggingOn != fmi2False);
    return fmi2OK;
  });
}

TRAVON_FMI2_EXPORT fmi2Status fmi2SetupExperiment(fmi2Component c, fmi2Boolean toleranceDefined,
                                                  fmi2Real tolerance, fmi2Real startTime,
                                                  fmi2Boolean stopTimeDefined, fmi2Real stopTime) {
  return guarded(c, [&](Instance& i) {
    if (!i.allowed("fmi2SetupExperiment", {Phase::Instantiated})) return fmi2Error;
    return i.setupExperiment(toleranceDefined != fmi2False, tolerance, startTime,
                             stopTimeDefined != fmi2False, stopTime);
  });
}

TRAVON_FMI2_EXPORT fmi2Status fmi2EnterInitializationMode(fmi2Component c) {
  return guarded(c, [&](Instance& i) {
    if (!i.allowed("fmi2EnterInitializationMode", {Phase::Instantiated})) return fmi2Error;
    return i.enterInitialisation();
  });
}

TRAVON_FMI2_EXPORT fmi2Status fmi2ExitInitializationMode(fmi2Component c) {
  return guarded(c, [&](Instance& i) {
    if (!i.allowed("fmi2ExitInitializationMode", {Phase::Initialisation})) return fmi2Error;
    return i.exitInitialisation();
  });
}

TRAVON_FMI2_EXPORT fmi2Status fmi2Terminate(fmi2Component c) {
  return guarded(c, [&](Instance& i) {
    if (!i.allowed("fmi2Terminate", {Phase::Stepping, Phase::Failed})) return fmi2Error;
    return i.terminate();
  });
}

TRAVON_FMI2_EXPORT fmi2Status fmi2Reset(fmi2Component c) {
  return guarded(c, [&](Instance& i) {
    i.reset();
    return fmi2OK;
  });
}

TRAVON_FMI2_EXPORT fmi2Status fmi2GetReal(fmi2Component c, const fmi2ValueReference vr[],
                                          size_t nvr, fmi2Real value[]) {
  return guarded(c, [&](Instance& i) {
    if (!i.allowed("fmi2GetReal", {Phase::Initialisation, Phase::Stepping, Phase::Failed,
                                   Phase::Terminated}))
      return fmi2Error;
    if (nvr > 0 && (vr == nullptr || value == nullptr)) return i.fail("fmi2GetReal: null array");
    return i.getReal(vr, nvr, value);
  });
}

TRAVON_FMI2_EXPORT fmi2Status fmi2SetReal(fmi2Component c, const fmi2ValueReference vr[],
                                          size_t nvr, const fmi2Real value[]) {
  return guarded(c, [&](Instance& i) {
    if (!i.allowed("fmi2SetReal", {Phase::Instantiated, Phase::Initialisation, Phase::Stepping}))
      return fmi2Error;
    if (nvr > 0 && (vr == nullptr || value == nullptr)) return i.fail("fmi2SetReal: null array");
    return i.setReal(vr, nvr, value);
  });
}

// The FMU has real variables only.
TRAVON_FMI2_EXPORT fmi2Status fmi2GetInteger(fmi2Component c, const fmi2ValueReference[], size_t nvr,
                                             fmi2Integer[]) {
  return nvr == 0 && c != nullptr ? fmi2OK : unsupported(c, "fmi2GetInteger (no integer variables)");
}
TRAVON_FMI2_EXPORT fmi2Status fmi2GetBoolean(fmi2Component c, const fmi2ValueReference[], size_t nvr,
                                             fmi2Boolean[]) {
  return nvr == 0 && c != nullptr ? fmi2OK : unsupported(c, "fmi2GetBoolean (no boolean variables)");
}
TRAVON_FMI2_EXPORT fmi2Status fmi2GetString(fmi2Component c, const fmi2ValueReference[], size_t nvr,
                                            fmi2String[]) {
  return nvr == 0 && c != nullptr ? fmi2OK : unsupported(c, "fmi2GetString (no string variables)");
}
TRAVON_FMI2_EXPORT fmi2Status fmi2SetInteger(fmi2Component c, const fmi2ValueReference[], size_t nvr,
                                             const fmi2Integer[]) {
  return nvr == 0 && c != nullptr ? fmi2OK : unsupported(c, "fmi2SetInteger (no integer variables)");
}
TRAVON_FMI2_EXPORT fmi2Status fmi2SetBoolean(fmi2Component c, const fmi2ValueReference[], size_t nvr,
                                             const fmi2Boolean[]) {
  return nvr == 0 && c != nullptr ? fmi2OK : unsupported(c, "fmi2SetBoolean (no boolean variables)");
}
TRAVON_FMI2_EXPORT fmi2Status fmi2SetString(fmi2Component c, const fmi2ValueReference[], size_t nvr,
                                            const fmi2String[]) {
  return nvr == 0 && c != nullptr ? fmi2OK : unsupported(c, "fmi2SetString (no string variables)");
}

TRAVON_FMI2_EXPORT fmi2Status fmi2GetFMUstate(fmi2Component c, fmi2FMUstate*) {
  return unsupported(c, "fmi2GetFMUstate");
}
TRAVON_FMI2_EXPORT fmi2Status fmi2SetFMUstate(fmi2Component c, fmi2FMUstate) {
  return unsupported(c, "fmi2SetFMUstate");
}
TRAVON_FMI2_EXPORT fmi2Status fmi2FreeFMUstate(fmi2Component c, fmi2FMUstate*) {
  return unsupported(c, "fmi2FreeFMUstate");
}
TRAVON_FMI2_EXPORT fmi2Status fmi2SerializedFMUstateSize(fmi2Component c, fmi2FMUstate, size_t*) {
  return unsupported(c, "fmi2SerializedFMUstateSize");
}
TRAVON_FMI2_EXPORT fmi2Status fmi2SerializeFMUstate(fmi2Component c, fmi2FMUstate, fmi2Byte[], size_t) {
  return unsupported(c, "fmi2SerializeFMUstate");
}
TRAVON_FMI2_EXPORT fmi2Status fmi2DeSerializeFMUstate(fmi2Component c, const fmi2Byte[], size_t,
                                                      fmi2FMUstate*) {
  return unsupported(c, "fmi2DeSerializeFMUstate");
}
TRAVON_FMI2_EXPORT fmi2Status fmi2GetDirectionalDerivative(fmi2Component c, const fmi2ValueReference[],
                                                           size_t, const fmi2ValueReference[], size_t,
                                                           const fmi2Real[], fmi2Real[]) {
  return unsupported(c, "fmi2GetDirectionalDerivative");
}
TRAVON_FMI2_EXPORT fmi2Status fmi2SetRealInputDerivatives(fmi2Component c, const fmi2ValueReference[],
                                                          size_t, const fmi2Integer[], const fmi2Real[]) {
  return unsupported(c, "fmi2SetRealInputDerivatives");
}
TRAVON_FMI2_EXPORT fmi2Status fmi2GetRealOutputDerivatives(fmi2Component c, const fmi2ValueReference[],
                                                           size_t, const fmi2Integer[], fmi2Real[]) {
  return unsupported(c, "fmi2GetRealOutputDerivatives");
}

TRAVON_FMI2_EXPORT fmi2Status fmi2DoStep(fmi2Component c, fmi2Real currentCommunicationPoint,
                                         fmi2Real communicationStepSize, fmi2Boolean) {
  return guarded(c, [&](Instance& i) {
    if (!i.allowed("fmi2DoStep", {Phase::Stepping})) return fmi2Error;
    return i.doStep(currentCommunicationPoint, communicationStepSize);
  });
}

TRAVON_FMI2_EXPORT fmi2Status fmi2CancelStep(fmi2Component c) {
  return unsupported(c, "fmi2CancelStep (steps are not asynchronous)");
}

TRAVON_FMI2_EXPORT fmi2Status fmi2GetStatus(fmi2Component c, fmi2StatusKind, fmi2Status*) {
  return unsupported(c, "fmi2GetStatus");
}
TRAVON_FMI2_EXPORT fmi2Status fmi2GetRealStatus(fmi2Component c, fmi2StatusKind kind, fmi2Real* value) {
  return guarded(c, [&](Instance& i) {
    if (kind != fmi2LastSuccessfulTime || value == nullptr)
      return i.fail("fmi2GetRealStatus answers fmi2LastSuccessfulTime only");
    *value = i.lastTime();
    return fmi2OK;
  });
}
TRAVON_FMI2_EXPORT fmi2Status fmi2GetIntegerStatus(fmi2Component c, fmi2StatusKind, fmi2Integer*) {
  return unsupported(c, "fmi2GetIntegerStatus");
}
TRAVON_FMI2_EXPORT fmi2Status fmi2GetBooleanStatus(fmi2Component c, fmi2StatusKind kind,
                                                   fmi2Boolean* value) {
  return guarded(c, [&](Instance& i) {
    if (kind != fmi2Terminated || value == nullptr)
      return i.fail("fmi2GetBooleanStatus answers fmi2Terminated only");
    *value = i.finished() ? fmi2True : fmi2False;
    return fmi2OK;
  });
}
TRAVON_FMI2_EXPORT fmi2Status fmi2GetStringStatus(fmi2Component c, fmi2StatusKind, fmi2String*) {
  return unsupported(c, "fmi2GetStringStatus");
}
