// The loop of major steps around a hosted block.
//
// At a major step the block sees the inputs (held ports only at their hits), the hit flags, runs its
// outputs and its update; between major steps the integrator evaluates the block at minor steps
// with every discrete decision held. Events are located on the integrator's dense output from the
// zero-crossing signals baselined after the update.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "integrator.h"
#include "travon/engine.h"
#include "travon/stop_instants.h"

namespace travon::engine {

namespace {

constexpr double kEps = std::numeric_limits<double>::epsilon();
constexpr double kMaxFinite = std::numeric_limits<double>::max();
// Crossings of one signal follow each other "in a row" when they are closer than this many event
// tolerances, or than this fraction of the run's shortest time scale (the largest step, the
// fastest discrete rate), whichever is longer. The second bound catches a signal that chatters
// with crossings a little further apart than the event tolerance: it would otherwise crawl through
// the run one crossing at a time for ever.
constexpr double kChatterWindow = 10.0;
constexpr double kChatterScaleFraction = 1e-6;
// Tries of one step with a smaller largest step after non-finite rates at its trial points.
constexpr int kRetryLimit = 20;
// A signal that chatters again within this many times its last stepped-over span is still
// chattering.
constexpr double kChatterMemory = 16.0;
// Most stop instants a chattering signal is stepped over for at once.
constexpr int kMaxStepOverStops = 256;
// Steps in a row that do not move time on before the run stops.
constexpr int kStallLimit = 10;
// The 'auto' absolute tolerance never falls below this fraction of relTol.
constexpr double kAbsTolFloor = 1e-6;
// Steps, sample times and output intervals shorter than this fraction of the run's largest time
// are refused: double precision cannot resolve them over the run, so it would never finish.
constexpr double kResolvableFraction = 1e-12;
// The pace of a run is measured over this many steps; a run that at its pace would take more than
// kMaxProjectedSteps to reach the stop time is stopped, naming what holds its steps down.
constexpr long kPaceWindow = 100000;
constexpr double kMaxProjectedSteps = 1e9;

// Two doubles in one vector register.
using Pair = double __attribute__((vector_size(2 * sizeof(double))));

Pair loadPair(const double* p) {
  Pair v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

double resolution(const SimulationSettings& s) {
  return kResolvableFraction * std::max(std::fabs(s.startTime), std::fabs(s.stopTime));
}

void requireResolvable(double value, const SimulationSettings& s, const std::string& what) {
  if (value > 0.0 && value < resolution(s))
    throw std::invalid_argument(what + " of " + formatTime(value) +
                                " s is shorter than double precision resolves over this run (" +
                                formatTime(resolution(s)) + " s): the run could never finish");
}

void validate(const SimulationSettings& s) {
  auto require = [](bool ok, const char* text) {
    if (!ok) throw std::invalid_argument(text);
  };
  require(std::isfinite(s.startTime) && std::isfinite(s.stopTime), "start and stop time must be finite");
  require(s.stopTime >= s.startTime, "the stop time must not lie before the start time");
  require(std::isfinite(s.outputInterval) && s.outputInterval >= 0.0,
          "the output interval must be 0 or positive");
  require(std::isfinite(s.solver.relTol) && s.solver.relTol > 0.0,
          "the relative tolerance must be positive");
  if (s.solver.relTol < minRelTol)
    throw std::invalid_argument("the relative tolerance (rel_tol) of " + formatTime(s.solver.relTol) +
                                " is below " + formatTime(minRelTol) +
                                ", where the rounding of each step alone errs by more");
  require(!s.solver.absTol || (std::isfinite(*s.solver.absTol) && *s.solver.absTol > 0.0),
          "the absolute tolerance must be positive");
  require(!s.solver.maxStep || (std::isfinite(*s.solver.maxStep) && *s.solver.maxStep > 0.0),
          "the maximum step must be positive");
  require(std::isfinite(s.solver.fixedStep) && s.solver.fixedStep > 0.0,
          "the fixed step must be positive");
  require(s.solver.chatterLimit >= 1, "the chattering limit must be at least 1");
  if (s.solver.maxStep) requireResolvable(*s.solver.maxStep, s, "the largest step (max_step)");
  if (s.solver.method == Method::Fixed) requireResolvable(s.solver.fixedStep, s, "the fixed step (step)");
  requireResolvable(s.outputInterval, s, "the output interval (output_interval)");
}

enum class PortTiming { Continuous, MajorOnly, Discrete };

class Run final : public RightHandSide {
 public:
  Run(HostedBlock& block, Environment& env, Observer& obs, const SimulationSettings& settings)
      : block_(block), env_(env), obs_(obs), set_(settings) {}

  RunStats execute() {
    block_.modelInfo().solverMode =
        set_.solver.method == Method::Fixed ? SOLVER_MODE_FIXED_STEP : SOLVER_MODE_VARIABLE_STEP;
    try {
      try {
        block_.setTime(set_.startTime);
        block_.setMajorStep(true);
        block_.start();
        block_.initializeConditions();
        prepare();
        loop();
      } catch (const IntegratorFailure& e) {
        // A failure of the right-hand side is reported as itself, not as the integrator's.
        if (pending_) std::rethrow_exception(pending_);
        if (trial_) std::rethrow_exception(trial_);
        throw SimulationError("The " + std::string(methodName(set_.solver.method)) +
                                  " integrator failed after t = " + formatTime(stats_.endTime) +
                                  " s: " + e.what(),
                              stats_);
      }
    } catch (const BlockError& e) {
      failed(e.what());
    } catch (const SimulationError& e) {
      failed(e.what());
    } catch (...) {
      terminateQuietly();
      throw;
    }
    try {
      block_.terminate();
    } catch (const BlockError& e) {
      throw SimulationError(e.what(), stats_);
    }
    return stats_;
  }

  // Minor-step right-hand side: called by the integrator.
  int evaluate(double t, const double* y, double* dy) override {
    try {
      ++stats_.rhsEvals;
      minorStep(t, y);
      block_.outputs(0);
      return rates(t, y, dy);
    } catch (...) {
      pending_ = std::current_exception();
      return kRatesFailed;
    }
  }

  // At the end of a step the zero-crossing signals come from the same outputs: event location
  // looks at them there next.
  int evaluateAtStepEnd(double t, const double* y, double* dy) override {
    if (nz_ == 0) return evaluate(t, y, dy);
    try {
      ++stats_.rhsEvals;
      ++stats_.zcEvals;
      minorStep(t, y);
      block_.outputs(0);
      block_.zeroCrossings();
      std::copy(block_.zcSignals(), block_.zcSignals() + nz_, gB_.begin());
      const int flag = rates(t, y, dy);
      if (flag == kRatesComputed) endSignalsAt_ = t;
      return flag;
    } catch (...) {
      pending_ = std::current_exception();
      return kRatesFailed;
    }
  }

 private:
  [[noreturn]] void failed(const std::string& message) {
    terminateQuietly();
    throw SimulationError(message, stats_);
  }
  // After an error the first error is the one reported; terminate still runs.
  void terminateQuietly() {
    try {
      block_.terminate();
    } catch (const BlockError&) {
    }
  }

  // The rates from the block's outputs just computed. A non-finite rate at a trial point asks the
  // integrator for a smaller step; if it cannot get past, the run stops naming the state.
  int rates(double t, const double* y, double* dy) {
    blockDerivatives(t, y, dy);
    if (const int i = firstNonFinite(dy); i >= 0) {
      trial_ = std::make_exception_ptr(nonFinite(true, i, t));
      return kRatesNotFinite;
    }
    return kRatesComputed;
  }

  // The rates the last major step computed, after its update, for the state it left: the first
  // stage of the step from there.
  const double* majorStepRates() const {
    return set_.solver.reuseMajorStepRates ? dy_.data() : nullptr;
  }

  // Sizes, port timing, rates, tolerances, work vectors.
  void prepare() {
    nb_ = block_.numContStates();
    ne_ = env_.numStates();
    n_ = nb_ + ne_;
    nz_ = block_.hasZeroCrossings() ? block_.numZeroCrossings() : 0;
    envNames_ = env_.stateNames();

    const auto& tasks = block_.tasks();
    taskRate_.assign(tasks.size(), -1);
    for (std::size_t j = 0; j < tasks.size(); ++j)
      if (tasks[j].discrete()) taskRate_[j] = rateOf(tasks[j].period, tasks[j].offset);
    const SimStruct* S = block_.simstruct();
    for (int p = 0; p < block_.numInputPorts(); ++p) {
      const double period = S->inputPorts[p].sampleTime;
      const double offset = S->inputPorts[p].offsetTime;
      if (period > 0.0) {
        portTiming_.push_back(PortTiming::Discrete);
        portRate_.push_back(rateOf(period, offset));
      } else {
        portTiming_.push_back(period == 0.0 && offset == FIXED_IN_MINOR_STEP_OFFSET
                                  ? PortTiming::MajorOnly
                                  : PortTiming::Continuous);
        portRate_.push_back(-1);
      }
      if (portTiming_.back() == PortTiming::Continuous) continuousPorts_.push_back(p);
    }
    for (int p = 0; p < block_.numOutputPorts(); ++p) outputWidths_.push_back(block_.outputWidth(p));
    for (const Rate& r : rates_) {
      try {
        requireResolvable(r.period, set_, "the block's sample time");
      } catch (const std::invalid_argument& e) {
        throw SimulationError(e.what(), stats_);
      }
    }
    for (Rate& r : rates_) r.startAt(set_.startTime);
    paceTime_ = set_.startTime;
    rateHit_.assign(rates_.size(), false);
    taskHits_.assign(tasks.size(), false);
    noHits_.assign(tasks.size(), false);
    if (set_.outputInterval > 0.0) {
      output_ = Rate{set_.outputInterval, 0.0};
      output_.startAt(set_.startTime);
    }

    span_ = set_.stopTime - set_.startTime;
    maxStep_ = set_.solver.maxStep ? *set_.solver.maxStep : (span_ > 0.0 ? span_ / 50.0 : 1.0);
    double shortest = maxStep_;
    for (const Rate& r : rates_) shortest = std::min(shortest, r.period);
    chatterSpacing_ = kChatterScaleFraction * shortest;

    y_.assign(n_, 0.0);
    dy_.assign(n_, 0.0);
    yEnd_.assign(n_, 0.0);
    yMid_.assign(n_, 0.0);
    absTol_.assign(n_, 0.0);
    peak_.assign(n_, 0.0);
    g0_.assign(nz_, 0.0);
    gA_.assign(nz_, 0.0);
    gB_.assign(nz_, 0.0);
    gM_.assign(nz_, 0.0);
    lastCrossing_.assign(nz_, -std::numeric_limits<double>::infinity());
    run_.assign(nz_, 0);
    suppressedUntil_.assign(nz_, -std::numeric_limits<double>::infinity());
    stepOverSpan_.assign(nz_, 0.0);
    stepOverStops_.assign(nz_, 0);

    std::copy(block_.contStates(), block_.contStates() + nb_, y_.begin());
    if (ne_ > 0) env_.initialStates(y_.data() + nb_);
    for (int i = 0; i < n_; ++i) peak_[i] = std::fabs(y_[i]);
    computeAbsTol();
  }

  int rateOf(double period, double offset) {
    for (std::size_t r = 0; r < rates_.size(); ++r)
      if (rates_[r].period == period && rates_[r].offset == offset) return static_cast<int>(r);
    rates_.push_back(Rate{period, offset});
    return static_cast<int>(rates_.size()) - 1;
  }

  void loop() {
    double t = set_.startTime;
    // The latest instant merged into the major step at t: the start time is a stop instant too.
    double merged = t + eventTolerance(t);
    bool eventHandled = false;
    for (bool first = true;; first = false) {
      const bool anyHit = hitsAt(merged);
      const bool changed = majorStep(t, merged);
      const bool resetRequested = block_.takeSolverResetRequest();
      if (t >= set_.stopTime || block_.modelInfo().stopRequested != 0 || obs_.stopRequested())
        break;
      if (nz_ > 0) {
        block_.zeroCrossings();
        std::copy(block_.zcSignals(), block_.zcSignals() + nz_, g0_.begin());
      }
      growAbsTol();
      if (first) {
        integrator_ = makeIntegrator(
            IntegratorSetup{set_.solver.method, n_, set_.solver.relTol, maxStep_,
                            set_.solver.fixedStep, t, y_.data(), majorStepRates(),
                            absTol_.data()},
            *this);
      } else if (n_ == 0) {
        // nothing to integrate: time only follows the steps
        integrator_->reset(t, y_.data(), nullptr);
      } else if (resetRequested || changed || anyHit || eventHandled) {
        integrator_->reset(t, y_.data(), majorStepRates());
        ++stats_.resets;
      }
      const Stop stop = nextStop(merged);
      const double tStop = stop.time;
      const double tPrev = t;
      endSignalsAt_ = std::numeric_limits<double>::quiet_NaN();
      t = stepFrom(tPrev, tStop);
      if (std::fabs(t - tStop) <= 4.0 * kEps * std::fabs(tStop)) t = tStop;
      ++stats_.steps;
      guardProgress(tPrev, t);
      guardPace(t);
      eventHandled = locateEvent(tPrev, t, tStop);
      merged = t == tStop ? stop.last : t;
    }
  }

  // One step. A step whose trial points gave non-finite rates is tried again from the last major
  // step with a smaller largest step (the explicit methods do not shorten it themselves).
  double stepFrom(double tPrev, double tStop) {
    for (int retry = 0;; ++retry) {
      try {
        const double t = integrator_->step(tStop, y_.data());
        if (retry > 0) integrator_->retryWith(0.0);
        return t;
      } catch (const IntegratorFailure&) {
        if (pending_ || !trial_ || retry == kRetryLimit) throw;
        const double h = std::min(std::fabs(integrator_->currentStep()), tStop - tPrev);
        integrator_->retryWith(0.25 * h);
        integrator_->reset(tPrev, y_.data(), nullptr);
        ++stats_.resets;
      }
    }
  }

  // Steps too small to move time on would repeat for ever: after a few the run stops, with the
  // non-finite rate that drove the step size down when there was one.
  void guardProgress(double tPrev, double t) {
    if (t > tPrev) {
      stalled_ = 0;
      trial_ = nullptr;
      return;
    }
    if (++stalled_ < kStallLimit) return;
    if (trial_) std::rethrow_exception(trial_);
    throw SimulationError("The " + std::string(methodName(set_.solver.method)) +
                              " integrator cannot advance past t = " + formatTime(tPrev) + " s",
                          stats_);
  }

  // A run whose steps are so short that it would take more than kMaxProjectedSteps to reach the
  // stop time is stopped, with the setting that holds the steps down where one does.
  void guardPace(double t) {
    const long steps = stats_.steps - paceSteps_;
    if (steps < kPaceWindow) return;
    const double advanced = t - paceTime_;
    paceSteps_ = stats_.steps;
    paceTime_ = t;
    if (advanced * kMaxProjectedSteps >= static_cast<double>(steps) * span_) return;
    const double perSecond = static_cast<double>(steps) / advanced;
    char pace[160];
    std::snprintf(pace, sizeof pace,
                  "The run takes %.3g steps per simulated second (%ld steps up to t = %s s): it "
                  "would take about %.3g steps to reach the stop time. ",
                  perSecond, steps, formatTime(t).c_str(), perSecond * span_);
    throw SimulationError(pace + paceCause(advanced / static_cast<double>(steps)), stats_);
  }

  // The setting within twice the mean step h, or else the integrator's own step size.
  std::string paceCause(double h) const {
    const double near = 2.0 * h;
    if (set_.solver.method == Method::Fixed && set_.solver.fixedStep <= near)
      return "Raise the fixed step (step = " + formatTime(set_.solver.fixedStep) + " s).";
    if (set_.outputInterval > 0.0 && set_.outputInterval <= near)
      return "Raise the output interval (output_interval = " + formatTime(set_.outputInterval) + " s).";
    for (const Rate& r : rates_)
      if (r.period <= near) return "Raise the block's sample time (" + formatTime(r.period) + " s).";
    if (maxStep_ <= near) return "Raise the largest step (max_step = " + formatTime(maxStep_) + " s).";
    return "The integrator's own steps are this short: loosen rel_tol or abs_tol, or choose another "
           "method.";
  }

  // The first stop instant after t (stop_instants.h).
  Stop nextStop(double t) const {
    return engine::nextStop(rates_, set_.outputInterval > 0.0 ? &output_ : nullptr, set_.stopTime, span_, t);
  }

  // Hit flags of the major step whose stop instant reaches to `last`: continuous and
  // fixed-in-minor-step tasks always, discrete rates whose instant was merged into it.
  bool hitsAt(double last) {
    bool any = false;
    for (std::size_t r = 0; r < rates_.size(); ++r) {
      rateHit_[r] = rates_[r].hitBy(last);
      any = any || rateHit_[r];
    }
    for (std::size_t j = 0; j < taskHits_.size(); ++j)
      taskHits_[j] = taskRate_[j] < 0 || rateHit_[taskRate_[j]];
    return any;
  }

  bool outputInstant(double t, double last) {
    if (set_.outputInterval <= 0.0) return true;
    const bool onGrid = output_.hitBy(last);
    return onGrid || t == set_.startTime || t == set_.stopTime;
  }

  // One major step at t (its stop instant reaching to `last`) with the states y_: returns whether
  // the block changed a state.
  bool majorStep(double t, double last) {
    block_.setTime(t);
    block_.setMajorStep(true);
    block_.setHits(taskHits_);
    hitsSet_ = true;
    std::copy(y_.begin(), y_.begin() + nb_, block_.contStates());
    for (int p = 0; p < static_cast<int>(portTiming_.size()); ++p) {
      const bool take = portTiming_[p] != PortTiming::Discrete || rateHit_[portRate_[p]];
      if (take) env_.input(p, t, y_.data() + nb_, block_.input(p));
    }
    block_.outputs(0);
    bool changed = readBackStates();
    if (const int i = firstNonFinite(y_.data()); i >= 0) throw nonFinite(false, i, t);
    guardOutputs(t);
    stats_.endTime = t;
    if (outputInstant(t, last)) {
      obs_.sample(t, block_, y_.data() + nb_);
      obs_.progress(t, set_.stopTime);
    }
    if (block_.hasUpdate()) {
      block_.update(0);
      changed = readBackStates() || changed;
    }
    blockDerivatives(t, y_.data(), dy_.data());
    if (const int i = firstNonFinite(dy_.data()); i >= 0) throw nonFinite(true, i, t);
    for (int i = 0; i < n_; ++i) peak_[i] = std::max(peak_[i], std::fabs(y_[i]));
    obs_.majorStep(t, block_, y_.data() + nb_);
    return changed;
  }

  bool readBackStates() {
    bool changed = false;
    const double* x = block_.contStates();
    for (int i = 0; i < nb_; ++i) {
      const bool bothNaN = std::isnan(x[i]) && std::isnan(y_[i]);
      const bool differs = x[i] != y_[i] && !bothNaN;
      y_[i] = differs ? x[i] : y_[i];
      changed |= differs;
    }
    return changed;
  }

  // Time, states and continuous inputs of a minor step. The hit flags are cleared once after each
  // major step: they stay clear until the next one.
  void minorStep(double t, const double* y) {
    block_.setTime(t);
    block_.setMajorStep(false);
    if (hitsSet_) {
      block_.setHits(noHits_);
      hitsSet_ = false;
    }
    std::copy(y, y + nb_, block_.contStates());
    for (int p : continuousPorts_) env_.input(p, t, y + nb_, block_.input(p));
  }

  // Rates of the block's states (zero where disabled) and of the environment's, from the block's
  // latest outputs.
  void blockDerivatives(double t, const double* y, double* dy) {
    block_.derivatives();
    const double* dx = block_.stateDerivatives();
    const unsigned char* disabled = block_.contStateDisabled();
    for (int i = 0; i < nb_; ++i) dy[i] = disabled[i] != 0 ? 0.0 : dx[i];
    if (ne_ > 0) env_.derivatives(t, y + nb_, block_, dy + nb_);
  }

  void signalsAt(double t, const double* y, double* g) {
    ++stats_.zcEvals;
    minorStep(t, y);
    block_.outputs(0);
    block_.zeroCrossings();
    std::copy(block_.zcSignals(), block_.zcSignals() + nz_, g);
  }

  // Looked at for every signal at every step end and probe, so in two passes: a change of sign by
  // the comparisons alone, two signals at a time in vector registers and without a branch per
  // signal (NaN fails every comparison); only where that finds one, the exact test, which also
  // leaves out infinite values and signals stepped over.
  bool anyCrossing(const std::vector<double>& before, const std::vector<double>& after,
                   double t) const {
    const double* g0 = before.data();
    const double* g1 = after.data();
    const Pair zero = {0.0, 0.0};
    bool candidate = false;
    int i = 0;
    // A pair is tested on its own (no flag carried from one pair to the next, which would chain
    // every pair's latency onto the next).
    for (; i + 2 <= nz_ && !candidate; i += 2) {
      const Pair a = loadPair(g0 + i), b = loadPair(g1 + i);
      const auto flags = ((a < zero) & (b >= zero)) | ((a > zero) & (b <= zero));
      candidate = (flags[0] | flags[1]) != 0;
    }
    for (; i < nz_ && !candidate; ++i) candidate = signalCrosses(g0[i], g1[i]);
    if (!candidate) return false;
    for (i = 0; i < nz_; ++i)
      if (suppressedUntil_[i] < t && signalCrosses(g0[i], g1[i])) return true;
    return false;
  }

  double eventTolerance(double t) const { return engine::eventTolerance(t, span_); }

  // Looks for a crossing over the step [a, t] that the integrator just took. When there is one,
  // moves t to the right end of the final bracket around the earliest crossing (or leaves it at
  // tStop when the crossing lies within the tolerance of it) with the state there, and returns
  // true.
  bool locateEvent(double a, double& t, double tStop) {
    if (nz_ == 0) return false;
    if (endSignalsAt_ != t) signalsAt(t, y_.data(), gB_.data());
    if (!anyCrossing(g0_, gB_, t)) return false;
    std::copy(g0_.begin(), g0_.end(), gA_.begin());
    std::copy(y_.begin(), y_.end(), yEnd_.begin());
    const double tol = eventTolerance(t);
    double b = t;
    bool bInterpolated = false;
    // Illinois false position: the next probe is the earliest linear estimate of a crossing in
    // [a, b]; an end kept twice in a row has its signals weighted by half, so that the bracket
    // closes from both sides instead of creeping up on the crossing from one.
    double weightA = 1.0, weightB = 1.0;
    int lastMoved = 0;  // -1: a moved last, +1: b moved last
    // Narrows [a, b] at m to the part that holds the earliest crossing.
    auto probe = [&](double m) {
      integrator_->interpolate(m, yMid_.data());
      signalsAt(m, yMid_.data(), gM_.data());
      if (anyCrossing(gA_, gM_, m)) {
        b = m;
        gB_.swap(gM_);
        yEnd_.swap(yMid_);
        bInterpolated = true;
        weightA = lastMoved == 1 ? 0.5 * weightA : 1.0;
        weightB = 1.0;
        lastMoved = 1;
      } else {
        a = m;
        gA_.swap(gM_);
        weightB = lastMoved == -1 ? 0.5 * weightB : 1.0;
        weightA = 1.0;
        lastMoved = -1;
      }
    };
    // A crossing within the tolerance of a hit or an output instant is merged into it.
    if (t == tStop && t - tol > a) probe(t - tol);
    while (b - a > tol)
      probe(std::clamp(earliestEstimate(a, b, weightA, weightB), a + 0.25 * tol, b - 0.25 * tol));
    if (bInterpolated) {
      t = b;
      y_.swap(yEnd_);
    }
    ++stats_.zeroCrossings;
    guardChattering(t);
    return true;
  }

  // Linear estimate of the earliest crossing in [a, b] among the signals that cross there, with
  // the signals at a and at b weighted.
  double earliestEstimate(double a, double b, double weightA, double weightB) const {
    double m = b;
    for (int i = 0; i < nz_; ++i) {
      if (suppressedUntil_[i] >= b || !signalCrosses(gA_[i], gB_[i])) continue;
      const double ga = weightA * gA_[i], gb = weightB * gB_[i];
      m = std::min(m, a + ga / (ga - gb) * (b - a));
    }
    return m;
  }

  // Counts, per signal, crossings that follow each other within the chattering window.
  void guardChattering(double t) {
    const double window = std::max(kChatterWindow * eventTolerance(t), chatterSpacing_);
    for (int i = 0; i < nz_; ++i) {
      if (suppressedUntil_[i] >= t || !signalCrosses(gA_[i], gB_[i])) continue;
      run_[i] = t - lastCrossing_[i] <= window ? run_[i] + 1 : 1;
      lastCrossing_[i] = t;
      if (run_[i] <= set_.solver.chatterLimit) continue;
      const std::string what = "Zero-crossing signal " + std::to_string(i) + " chatters at t = " +
                               formatTime(t) + " s: more than " +
                               std::to_string(set_.solver.chatterLimit) +
                               " crossings in a row, each within " + formatTime(window) +
                               " s of the last";
      if (!set_.solver.chatterStepOver) throw SimulationError(what, stats_);
      stepOver(i, t, what);
    }
  }

  // Steps over signal i's events up to a later stop instant. A signal that chatters again soon
  // after it was re-armed (within kChatterMemory times the last span) is stepped over for twice as many stop instants each time, so that a
  // valve resting on its switching point does not cost a burst of events at every hit. The first
  // time is reported as a warning.
  void stepOver(int i, double t, const std::string& what) {
    run_[i] = 0;
    const bool again = t - suppressedUntil_[i] <= kChatterMemory * stepOverSpan_[i];
    stepOverStops_[i] = again ? std::min(2 * stepOverStops_[i], kMaxStepOverStops) : 1;
    double until = t;
    double from = t;
    for (int k = 0; k < stepOverStops_[i] && until < set_.stopTime; ++k) {
      const Stop stop = nextStop(from);
      until = stop.time;
      from = stop.last;
    }
    stepOverSpan_[i] = until - t;
    suppressedUntil_[i] = until;
    if (!again) {
      obs_.warning(what + "; its events are stepped over until t = " + formatTime(until) +
                   " s, and longer each time it chatters again");
    }
  }

  // 'auto': relTol x the largest magnitude reached, never below a small floor.
  void computeAbsTol() {
    const double floor = kAbsTolFloor * set_.solver.relTol;
    for (int i = 0; i < n_; ++i)
      absTol_[i] = set_.solver.absTol ? *set_.solver.absTol
                                      : std::max(set_.solver.relTol * peak_[i], floor);
  }
  void growAbsTol() {
    if (set_.solver.absTol || !integrator_) return;
    computeAbsTol();
    integrator_->setAbsTol(absTol_.data());
  }

  int firstNonFinite(const double* v) const {
    bool finite = true;
    for (int i = 0; i < n_; ++i) finite &= std::fabs(v[i]) <= kMaxFinite;
    if (finite) return -1;
    for (int i = 0; i < n_; ++i)
      if (!std::isfinite(v[i])) return i;
    return -1;
  }

  // "state 3 (name)" or "environment state 0 (name)".
  std::string stateName(int i) const {
    const bool own = i < nb_;
    const int index = own ? i : i - nb_;
    const auto& names = own ? set_.blockStateNames : envNames_;
    std::string text = (own ? "state " : "environment state ") + std::to_string(index);
    if (index < static_cast<int>(names.size()) && !names[index].empty())
      text += " (" + names[index] + ")";
    return text;
  }

  // Outputs are checked at major steps, where they are recorded and passed on: "Output 1
  // (motor_torque) is not finite (nan) at t = 0.002 s".
  void guardOutputs(double t) const {
    std::size_t k = 0;
    for (int p = 0; p < static_cast<int>(outputWidths_.size()); ++p) {
      const double* y = block_.output(p);
      for (int e = 0; e < outputWidths_[p]; ++e, ++k) {
        if (std::isfinite(y[e])) continue;
        std::string what = "Output " + std::to_string(k);
        if (k < set_.blockOutputNames.size() && !set_.blockOutputNames[k].empty())
          what += " (" + set_.blockOutputNames[k] + ")";
        throw SimulationError(what + " is not finite (" + (std::isnan(y[e]) ? "nan" : "inf") +
                                  ") at t = " + formatTime(t) + " s",
                              stats_);
      }
    }
  }

  SimulationError nonFinite(bool derivative, int i, double t) const {
    std::string what = stateName(i);
    if (derivative) {
      what = "The derivative of " + what;
    } else {
      what[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(what[0])));
    }
    return SimulationError(what + " is not finite at t = " + formatTime(t) + " s", stats_);
  }

  HostedBlock& block_;
  Environment& env_;
  Observer& obs_;
  const SimulationSettings& set_;
  RunStats stats_;
  std::unique_ptr<Integrator> integrator_;
  std::exception_ptr pending_;  // what stopped the right-hand side inside the integrator
  std::exception_ptr trial_;    // the last non-finite rate at a trial point of this step
  int stalled_ = 0;             // steps in a row that did not move time on
  long paceSteps_ = 0;          // steps and time at the start of the stretch guardPace measures
  double paceTime_ = 0.0;

  int nb_ = 0, ne_ = 0, n_ = 0, nz_ = 0;
  std::vector<std::string> envNames_;
  std::vector<Rate> rates_;
  std::vector<int> taskRate_;  // per task: its rate, or -1 (hits at every major step)
  std::vector<PortTiming> portTiming_;
  std::vector<int> portRate_;
  std::vector<int> continuousPorts_;  // the input ports read at every evaluation
  std::vector<int> outputWidths_;
  std::vector<bool> rateHit_, taskHits_, noHits_;
  bool hitsSet_ = true;  // the block holds hit flags of a major step (else all clear)
  Rate output_{1.0, 0.0};
  double span_ = 0.0, maxStep_ = 0.0;
  double chatterSpacing_ = 0.0;  // crossings closer than this follow each other in a row

  std::vector<double> y_, dy_, yEnd_, yMid_;
  std::vector<double> absTol_, peak_;
  std::vector<double> g0_, gA_, gB_, gM_;
  double endSignalsAt_ = 0.0;  // the time of the end-of-step evaluation that left gB_, or NaN
  std::vector<double> lastCrossing_, suppressedUntil_, stepOverSpan_;
  std::vector<int> run_, stepOverStops_;
};

}  // namespace

RunStats simulate(HostedBlock& block, Environment& env, Observer& obs,
                  const SimulationSettings& settings) {
  validate(settings);
  Run run(block, env, obs, settings);
  return run.execute();
}

}  // namespace travon::engine
