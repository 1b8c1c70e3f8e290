// The transmission for model exchange: the block and the scenario's environment (inputs, load)
// hosted without the engine, the importer integrating the states. The host's major step maps to
// FMI's event mode, its minor steps to continuous-time mode:
//
// - states: the block's twelve continuous states, then the environment's (the load's shaft speed,
//   rad/s, with a load on the motor shaft);
// - event indicators: the block's zero-crossing signals;
// - time events: the host's stop instants: the block's sample hits, the scenario's output
//   instants and the stop time (instants within the time tolerance of each other one instant, as
//   the engine merges them), each a major step in `travon run`;
// - event mode: the first event update of an event instant is the host's major step there (the
//   hits at that instant, the held input ports read where they hit, outputs, the states the block
//   changed read back, its update); the outputs then are the row `travon run` takes at that
//   instant. A major step is one event iteration: the update never asks for another. Inputs set
//   after the event update act from just after the instant, as an input jump just after a major
//   step does in `travon run`.
// - continuous-time mode: the block's outputs, derivatives and zero-crossing signals at the
//   importer's time and states with every discrete decision held, as at the engine's minor steps.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "travon/hosted_block.h"
#include "travon/results.h"
#include "travon/scenario.h"
#include "travon/scenario_environment.h"

namespace travon::fmu {

class ModelExchange {
 public:
  // Loads and starts the block of the scenario (which must outlive this, its input signals read
  // as they are then), its initial conditions set; the first event update makes the major step at
  // time 0. Throws a BlockError or a LoadError.
  explicit ModelExchange(const scenario::Scenario& scenario);
  ~ModelExchange();
  ModelExchange(const ModelExchange&) = delete;
  ModelExchange& operator=(const ModelExchange&) = delete;

  int numStates() const { return n_; }
  int numIndicators() const { return nz_; }

  void setTime(double t);
  double time() const { return t_; }
  void setStates(const double* x);
  void states(double* x) const;
  // After an input changed.
  void inputsChanged() { evaluated_ = false; }

  // Continuous-time mode, at the time and states set.
  void derivatives(double* dx);
  void indicators(double* g);

  // The event update at the current time: the major step there. Returns whether it changed a
  // continuous state; throws a std::runtime_error for a non-finite output or state (naming it).
  bool majorStep();
  // The next time event after the last major step (the stop time at most).
  double nextEventTime() const;

  // The row of the run's columns (and the flows after them) at the current time and states: the
  // major step's in event mode right after its update, else the minor step's.
  const std::vector<double>& row();

 private:
  struct Rates;
  void minorEvaluation();

  const scenario::Scenario& scenario_;
  scenario::ScenarioEnvironment environment_;
  std::unique_ptr<HostedBlock> block_;
  std::unique_ptr<scenario::ResultRows> rows_;
  std::unique_ptr<Rates> rates_;
  int nb_ = 0, n_ = 0, nz_ = 0;
  double t_ = 0.0;
  std::vector<double> y_, dy_, g_, row_;
  bool evaluated_ = false;  // dy_, g_ and row_ are the minor step's at t_ and y_
  bool rowOfMajorStep_ = false;
  bool hitsSet_ = true;  // the block holds hit flags of a major step
};

}  // namespace travon::fmu
