// One instance of the exported FMU, whatever version of the FMI the importer speaks: the scenario
// in resources/ run with the engine of `travon run` on a thread of its own, which waits at every
// row the run takes until the importer's step asks for a later communication point. The
// importer's inputs replace the scenario's input signals, held over each step. The FMI 2.0 and
// 3.0 functions (fmi2_fmu.cpp, fmi3_fmu.cpp) are thin layers over it.
//
// The loader's module path, its loaded modules and the modules' warning sink belong to the
// process, so one instance may live at a time (claimProcess). Nothing is written to standard
// output or error: every message goes to the importer's logger.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "travon/fmu_model.h"

namespace travon::fmu {

// The statuses both versions share, by the standard's numbering.
enum class Status { OK = 0, Warning = 1, Discard = 2, Error = 3, Fatal = 4 };

// Stepping: co-simulation's step mode; Event and Continuous: model exchange's event and
// continuous-time modes.
enum class Phase { Instantiated, Initialisation, Stepping, Event, Continuous, Terminated, Failed };

// The interface an instance was made for.
enum class Kind { CoSimulation, ModelExchange };

// What an event update tells the importer (model exchange).
struct EventUpdate {
  bool statesChanged = false;
  bool terminate = false;
  double nextEventTime = 0.0;
};

class ModelExchange;

// The importer's logger: a status, a log category and the text.
using Logger = std::function<void(Status status, const char* category, const std::string& text)>;

// The local path of a file URI ("file:///a/b", "file://localhost/a/b" or "file:/a/b"), with its
// %XX escapes decoded; empty for another kind of URI.
std::string pathOfUri(std::string_view uri);

// Whether this call took the process's one instance (false: one lives already); release gives it
// back.
bool claimProcess();
void releaseProcess();

class Instance {
 public:
  Instance(Logger logger, bool loggingOn, Kind kind);
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  // Reads the scenario and the FMU's facts from the resources folder; throws naming what is wrong
  // (a token that is not this FMU's, a file missing).
  void load(const std::filesystem::path& resources, std::string_view guid);
  // Back to the state after instantiation: the scenario as exported, the inputs at their start.
  void reset();

  // Messages: to the logger when logging is on (errors always).
  void log(Status status, const char* category, const std::string& text) const;
  Status fail(const std::string& text, bool fatal = false);
  void setLogging(bool on) { loggingOn_ = on; }
  // Whether the call may be made now; logs the error when not.
  bool allowed(const char* function, std::initializer_list<Phase> phases);
  // Whether the instance is of that kind; logs the error when not.
  bool ofKind(const char* function, Kind kind);

  Status setupExperiment(bool toleranceDefined, double tolerance, double startTime,
                         bool stopTimeDefined, double stopTime);
  Status enterInitialisation();
  // Co-simulation: starts the run and waits for its first row (time 0). Model exchange: starts
  // the block, in event mode at time 0.
  Status exitInitialisation();
  Kind kind() const { return kind_; }
  Status doStep(double current, double step);
  Status terminate();

  // Value reference 0, which no variable has in the run's columns, is time where `timeIsZero`.
  Status getReal(const unsigned vr[], std::size_t n, double value[], bool timeIsZero = false);
  Status setReal(const unsigned vr[], std::size_t n, const double value[]);

  // Model exchange (model_exchange.h has how the host's steps map to FMI's modes).
  Status enterEventMode();
  Status updateDiscreteStates(EventUpdate& update);
  Status enterContinuousTimeMode();
  Status setTime(double t);
  Status setStates(const double* x, std::size_t n);
  Status getStates(double* x, std::size_t n);
  Status getDerivatives(double* dx, std::size_t n);
  Status getIndicators(double* g, std::size_t n);
  Status getNominals(double* x, std::size_t n);
  std::size_t numStates() const;
  std::size_t numIndicators() const;

  double lastTime() const;
  bool finished() const { return done_; }

  // The FMU state: everything the instance's results depend on, the inputs with their history
  // included. Restoring one in step mode runs the scenario again from 0 to the state's time with
  // that history (the engine's runs are deterministic), so the instance goes on from there as it
  // did when the state was taken.
  struct State;
  std::unique_ptr<State> saveState() const;
  Status restoreState(const State& state);

 private:
  // An input's values as the importer set them: a table of (time, value) that jumps just after
  // each communication point at which a new value was set.
  struct InputHistory {
    std::vector<double> times, values;
  };

  const Variable* find(unsigned vr) const;
  // Runs a call of the model-exchange host with the modules' warnings gathered and logged.
  template <typename F>
  Status hosted(F&& call);
  Status sizeIs(const char* what, std::size_t n, std::size_t expected);
  // A value of the model-exchange variables (the load's speed state, a derivative, an event
  // indicator) into `value`; false where vr is none of them.
  bool exchangeValue(unsigned vr, double& value, Status& status);
  void setInput(const Variable& v, double value);
  // The scenario parsed again with the parameters set as overrides, the inputs and the experiment
  // put back; throws the reader's error for a value the machine cannot take.
  void rebuild();
  void startRun(double target);
  void work();
  Status waitForTarget();
  void stopRun();

  Logger logger_;
  bool loggingOn_;
  Kind kind_;
  std::unique_ptr<ModelExchange> exchange_;
  bool eventUpdateDue_ = false;  // the event mode's major step is still to be made
  std::filesystem::path resources_;
  // The folder the scenario's relative file names are taken from (under resources/scenario_files/).
  std::filesystem::path scenarioFolder_;
  std::string scenarioText_;
  std::vector<scenario::Override> startInputs_;
  scenario::Scenario scenario_;
  std::vector<Variable> variables_;
  ExchangeVariables exchangeVariables_;
  std::vector<Variable> parameters_;
  std::vector<double> parameterValues_;  // by parameters_ index
  // The experiment fmi2SetupExperiment or fmi3EnterInitializationMode set: kept through a
  // rebuild of the scenario with new parameters.
  std::optional<double> relTol_, stopTime_;
  std::vector<InputHistory> inputs_;  // by variable index (empty for the others)
  Phase phase_ = Phase::Instantiated;
  std::vector<double> row_;  // the row of the last communication point, flows appended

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

struct Instance::State {
  scenario::Scenario scenario;
  std::vector<double> parameterValues;
  std::vector<InputHistory> inputs;
  Phase phase;
  std::vector<double> row;
  bool done;
};

// The process's instance of the FMU at `resources` with that GUID (instantiation token): null,
// with the reason logged, where one lives already or the resources are not this FMU's.
Instance* createInstance(const Logger& logger, bool loggingOn, std::string_view guid,
                         const std::filesystem::path& resources, Kind kind);
// Frees an instance of createInstance; null is ignored.
void freeInstance(void* instance);

// Runs a call of the instance, turning what it throws into an error with its text; the status in
// the version's type S.
template <typename S, typename F>
S guarded(void* c, F&& call) {
  if (c == nullptr) return static_cast<S>(Status::Error);
  Instance& instance = *static_cast<Instance*>(c);
  try {
    return static_cast<S>(call(instance));
  } catch (const std::exception& e) {
    return static_cast<S>(instance.fail(e.what()));
  }
}

// A call the FMU does not support: an error with a message.
template <typename S>
S unsupported(void* c, const std::string& function) {
  if (c == nullptr) return static_cast<S>(Status::Error);
  return static_cast<S>(static_cast<Instance*>(c)->fail(function + " is not supported by this FMU"));
}

}  // namespace travon::fmu
