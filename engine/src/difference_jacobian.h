// Error weights and the forward-difference Jacobian, one of each for every method that needs them:
// the SUNDIALS packages (their error norms, the implicit methods' Newton matrices) and rosenbrock.
#pragma once

#include <cmath>
#include <limits>
#include <vector>

#include "integrator.h"

namespace travon::engine {

// w_i = 1 / (relTol |y_i| + absTol_i), the weights of every error norm, in vector divisions (the
// three never overlap). False when a scale relTol |y_i| + absTol_i is not positive and finite (w
// is written all the same).
inline bool errorWeights(int n, double relTol, const double* __restrict absTol,
                         const double* __restrict y, double* __restrict w) {
  bool usable = true;
  for (int i = 0; i < n; ++i) {
    const double scale = relTol * std::fabs(y[i]) + absTol[i];
    usable &= (scale > 0.0) & (scale <= std::numeric_limits<double>::max());
    w[i] = 1.0 / scale;
  }
  return usable;
}

// The weighted RMS norm sqrt(sum (v_i w_i)^2 / n).
double weightedRms(int n, const double* v, const double* w);

// Forward differences of the right-hand side f at (t, y), where f(t, y) = f0, a group of columns
// at a time: the columns of a group share no row, so one evaluation with all of them moved by
// their increments gives each of them (Curtis, Powell and Reid). A group of one column each is the
// plain quotient. The increments are the SUNDIALS packages' own: sqrt(eps) |y_j|, at least
// 1000 eps |h| n |f0|_w over the weight w_j (|f0|_w the weighted RMS norm; 1 / w_j where f0 is 0).
class ForwardDifference {
 public:
  explicit ForwardDifference(int n) : n_(n), increments_(n), rates_(n), saved_(n) {}

  void setIncrements(const double* y, const double* f0, const double* w, double h);
  double increment(int j) const { return increments_[j]; }

  // For each group g below `groups`: f at y with the columns j of group g (group[j] == g; group
  // null: column j alone is group j) moved by their increments, then column(j, fd) for each of
  // them with fd those rates (column j of the Jacobian is (fd - f0) / increment(j)). y is changed
  // while this runs and left as it was. A flag other than kRatesComputed from f is handed to
  // failed(g, flag), which returns whether to stop there; the flag of the last evaluation is
  // returned.
  template <class Evaluate, class Column, class Failed>
  int columns(double* y, const int* group, int groups, Evaluate&& evaluate, Column&& column,
              Failed&& failed) {
    int flag = kRatesComputed;
    for (int g = 0; g < groups; ++g) {
      for (int j = 0; j < n_; ++j)
        if (inGroup(group, j, g)) moved(y, j);
      flag = evaluate(y, rates_.data());
      for (int j = 0; j < n_; ++j)
        if (inGroup(group, j, g)) restore(y, j);
      if (flag != kRatesComputed) {
        if (failed(g, flag)) return flag;
        continue;
      }
      for (int j = 0; j < n_; ++j)
        if (inGroup(group, j, g)) column(j, static_cast<const double*>(rates_.data()));
    }
    return flag;
  }

 private:
  static bool inGroup(const int* group, int j, int g) { return group ? group[j] == g : j == g; }
  void moved(double* y, int j) {
    saved_[j] = y[j];
    y[j] = saved_[j] + increments_[j];
  }
  void restore(double* y, int j) const { y[j] = saved_[j]; }

  int n_;
  std::vector<double> increments_;
  std::vector<double> rates_;  // f at the moved y
  std::vector<double> saved_;  // y_j before it was moved
};

}  // namespace travon::engine
