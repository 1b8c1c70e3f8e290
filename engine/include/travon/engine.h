// The simulation engine: runs one hosted block (any module, as the top block of a model) from its
// start to a stop time under a SUNDIALS integrator, with major and minor steps, discrete sample hits,
// located zero crossings and solver resets the way a variable-step block-diagram host does.
//
// Owns: the loop of major steps, the integrators (ERKStep, ARKStep, CVODE), event location, the
// per-state absolute tolerances, the run statistics and the run's errors.
//
// May call: travon::HostedBlock (platform/) and SUNDIALS. Knows nothing of hydraulics: what feeds
// the block's inputs and what is integrated besides its states comes from an Environment, what is
// done with the results from an Observer.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "travon/hosted_block.h"

namespace travon::engine {

// Integration methods, by their command-line names:
//   dormand-prince    explicit Runge-Kutta 5(4), FSAL, adaptive (ERKStep)
//   bogacki-shampine  explicit Runge-Kutta 3(2), adaptive (ERKStep)
//   trbdf2            implicit one-step TR-BDF2 3(2), adaptive (ARKStep, dense Newton)
//   esdirk            implicit one-step ESDIRK 3(2), four stages, adaptive (ARKStep, dense Newton)
//   rosenbrock        linearly implicit one-step Rosenbrock-W 2(1), L-stable, adaptive (our own,
//                     for small dense stiff systems: the Jacobian and its factors kept over steps
//                     and resets while they serve)
//   bdf               variable-order multistep BDF 1-5 (CVODE, dense Newton)
//   fixed             classical Runge-Kutta 4 with a fixed step (ERKStep); the block sees a
//                     fixed-step solver, so a block that needs a variable-step one refuses to start
enum class Method { DormandPrince, BogackiShampine, TrBdf2, Esdirk, Rosenbrock, Bdf, Fixed };

inline constexpr std::array<Method, 7> allMethods = {
    Method::DormandPrince, Method::BogackiShampine, Method::TrBdf2, Method::Esdirk,
    Method::Rosenbrock,    Method::Bdf,             Method::Fixed};

// Throws std::invalid_argument naming the unknown method and listing the known ones.
Method parseMethod(std::string_view name);
std::string_view methodName(Method method);

// The tightest relative tolerance a run takes: the rounding of a step's arithmetic alone errs by
// some units of the last place (2.2e-16) in every state, so tighter error estimates would be noise.
inline constexpr double minRelTol = 1e-14;

struct SolverSettings {
  Method method = Method::DormandPrince;
  double relTol = 1e-3;  // at least minRelTol
  // Absolute tolerance of every state; nullopt: 'auto', per state, starting small and growing to
  // relTol x the largest magnitude the state has reached.
  std::optional<double> absTol;
  // Largest step (s); nullopt: 'auto', (stop - start) / 50. Never past a discrete hit or an output
  // instant in any case.
  std::optional<double> maxStep;
  double fixedStep = 1e-4;  // step of the fixed method (s)
  // Zero crossings of one signal in a row, each within ten event tolerances (about 2500 units of
  // the last place of t) of the last, before the signal counts as chattering. With
  // chatterStepOver its events are then stepped over, up to the next stop instant (discrete hit,
  // output instant), twice as many stop instants each time it chatters again soon after (up to
  // 256), with a warning the first time; without it the run stops with an error naming the
  // signal. Stepping over is the default: crossings that pile up at one instant are a switch
  // resting on its switching point (a valve whose sign the block holds between major steps flips
  // at every located event and the next step crosses back, each time sooner), which no event
  // location can go past, and which a method meets or misses by where its steps fall. The block
  // still sees the signal's switch at its own sample hits.
  int chatterLimit = 1000;
  bool chatterStepOver = true;
  // The first stage of a step after a reset is f at the major step's time and states, which the
  // major step has just computed (after its update): a method that starts from it takes those
  // rates instead of evaluating the block once more. false evaluates anew (for checks: the results
  // are the same).
  bool reuseMajorStepRates = true;
};

struct SimulationSettings {
  double startTime = 0.0;
  double stopTime = 10.0;
  // Output instants: startTime, every multiple of outputInterval in between, and stopTime. Each is
  // a major step. Stop instants (output instants, discrete hits, the stop time) within the time
  // tolerance of each other (256 units of the last place of t, where rounding puts k x interval
  // and j x period apart) are one: the stop time if it is among them, else the discrete hit, whose
  // time the row then has. 0: every major step is an output instant.
  double outputInterval = 0.002;
  SolverSettings solver;
  // Names of the block's continuous states for messages; a state without a name is "state <i>".
  std::vector<std::string> blockStateNames;
  // Names of the block's output elements, port after port, for messages.
  std::vector<std::string> blockOutputNames;
};

// What drives the block from outside: its inputs, and extra continuous states integrated with the
// block's (for instance a load inertia on a motor shaft driven by a block output). The engine
// integrates the vector [block states..., environment states...].
class Environment {
 public:
  virtual ~Environment() = default;
  virtual int numStates() const { return 0; }
  virtual std::vector<std::string> stateNames() const { return {}; }
  virtual void initialStates(double* /*x*/) const {}
  // Writes the block.inputWidth(port) values of input `port` at time t, given the environment's
  // states x. Called at every evaluation for continuous ports; for ports of a discrete or
  // fixed-in-minor-step sample time only at the major steps where that rate hits (the block sees
  // the held value in between).
  virtual void input(int port, double t, const double* x, double* u) const = 0;
  // Rates of the environment's states at time t, with the block's outputs already computed for the
  // same time and states.
  virtual void derivatives(double /*t*/, const double* /*x*/, HostedBlock& /*block*/,
                           double* /*dx*/) const {}
};

// Receives the results of a run.
class Observer {
 public:
  virtual ~Observer() = default;
  // One row per output instant: at a major step, after the block's outputs (states clamped as the
  // block left them, outputs and inputs at t), before its update.
  virtual void sample(double t, HostedBlock& block, const double* envStates) = 0;
  // At every major step, output instant or not, after the block's outputs and update and the
  // rates the next step starts from: for what is integrated over the steps themselves.
  virtual void majorStep(double /*t*/, HostedBlock& /*block*/, const double* /*envStates*/) {}
  // Warnings of the engine itself (for instance a chattering signal stepped over). Warnings of the
  // modules go through travon::setWarningSink.
  virtual void warning(const std::string& /*text*/) {}
  // Called after each sample; the observer decides how often to show it.
  virtual void progress(double /*t*/, double /*stopTime*/) {}
  // Asked after every major step: true ends the run there, as if it were the stop time (rows that
  // can no longer be stored, a user who interrupts the run).
  virtual bool stopRequested() const { return false; }
};

struct RunStats {
  double endTime = 0.0;    // time of the last major step
  long steps = 0;          // accepted integrator steps
  long rhsEvals = 0;       // right-hand side evaluations (block outputs + derivatives), all uses
  long zcEvals = 0;        // evaluations of the zero-crossing signals (block outputs + signals)
  long zeroCrossings = 0;  // located events (one per major step an event caused)
  long resets = 0;         // integrator resets after the initial start
};

// Whether a zero-crossing signal crossed between two evaluations: from < 0 to >= 0 or from > 0 to
// <= 0. A signal that starts at exactly 0 has not crossed; NaN and infinite values never cross.
inline bool signalCrosses(double before, double after) {
  if (!std::isfinite(before) || !std::isfinite(after)) return false;
  return (before < 0.0 && after >= 0.0) || (before > 0.0 && after <= 0.0);
}

// The time tolerance of a run over `span` seconds at time t: event location resolves an instant
// to it (256 units of the last place of t, at least that of a millionth of the span), and stop
// instants within it of each other are one instant. A host of the block's steps outside the engine
// (an FMU for model exchange) merges its instants by the same tolerance.
inline double eventTolerance(double t, double span) {
  return 256.0 * std::numeric_limits<double>::epsilon() * std::max(std::fabs(t), 1e-6 * span);
}

// A run that failed: a block error (its "<module> (<method>): <text>"), a non-finite state,
// derivative or output (naming it and the time), a chattering zero crossing (naming the signal
// index), a pace at which the run would never reach its stop time (naming the setting that holds
// the steps down), or an integrator failure. stats() hold the run up to the failure; rows up to endTime were
// delivered to the observer.
class SimulationError : public std::runtime_error {
 public:
  SimulationError(const std::string& message, RunStats stats)
      : std::runtime_error(message), stats_(stats) {}
  const RunStats& stats() const { return stats_; }

 private:
  RunStats stats_;
};

// Runs start, initial conditions, the loop of major steps to settings.stopTime, and terminate,
// which is always called once start has been tried (also after an error). Throws
// std::invalid_argument for settings that cannot run (before the block is started; among them a
// largest step, fixed step or output interval below 1e-12 of the stop time, which double
// precision cannot resolve), and SimulationError for a failure during the run (also for a block
// sample time below that bound).
RunStats simulate(HostedBlock& block, Environment& env, Observer& obs,
                  const SimulationSettings& settings);

}  // namespace travon::engine
