// Weighted norms and forward-difference increments (see difference_jacobian.h).
#include "difference_jacobian.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace travon::engine {

double weightedRms(int n, const double* v, const double* w) {
  double squares = 0.0;
  for (int i = 0; i < n; ++i) squares += (v[i] * w[i]) * (v[i] * w[i]);
  return std::sqrt(squares / n);
}

void ForwardDifference::setIncrements(const double* y, const double* f0, const double* w,
                                      double h) {
  constexpr double eps = std::numeric_limits<double>::epsilon();
  const double fnorm = weightedRms(n_, f0, w);
  const double minInc = fnorm != 0.0 ? 1000.0 * std::fabs(h) * eps * n_ * fnorm : 1.0;
  const double srur = std::sqrt(eps);
  for (int j = 0; j < n_; ++j) increments_[j] = std::max(srur * std::fabs(y[j]), minInc / w[j]);
}

}  // namespace travon::engine
