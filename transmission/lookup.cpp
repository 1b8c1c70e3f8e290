/*
 * Finds the segment that holds an input, then interpolates on it. Both interpolators rely on
 * lookupIndex returning at most n-2, so that index + 1 stays inside the vector.
 */
#include "lookup.h"

std::int32_t lookupIndex(const double* breakpoints, std::int32_t n, double u) {
  if (u <= breakpoints[0]) {
    return 0;
  }
  if (u >= breakpoints[n - 1]) {
    return n - 2;
  }
  std::int32_t bottom = 0;
  std::int32_t top = n - 1;
  // The end tests have left u strictly between the outer breakpoints, so the bisection always
  // meets a matching segment.
  for (;;) {
    const std::int32_t i = (bottom + top) / 2;
    // The sign decides ties: {0, 1, 2} with u = 1 gives 0, {-2, -1, 0} with u = -1 gives 1.
    if (u < 0.0) {
      if (u < breakpoints[i]) {
        top = i - 1;
      } else if (u >= breakpoints[i + 1]) {
        bottom = i + 1;
      } else {
        return i;
      }
    } else {
      if (u <= breakpoints[i]) {
        top = i - 1;
      } else if (u > breakpoints[i + 1]) {
        bottom = i + 1;
      } else {
        return i;
      }
    }
  }
}

double lookup1D(const double* breakpoints, std::int32_t n, double u, const double* values) {
  const std::int32_t i = lookupIndex(breakpoints, n, u);
  const double slope = (values[i + 1] - values[i]) / (breakpoints[i + 1] - breakpoints[i]);
  return values[i] + slope * (u - breakpoints[i]);
}

double lookup2D(const double* xBreakpoints, std::int32_t nx, const double* yBreakpoints, std::int32_t ny,
                const double* table, double x, double y) {
  const std::int32_t i = lookupIndex(xBreakpoints, nx, x);
  const std::int32_t j = lookupIndex(yBreakpoints, ny, y);
  const double xSpan = xBreakpoints[i + 1] - xBreakpoints[i];
  const double xOffset = x - xBreakpoints[i];
  const std::int32_t low = i + nx * j;
  const std::int32_t high = i + nx * (j + 1);
  // Interpolates along x first, then y; oil.cpp precomputes this x step and needs the same
  // operation order for bit-identical results.
  const double zLow = table[low] + ((table[low + 1] - table[low]) / xSpan) * xOffset;
  const double zHigh = table[high] + ((table[high + 1] - table[high]) / xSpan) * xOffset;
  return zLow + ((zHigh - zLow) / (yBreakpoints[j + 1] - yBreakpoints[j])) * (y - yBreakpoints[j]);
}
