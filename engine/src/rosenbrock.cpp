// A Rosenbrock-W method for small dense stiff systems: linearly implicit, so one LU factorization
// of W = I / (gamma h) - J serves every stage of a step, and (being a W-method) it keeps its order
// for any matrix J. That allows what this loop needs at every reset: the Jacobian is kept over
// steps and resets until a cheap test finds it stale, and the factors are kept while h and J are
// unchanged.
//
// The scheme (see the table in rosenbrockTable below) is written in the transformed variables of
// Hairer and Wanner, Solving Ordinary Differential Equations II, section IV.7 (7.25):
//   (I / (gamma h) - J) U_i = f(t + alpha_i h, y + sum_j a_ij U_j) + sum_j (c_ij / h) U_j
//   y1 = y + sum_i m_i U_i,  error estimate sum_i e_i U_i,
// with (a_ij) = (alpha_ij) Gamma^-1, (c_ij) = diag(1 / gamma) - Gamma^-1, m = b Gamma^-1,
// e = (b - bhat) Gamma^-1 from the method's own (alpha_ij, gamma_ij, b, bhat). The time derivative
// of f is left out: for a W-method that is one more admissible choice of J (the Jacobian of the
// autonomous form with its time column dropped). The price is paid where a time-varying input
// drives a fast component: the step is then held near that component's time scale. A difference
// quotient in t was tried and is no remedy here: on the transmission it gave the charge pressure's
// rate a time derivative near 1e13 Pa/s^2 just after major steps (at fixed states its rate moves
// that steeply there), and the runs took twice the steps and met non-finite trial rates.
//
// Dense output: cubic Hermite on the states and rates at both ends of the step; the rates at the
// end are the first stage of the next step when no reset comes between.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "difference_jacobian.h"
#include "integrator.h"

namespace travon::engine {
namespace {

constexpr double kEps = std::numeric_limits<double>::epsilon();
constexpr int kMaxStages = 4;

// A Rosenbrock-W scheme in its original form (Hairer-Wanner IV.7 (7.4)): stage times alpha_i,
// couplings alpha_ij and gamma_ij (gamma_ii = gamma), weights b and embedded weights bhat.
struct SchemeTable {
  int stages;
  int embeddedOrder;
  double gamma;
  double alpha[kMaxStages][kMaxStages];
  double gammaOff[kMaxStages][kMaxStages];  // gamma_ij below the diagonal
  double b[kMaxStages];
  double bhat[kMaxStages];
};

// ROS2: two stages, second order for any J (a W-method), L-stable, with the embedded first-order
// solution y + k1. J. G. Verwer, E. J. Spee, J. G. Blom, W. Hundsdorfer, "A second-order
// Rosenbrock method applied to photochemical dispersion problems", SIAM J. Sci. Comput. 20 (1999)
// 1456-1480: gamma = 1 + 1/sqrt(2),
//   (I - gamma h J) k1 = h f(y),  (I - gamma h J) k2 = h f(y + k1) - 2 k1,
//   y1 = y + 3/2 k1 + 1/2 k2,
// which is alpha_21 = 1, gamma_21 = -2 gamma in the form above.
constexpr double kRos2Gamma = 1.7071067811865475244;
constexpr SchemeTable kRos2 = {
    2, 1, kRos2Gamma,
    {{0.0}, {1.0}},
    {{0.0}, {-2.0 * kRos2Gamma}},
    {0.5, 0.5},
    {1.0, 0.0}};

// Transformed coefficients of a scheme, computed once.
struct Scheme {
  int stages;
  int embeddedOrder;
  double gamma;
  std::array<std::array<double, kMaxStages>, kMaxStages> a{}, c{};
  std::array<double, kMaxStages> alpha{}, m{}, e{};
};

Scheme transform(const SchemeTable& t) {
  Scheme s;
  s.stages = t.stages;
  s.embeddedOrder = t.embeddedOrder;
  s.gamma = t.gamma;
  const int n = t.stages;
  // Gamma lower triangular with gamma on the diagonal; its inverse by forward substitution.
  double G[kMaxStages][kMaxStages] = {};
  double inv[kMaxStages][kMaxStages] = {};
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < i; ++j) G[i][j] = t.gammaOff[i][j];
    G[i][i] = t.gamma;
  }
  for (int j = 0; j < n; ++j) {
    for (int i = j; i < n; ++i) {
      double sum = i == j ? 1.0 : 0.0;
      for (int k = j; k < i; ++k) sum -= G[i][k] * inv[k][j];
      inv[i][j] = sum / G[i][i];
    }
  }
  for (int i = 0; i < n; ++i) {
    double alphaI = 0.0;
    for (int j = 0; j < i; ++j) {
      alphaI += t.alpha[i][j];
      double a = 0.0;
      for (int k = j; k < i; ++k) a += t.alpha[i][k] * inv[k][j];
      s.a[i][j] = a;
      s.c[i][j] = -inv[i][j];
    }
    s.alpha[i] = alphaI;
  }
  for (int j = 0; j < n; ++j) {
    double m = 0.0, e = 0.0;
    for (int i = j; i < n; ++i) {
      m += t.b[i] * inv[i][j];
      e += (t.b[i] - t.bhat[i]) * inv[i][j];
    }
    s.m[j] = m;
    s.e[j] = e;
  }
  return s;
}

// The scheme of this method: ROS2 (bench/README.md says why not another).
const SchemeTable& rosenbrockTable() { return kRos2; }

// W = d I - J factored in place with partial pivoting (row-major, rows swapped as they are
// chosen), into storage sized once: at a dozen states a plain loop beats a general library here.
// The transmission's Jacobian is mostly diagonal (about two dozen of its 169 entries are not
// zero), so after each factorization the entries of L and U that are not zero are listed row by
// row, and the solves run over those lists alone: two per step, against one factorization every
// few steps. A dense J only makes the lists full. Each row's sum ends with the unknown found last
// and the diagonal is kept as reciprocals, which keeps division off the chain of dependent
// operations.
class SmallLu {
 public:
  explicit SmallLu(int n)
      : n_(n),
        a_(static_cast<std::size_t>(n) * n),
        inverseDiagonal_(n),
        pivot_(n),
        lowerStart_(n + 1),
        upperStart_(n + 1),
        lowerValue_(a_.size()),
        upperValue_(a_.size()),
        lowerColumn_(a_.size()),
        upperColumn_(a_.size()) {}

  // False when a pivot is exactly zero.
  bool factor(double d, const std::vector<double>& jacobian) {
    const int n = n_;
    for (int i = 0; i < n * n; ++i) a_[i] = -jacobian[i];
    for (int i = 0; i < n; ++i) a_[i * n + i] += d;
    for (int k = 0; k < n; ++k) {
      int p = k;
      for (int i = k + 1; i < n; ++i)
        if (std::fabs(a_[i * n + k]) > std::fabs(a_[p * n + k])) p = i;
      pivot_[k] = p;
      if (a_[p * n + k] == 0.0) return false;
      if (p != k)
        for (int j = 0; j < n; ++j) std::swap(a_[k * n + j], a_[p * n + j]);
      const double inverse = 1.0 / a_[k * n + k];
      inverseDiagonal_[k] = inverse;
      for (int i = k + 1; i < n; ++i) {
        const double l = a_[i * n + k] * inverse;
        a_[i * n + k] = l;
        if (l == 0.0) continue;
        for (int j = k + 1; j < n; ++j) a_[i * n + j] -= l * a_[k * n + j];
      }
    }
    int lower = 0, upper = 0;
    for (int i = 0; i < n; ++i) {
      lowerStart_[i] = lower;
      upperStart_[i] = upper;
      const double* row = a_.data() + static_cast<std::ptrdiff_t>(i) * n;
      for (int j = 0; j < i; ++j) {
        lowerValue_[lower] = row[j];
        lowerColumn_[lower] = j;
        lower += row[j] != 0.0;
      }
      for (int j = n - 1; j > i; --j) {
        upperValue_[upper] = row[j];
        upperColumn_[upper] = j;
        upper += row[j] != 0.0;
      }
    }
    lowerStart_[n] = lower;
    upperStart_[n] = upper;
    return true;
  }

  // Solves W x = b in place.
  void solve(double* x) const {
    const int n = n_;
    for (int k = 0; k < n; ++k) std::swap(x[k], x[pivot_[k]]);
    for (int i = 1; i < n; ++i) {
      double v = x[i];
      for (int e = lowerStart_[i]; e < lowerStart_[i + 1]; ++e)
        v -= lowerValue_[e] * x[lowerColumn_[e]];
      x[i] = v;
    }
    for (int i = n - 1; i >= 0; --i) {
      double v = x[i];
      for (int e = upperStart_[i]; e < upperStart_[i + 1]; ++e)
        v -= upperValue_[e] * x[upperColumn_[e]];
      x[i] = v * inverseDiagonal_[i];
    }
  }

 private:
  int n_;
  std::vector<double> a_;
  std::vector<double> inverseDiagonal_;
  std::vector<int> pivot_;
  // Row i's entries of L (columns ascending) and of U (columns descending) that are not zero:
  // positions start[i] to start[i + 1] of the value and column lists.
  std::vector<int> lowerStart_, upperStart_;
  std::vector<double> lowerValue_, upperValue_;
  std::vector<int> lowerColumn_, upperColumn_;
};

// Step-size control.
constexpr double kSafety = 0.9;
constexpr double kMaxGrowth = 5.0;
constexpr double kMaxShrink = 0.2;
// From the second failed error test of a step on, the step is cut by at least this factor. A fast
// component that starts far from its equilibrium (after a reset) gives an error estimate that
// hardly changes with h until h reaches its time scale; small cuts would not get there.
constexpr double kRepeatedShrink = 0.3;
// A proposed growth below this factor keeps the step size (and so the factors).
constexpr double kHoldGrowth = 1.2;
// A step is stretched by up to this fraction to reach the next stop instant. On the transmission's
// default run the short steps that would otherwise end an interval cost 460 steps of 12 380 (and
// 76 more events); 0.5 and 1 were no faster, the error test failing more of the longer steps.
constexpr double kStopStretch = 0.3;
// Factors are kept for a step size within this relative distance of the one factored, as a step
// cut to a stop instant differs from the step before in the last digits. W for the other step
// size h' is W for J + (1/(gamma h') - 1/(gamma h)) I: a W-method keeps its order with it, but
// that shift grows like 1/h, so the factors are kept only where it is negligible.
constexpr double kFactorReuse = 1e-9;
// Jacobian: computed again after this many steps, or earlier when the secant test fails.
constexpr int kJacobianAge = 40;
// The secant test: the rates at the end of a step against those the Jacobian predicts from the
// start, f1 - f0 - J (y1 - y0), over the step, in units of the error weights. Above this the
// Jacobian is taken as stale. On the transmission's default run a limit of 1 with an age of 10
// renewed it every 4.3 steps; 3 and 40 renew it every 16 steps, for about the same steps and
// accuracy (line pressures 0.11-0.18 % RMS off the reference either way).
constexpr double kSecantLimit = 3.0;
// Grouped refreshes of the Jacobian between two that perturb every column alone.
constexpr int kGroupedRefreshes = 20;
// Failed tries of one step (error test or non-finite rates) before the step fails.
constexpr int kMaxTries = 15;

class RosenbrockIntegrator final : public Integrator {
 public:
  RosenbrockIntegrator(const IntegratorSetup& s, RightHandSide& rhs)
      : scheme_(transform(rosenbrockTable())),
        n_(s.size),
        relTol_(s.relTol),
        maxStep_(s.maxStep),
        rhs_(rhs),
        absTol_(s.absTol, s.absTol + s.size),
        y0_(n_),
        f0_(n_),
        y1_(n_),
        f1_(n_),
        yPrev_(n_),
        fPrev_(n_),
        yStage_(n_),
        fStage_(n_),
        weights_(n_),
        jacobian_(static_cast<std::size_t>(n_) * n_),
        lu_(n_),
        differences_(n_),
        pattern_(static_cast<std::size_t>(n_) * n_, 0),
        rowTaken_(static_cast<std::size_t>(n_) * n_, 0),
        columnGroup_(n_),
        stages_(static_cast<std::size_t>(n_) * scheme_.stages),
        stageSum_(n_) {
    reset(s.t0, s.y0, s.dy0);
  }

  void reset(double t, const double* y, const double* rates) override {
    t0_ = t;
    std::copy(y, y + n_, y0_.begin());
    haveF0_ = rates != nullptr;
    if (haveF0_) std::copy(rates, rates + n_, f0_.begin());
    if (retryStep_ > 0.0) h_ = retryStep_;
  }

  void setAbsTol(const double* absTol) override { std::copy(absTol, absTol + n_, absTol_.begin()); }

  double step(double tStop, double* y) override {
    if (!haveF0_) {
      evaluate(t0_, y0_.data(), f0_.data(), "at the start of a step");
      haveF0_ = true;
    }
    errorWeights(n_, relTol_, absTol_.data(), y0_.data(), weights_.data());
    if (h_ <= 0.0) h_ = initialStep();
    int errorFailures = 0;
    for (int tries = 0;; ++tries) {
      if (tries == kMaxTries)
        throw IntegratorFailure("the step from t = " + formatTime(t0_) + " s failed " +
                                std::to_string(kMaxTries) + " times");
      const double planned = std::min(h_, maxStep_);
      // A stop instant less than kStopStretch steps beyond the planned step is reached in this one
      // (within the largest step), rather than after a short remainder step.
      const bool toStop = t0_ + planned >= tStop ||
                          (t0_ + planned * (1.0 + kStopStretch) >= tStop && tStop - t0_ <= maxStep_);
      const double h = toStop ? tStop - t0_ : planned;
      if (!(h > 4.0 * kEps * std::fabs(t0_)))
        throw IntegratorFailure("the step size fell to " + formatTime(h) + " s at t = " +
                                formatTime(t0_) + " s");
      if (!jacobianValid_) computeJacobian();
      if ((!factorsValid_ || std::fabs(h - factoredStep_) > kFactorReuse * factoredStep_) &&
          !factor(h)) {
        h_ = 0.5 * h;
        continue;
      }
      double error = 0.0;
      if (!stagesFrom(h, error)) {
        h_ = 0.25 * h;  // non-finite rates at a trial point
        continue;
      }
      if (error > 1.0) {
        const double shrink = std::max(kMaxShrink, kSafety * errorPower(error));
        h_ = h * (++errorFailures >= 2 ? std::min(shrink, kRepeatedShrink) : shrink);
        // A Jacobian from an earlier state may be what failed the step; a fresh one is kept (the
        // step size failed, and perturbing every column alone then bought nothing measurable).
        if (jacobianAge_ > 0) jacobianValid_ = false;
        continue;
      }
      const double t1 = toStop ? tStop : t0_ + h;
      if (evaluateEnd(t1) != 0) {
        h_ = 0.25 * h;
        continue;
      }
      accept(t1, h, error, planned, toStop);
      std::copy(y0_.begin(), y0_.end(), y);
      return t1;
    }
  }

  void interpolate(double t, double* y) override {
    const double h = t1_ - tPrev_;
    const double s = h > 0.0 ? (t - tPrev_) / h : 1.0;
    const double r = 1.0 - s;
    const double h00 = (1.0 + 2.0 * s) * r * r, h10 = s * r * r * h;
    const double h01 = s * s * (3.0 - 2.0 * s), h11 = -s * s * r * h;
    for (int i = 0; i < n_; ++i)
      y[i] = h00 * yPrev_[i] + h10 * fPrev_[i] + h01 * y0_[i] + h11 * f0_[i];
  }

  double currentStep() override { return h_; }
  void retryWith(double step) override { retryStep_ = step; }

 private:
  // f at (t, y); non-finite rates (a positive flag) are left to the caller, a failure ends the
  // step.
  int evaluate(double t, const double* y, double* dy, const char* where) {
    const int flag = rhs_.evaluate(t, y, dy);
    if (flag < 0) throw IntegratorFailure(std::string("the right-hand side failed ") + where);
    return flag;
  }
  int evaluateEnd(double t) {
    const int flag = rhs_.evaluateAtStepEnd(t, y1_.data(), f1_.data());
    if (flag < 0) throw IntegratorFailure("the right-hand side failed at the end of a step");
    return flag;
  }

  // error^(-1 / (q + 1)) for the embedded order q: the factor the error asks of the step size.
  double errorPower(double error) const {
    if (scheme_.embeddedOrder == 1) return 1.0 / std::sqrt(error);
    return std::pow(error, -1.0 / (scheme_.embeddedOrder + 1));
  }

  // First step: the state changes by about a hundredth of its size (Hairer and Wanner's simple
  // estimate), within the largest step.
  double initialStep() const {
    double d0 = 0.0, d1 = 0.0;
    for (int i = 0; i < n_; ++i) {
      d0 += (y0_[i] * weights_[i]) * (y0_[i] * weights_[i]);
      d1 += (f0_[i] * weights_[i]) * (f0_[i] * weights_[i]);
    }
    const double h = d0 < 1e-10 || d1 < 1e-10 ? 1e-6 : 0.01 * std::sqrt(d0 / d1);
    return std::min(h, maxStep_);
  }

  // Forward differences from (t0, y0, f0) (difference_jacobian.h), the columns grouped on the
  // pattern seen so far; every few refreshes all columns are perturbed one by one, which also
  // widens the pattern by what they show. A column whose differences are not finite keeps its
  // last values (any J serves a W-method).
  void computeJacobian() {
    differences_.setIncrements(y0_.data(), f0_.data(), weights_.data(), h_);
    const bool full = wantFull_ || groupedSinceFull_ >= kGroupedRefreshes;
    if (full) {
      for (int j = 0; j < n_; ++j) columnGroup_[j] = j;
      groupCount_ = n_;
    }
    std::copy(y0_.begin(), y0_.end(), yStage_.begin());
    differences_.columns(
        yStage_.data(), columnGroup_.data(), groupCount_,
        [&](const double* y, double* dy) { return evaluate(t0_, y, dy, "for the Jacobian"); },
        [&](int j, const double* fd) {
          // The quotient by the increment as a product with its reciprocal (the SUNDIALS
          // packages' Jacobian divides); this method's results are those of this form.
          const double scale = 1.0 / differences_.increment(j);
          for (int i = 0; i < n_; ++i) {
            const double d = fd[i] - f0_[i];
            if (full && d != 0.0) pattern_[i + j * n_] = 1;
            jacobian_[i * n_ + j] = pattern_[i + j * n_] != 0 ? d * scale : 0.0;
          }
        },
        [](int, int) { return false; });
    if (full) {
      groupColumns();
      wantFull_ = false;
      groupedSinceFull_ = 0;
    } else {
      ++groupedSinceFull_;
    }
    jacobianValid_ = true;
    jacobianAge_ = 0;
    factorsValid_ = false;
  }

  // Greedy grouping: each column joins the first group none of whose columns shares a row with it.
  void groupColumns() {
    std::fill(rowTaken_.begin(), rowTaken_.end(), 0);
    groupCount_ = 0;
    for (int j = 0; j < n_; ++j) {
      int g = 0;
      for (;; ++g) {
        bool clash = false;
        for (int i = 0; i < n_ && !clash; ++i)
          clash = pattern_[i + j * n_] != 0 && rowTaken_[i + g * n_] != 0;
        if (!clash) break;
      }
      for (int i = 0; i < n_; ++i)
        if (pattern_[i + j * n_] != 0) rowTaken_[i + g * n_] = 1;
      columnGroup_[j] = g;
      groupCount_ = std::max(groupCount_, g + 1);
    }
  }

  // False when W is singular for this h.
  bool factor(double h) {
    factoredShift_ = 1.0 / (scheme_.gamma * h);
    factorsValid_ = lu_.factor(factoredShift_, jacobian_);
    factoredStep_ = h;
    return factorsValid_;
  }

  double* stage(int k) { return stages_.data() + static_cast<std::size_t>(k) * n_; }

  // The stages of a step of size h from (t0, y0, f0): y1 and the weighted RMS norm of the error
  // estimate. False when the rates at a stage are not finite. Stage k solves W U_k = r_k; the sum
  // of m_k r_k is kept for the secant test.
  bool stagesFrom(double h, double& error) {
    const Scheme& s = scheme_;
    const int n = n_;
    for (int k = 0; k < s.stages; ++k) {
      const double* r = f0_.data();
      if (k > 0) {
        combine(yStage_.data(), y0_.data(), s.a[k][0], stage(0));
        for (int j = 1; j < k; ++j) addScaled(yStage_.data(), s.a[k][j], stage(j));
        if (evaluate(t0_ + s.alpha[k] * h, yStage_.data(), fStage_.data(), "at a stage") != 0)
          return false;
        for (int j = 0; j < k; ++j) addScaled(fStage_.data(), s.c[k][j] / h, stage(j));
        r = fStage_.data();
      }
      double* u = stage(k);
      const double m = s.m[k];
      for (int i = 0; i < n; ++i) {
        u[i] = r[i];
        stageSum_[i] = (k == 0 ? 0.0 : stageSum_[i]) + m * r[i];
      }
      lu_.solve(u);
    }
    // y1 = y0 + sum m_j U_j; the error estimate sum e_j U_j (in yStage_, free by now).
    double* e = yStage_.data();
    combine(y1_.data(), y0_.data(), s.m[0], stage(0));
    for (int i = 0; i < n; ++i) e[i] = s.e[0] * stage(0)[i];
    for (int j = 1; j < s.stages; ++j) {
      addScaled(y1_.data(), s.m[j], stage(j));
      addScaled(e, s.e[j], stage(j));
    }
    error = weightedRms(n, e, weights_.data());
    return std::isfinite(error);
  }

  // x += c u over the states.
  void addScaled(double* x, double c, const double* u) const {
    for (int i = 0; i < n_; ++i) x[i] += c * u[i];
  }
  // x = base + c u over the states.
  void combine(double* x, const double* base, double c, const double* u) const {
    for (int i = 0; i < n_; ++i) x[i] = base[i] + c * u[i];
  }

  // Moves to the end of an accepted step: the next step size, the secant test of the Jacobian,
  // and the end state and rates as the start of the next step.
  void accept(double t1, double h, double error, double planned, bool toStop) {
    const double growth = error > 0.0 ? kSafety * errorPower(error) : kMaxGrowth;
    double next = h * std::clamp(growth, kMaxShrink, kMaxGrowth);
    if (growth >= 1.0 && growth < kHoldGrowth) next = h;
    // A step cut short at the stop time says nothing against the step size planned.
    if (toStop && growth >= 1.0) next = std::max(next, planned);
    h_ = std::min(next, maxStep_);

    ++jacobianAge_;
    if (jacobianAge_ >= kJacobianAge || secantResidual(h) > kSecantLimit) jacobianValid_ = false;

    tPrev_ = t0_;
    t1_ = t1;
    yPrev_.swap(y0_);
    fPrev_.swap(f0_);
    y0_.swap(y1_);
    f0_.swap(f1_);
    t0_ = t1;
    haveF0_ = true;
  }

  // h |f1 - f0 - J (y1 - y0)| in units of the error weights (RMS). J (y1 - y0) comes from the
  // stages without a product with J: W U_k = r_k gives J U_k = d U_k - r_k with d = 1 / (gamma h),
  // and y1 - y0 = sum m_k U_k.
  double secantResidual(double h) const {
    const double d = factoredShift_;
    double squares = 0.0;
    for (int i = 0; i < n_; ++i) {
      const double predicted = d * (y1_[i] - y0_[i]) - stageSum_[i];
      const double r = h * (f1_[i] - f0_[i] - predicted) * weights_[i];
      squares += r * r;
    }
    return std::sqrt(squares / n_);
  }

  const Scheme scheme_;
  const int n_;
  const double relTol_;
  const double maxStep_;
  RightHandSide& rhs_;
  std::vector<double> absTol_;

  double t0_ = 0.0, t1_ = 0.0, tPrev_ = 0.0;
  std::vector<double> y0_, f0_, y1_, f1_;  // start of the next step; end of the current try
  std::vector<double> yPrev_, fPrev_;      // start of the last step taken (dense output)
  std::vector<double> yStage_, fStage_, weights_;
  bool haveF0_ = false;

  double h_ = 0.0;          // the step size to try next
  double retryStep_ = 0.0;  // the first step after the next reset; 0: as reached

  std::vector<double> jacobian_;  // row-major
  SmallLu lu_;
  ForwardDifference differences_;
  std::vector<unsigned char> pattern_;   // rows (column-major) a column's differences reached
  std::vector<unsigned char> rowTaken_;  // per group, the rows its columns reach
  std::vector<int> columnGroup_;
  int groupCount_ = 0;
  int groupedSinceFull_ = 0;
  bool wantFull_ = true;
  std::vector<double> stages_;    // U_k from position k n on
  std::vector<double> stageSum_;  // sum of m_k r_k over the stages of the last try
  bool jacobianValid_ = false;
  int jacobianAge_ = 0;
  bool factorsValid_ = false;
  double factoredStep_ = 0.0;
  double factoredShift_ = 0.0;  // d = 1 / (gamma h) of the factors
};

}  // namespace

std::unique_ptr<Integrator> makeRosenbrockIntegrator(const IntegratorSetup& setup,
                                                     RightHandSide& rhs) {
  return std::make_unique<RosenbrockIntegrator>(setup, rhs);
}

}  // namespace travon::engine
