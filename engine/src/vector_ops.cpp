// Plain loops for the vector operations the packages call most (see vector_ops.h).
#include "vector_ops.h"

#include <cmath>

namespace travon::engine {
namespace {

double* data(N_Vector v) { return NV_DATA_S(v); }
sunindextype length(N_Vector v) { return NV_LENGTH_S(v); }

// z = a x + b y. The library sums a x and b y for a or b = -1 (it forms -x + b y as b y - x,
// the same number), also where a = b or a = -b: a (x + y) would differ there in the sign of a zero.
void linearSum(double a, N_Vector x, double b, N_Vector y, N_Vector z) {
  const double* xv = data(x);
  const double* yv = data(y);
  double* zv = data(z);
  const sunindextype n = length(z);
  if (a == b && a != -1.0) {
    for (sunindextype i = 0; i < n; ++i) zv[i] = a * (xv[i] + yv[i]);
  } else if (a == -b && a != -1.0) {
    for (sunindextype i = 0; i < n; ++i) zv[i] = a * (xv[i] - yv[i]);
  } else {
    for (sunindextype i = 0; i < n; ++i) zv[i] = a * xv[i] + b * yv[i];
  }
}

void scale(double c, N_Vector x, N_Vector z) {
  const double* xv = data(x);
  double* zv = data(z);
  for (sunindextype i = 0, n = length(z); i < n; ++i) zv[i] = c * xv[i];
}

// z = sum c_j x_j; z may be x_0, not one of the others (as in the library).
int linearCombination(int count, double* c, N_Vector* x, N_Vector z) {
  double* zv = data(z);
  const sunindextype n = length(z);
  const double* x0 = data(x[0]);
  for (sunindextype i = 0; i < n; ++i) zv[i] = c[0] * x0[i];
  for (int j = 1; j < count; ++j) {
    const double* xj = data(x[j]);
    const double cj = c[j];
    for (sunindextype i = 0; i < n; ++i) zv[i] += cj * xj[i];
  }
  return 0;
}

double weightedRmsNorm(N_Vector x, N_Vector w) {
  const double* xv = data(x);
  const double* wv = data(w);
  const sunindextype n = length(x);
  double sum = 0.0;
  for (sunindextype i = 0; i < n; ++i) sum += (xv[i] * wv[i]) * (xv[i] * wv[i]);
  return std::sqrt(sum / static_cast<double>(n));
}

}  // namespace

void useShortVectorOps(N_Vector v) {
  v->ops->nvlinearsum = linearSum;
  v->ops->nvscale = scale;
  v->ops->nvlinearcombination = linearCombination;
  v->ops->nvwrmsnorm = weightedRmsNorm;
}

}  // namespace travon::engine
