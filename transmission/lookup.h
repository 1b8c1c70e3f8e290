// Table lookup for the transmission equations: segment search over a breakpoint vector, 1-D linear
// and 2-D bilinear interpolation. No state, no allocation, no host types; outside the breakpoint
// range every routine extrapolates linearly from the end segment (no clipping).
//
// Breakpoint vectors are strictly increasing with at least 2 entries (not checked). A 2-D table of
// nx by ny values is stored with the first input varying fastest: value (i, j) is element i + nx*j.
#pragma once

#include <cstdint>

// Segment index i, 0 <= i <= n-2, with b[i] <= u <= b[i+1] inside the range. At an interior
// breakpoint a non-negative input selects the segment ending there, a negative input the segment
// starting there. Below the range 0, above it n-2; a NaN input gives (n-1)/2.
std::int32_t lookupIndex(const double* breakpoints, std::int32_t n, double u);

// Linear interpolation of values[0..n-1] over breakpoints at u; extrapolates from the end segments.
double lookup1D(const double* breakpoints, std::int32_t n, double u, const double* values);

// Bilinear interpolation of table (nx*ny values, first input fastest) at (x, y); each input
// extrapolates from the corner cell that lookupIndex selects.
double lookup2D(const double* xBreakpoints, std::int32_t nx, const double* yBreakpoints, std::int32_t ny,
                const double* table, double x, double y);
