// The transmission for model exchange: the host's major and minor steps without the engine's loop.
#include "model_exchange.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "travon/engine.h"
#include "travon/fmu_model.h"
#include "travon/scenario_run.h"
#include "travon/stop_instants.h"
#include "travon/simstruct.h"
#include "travon/user_text.h"

namespace travon::fmu {

// The block's discrete rates, its ports' timing and the output instants: which tasks hit at a
// major step and when the next stop instant is, as the engine works them out.
struct ModelExchange::Rates {
  using Rate = engine::Rate;
  enum class Timing { Continuous, MajorOnly, Discrete };

  std::vector<Rate> rates;
  std::vector<int> taskRate;  // per task: its rate, or -1 (hits at every major step)
  std::vector<Timing> portTiming;
  std::vector<int> portRate;
  std::vector<bool> rateHit, taskHits, noHits;
  double stopTime = 0.0, span = 0.0, outputInterval = 0.0;
  double lastMerged = 0.0;  // the latest instant merged into the last major step

  int rateOf(double period, double offset) {
    for (std::size_t r = 0; r < rates.size(); ++r)
      if (rates[r].period == period && rates[r].offset == offset) return static_cast<int>(r);
    rates.push_back(Rate{period, offset});
    return static_cast<int>(rates.size()) - 1;
  }
  double tolerance(double t) const { return engine::eventTolerance(t, span); }
  // The next stop instant after t and the latest instant merged into it, as the engine's.
  engine::Stop nextStop(double t) const {
    if (!(outputInterval > 0.0)) return engine::nextStop(rates, nullptr, stopTime, span, t);
    Rate output{outputInterval, 0.0};
    output.startAt(0.0);
    return engine::nextStop(rates, &output, stopTime, span, t);
  }
  // The hits of a major step at t: the rates whose instants lie within the time tolerance of it.
  void hitsAt(double t) {
    const double last = t + tolerance(t);
    for (std::size_t r = 0; r < rates.size(); ++r) rateHit[r] = rates[r].hitBy(last);
    for (std::size_t j = 0; j < taskHits.size(); ++j)
      taskHits[j] = taskRate[j] < 0 || rateHit[static_cast<std::size_t>(taskRate[j])];
    lastMerged = last;
  }
};

ModelExchange::ModelExchange(const scenario::Scenario& scenario)
    : scenario_(scenario), environment_(scenario), rates_(std::make_unique<Rates>()) {
  block_ = std::make_unique<HostedBlock>(scenario.module, scenario::blockParameters(scenario));
  rows_ = std::make_unique<scenario::ResultRows>(scenario, environment_);
  HostedBlock& block = *block_;
  block.modelInfo().solverMode = SOLVER_MODE_VARIABLE_STEP;
  block.setTime(0.0);
  block.setMajorStep(true);
  block.start();
  block.initializeConditions();

  nb_ = block.numContStates();
  n_ = nb_ + environment_.numStates();
  nz_ = block.hasZeroCrossings() ? block.numZeroCrossings() : 0;
  Rates& r = *rates_;
  const auto& tasks = block.tasks();
  r.taskRate.assign(tasks.size(), -1);
  for (std::size_t j = 0; j < tasks.size(); ++j)
    if (tasks[j].discrete()) r.taskRate[j] = r.rateOf(tasks[j].period, tasks[j].offset);
  const SimStruct* S = block.simstruct();
  for (int p = 0; p < block.numInputPorts(); ++p) {
    const double period = S->inputPorts[p].sampleTime;
    const double offset = S->inputPorts[p].offsetTime;
    if (period > 0.0) {
      r.portTiming.push_back(Rates::Timing::Discrete);
      r.portRate.push_back(r.rateOf(period, offset));
    } else {
      r.portTiming.push_back(period == 0.0 && offset == FIXED_IN_MINOR_STEP_OFFSET
                                 ? Rates::Timing::MajorOnly
                                 : Rates::Timing::Continuous);
      r.portRate.push_back(-1);
    }
  }
  for (Rates::Rate& rate : r.rates) rate.startAt(0.0);
  r.rateHit.assign(r.rates.size(), false);
  r.taskHits.assign(tasks.size(), false);
  r.noHits.assign(tasks.size(), false);
  r.stopTime = scenario.stopTime;
  r.span = scenario.stopTime;
  r.outputInterval = scenario.outputInterval;

  y_.assign(static_cast<std::size_t>(n_), 0.0);
  dy_.assign(static_cast<std::size_t>(n_), 0.0);
  g_.assign(static_cast<std::size_t>(nz_), 0.0);
  std::copy(block.contStates(), block.contStates() + nb_, y_.begin());
  if (n_ > nb_) environment_.initialStates(y_.data() + nb_);
}

ModelExchange::~ModelExchange() {
  try {
    block_->terminate();
  } catch (...) {
    // an error of the block's terminate has no caller to go to here
  }
}

void ModelExchange::setTime(double t) {
  if (t != t_) evaluated_ = rowOfMajorStep_ = false;
  t_ = t;
}

void ModelExchange::setStates(const double* x) {
  if (!std::equal(x, x + n_, y_.begin())) evaluated_ = rowOfMajorStep_ = false;
  std::copy(x, x + n_, y_.begin());
}

void ModelExchange::states(double* x) const { std::copy(y_.begin(), y_.end(), x); }

// The block at the importer's time and states with the hits cleared and every held input held:
// its outputs, derivatives (zero where disabled, the environment's after them) and signals.
void ModelExchange::minorEvaluation() {
  if (evaluated_) return;
  HostedBlock& block = *block_;
  block.setTime(t_);
  block.setMajorStep(false);
  if (hitsSet_) {
    block.setHits(rates_->noHits);
    hitsSet_ = false;
  }
  std::copy(y_.begin(), y_.begin() + nb_, block.contStates());
  for (int p = 0; p < static_cast<int>(rates_->portTiming.size()); ++p)
    if (rates_->portTiming[static_cast<std::size_t>(p)] == Rates::Timing::Continuous)
      environment_.input(p, t_, y_.data() + nb_, block.input(p));
  block.outputs(0);
  block.derivatives();
  const double* dx = block.stateDerivatives();
  const unsigned char* disabled = block.contStateDisabled();
  for (int i = 0; i < nb_; ++i) dy_[static_cast<std::size_t>(i)] = disabled[i] != 0 ? 0.0 : dx[i];
  if (n_ > nb_) environment_.derivatives(t_, y_.data() + nb_, block, dy_.data() + nb_);
  if (nz_ > 0) {
    block.zeroCrossings();
    std::copy(block.zcSignals(), block.zcSignals() + nz_, g_.begin());
  }
  row_ = rows_->fill(t_, block, y_.data() + nb_);
  appendFlows(block, row_);
  evaluated_ = true;
  rowOfMajorStep_ = false;
}

void ModelExchange::derivatives(double* dx) {
  minorEvaluation();
  std::copy(dy_.begin(), dy_.end(), dx);
}

void ModelExchange::indicators(double* g) {
  minorEvaluation();
  std::copy(g_.begin(), g_.end(), g);
}

bool ModelExchange::majorStep() {
  HostedBlock& block = *block_;
  Rates& r = *rates_;
  r.hitsAt(t_);
  block.setTime(t_);
  block.setMajorStep(true);
  block.setHits(r.taskHits);
  hitsSet_ = true;
  std::copy(y_.begin(), y_.begin() + nb_, block.contStates());
  for (int p = 0; p < static_cast<int>(r.portTiming.size()); ++p) {
    const auto port = static_cast<std::size_t>(p);
    const bool take = r.portTiming[port] != Rates::Timing::Discrete ||
                      r.rateHit[static_cast<std::size_t>(r.portRate[port])];
    if (take) environment_.input(p, t_, y_.data() + nb_, block.input(p));
  }
  block.outputs(0);
  const auto readBack = [&] {
    bool changed = false;
    const double* x = block.contStates();
    for (int i = 0; i < nb_; ++i) {
      auto& y = y_[static_cast<std::size_t>(i)];
      const bool differs = x[i] != y && !(std::isnan(x[i]) && std::isnan(y));
      if (differs) y = x[i];
      changed = changed || differs;
    }
    return changed;
  };
  bool changed = readBack();
  for (int i = 0; i < n_; ++i) {
    if (!std::isfinite(y_[static_cast<std::size_t>(i)]))
      throw std::runtime_error("state " + std::to_string(i) + " is not finite at t = " +
                               input::numberText(t_) + " s");
  }
  std::size_t k = 0;
  for (int p = 0; p < block.numOutputPorts(); ++p) {
    const double* out = block.output(p);
    for (int e = 0; e < block.outputWidth(p); ++e, ++k) {
      if (std::isfinite(out[e])) continue;
      const auto& names = scenario::blockOutputs(scenario_.kind);
      throw std::runtime_error("Output " + std::to_string(k) +
                               (k < names.size() ? " (" + names[k].name + ")" : std::string()) +
                               " is not finite at t = " + input::numberText(t_) + " s");
    }
  }
  row_ = rows_->fill(t_, block, y_.data() + nb_);
  appendFlows(block, row_);
  if (block.hasUpdate()) {
    block.update(0);
    changed = readBack() || changed;
  }
  rowOfMajorStep_ = true;
  evaluated_ = false;
  return changed;
}

double ModelExchange::nextEventTime() const { return rates_->nextStop(rates_->lastMerged).time; }

const std::vector<double>& ModelExchange::row() {
  if (!rowOfMajorStep_) minorEvaluation();
  return row_;
}

}  // namespace travon::fmu
