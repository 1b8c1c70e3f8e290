#include "lookup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>

namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();

TEST(Lookup1D, InterpolatesInsideAndExtrapolatesWithEndSlopes) {
  const double breakpoints[] = {0.0, 10.0, 20.0};
  const double values[] = {0.0, 100.0, 300.0};
  struct Case {
    double u;
    double expected;
  };
  const Case cases[] = {
      {5.0, 50.0},   {15.0, 200.0}, {25.0, 400.0}, {-5.0, -50.0},
      {0.0, 0.0},    {20.0, 300.0}, {10.0, 100.0},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(lookup1D(breakpoints, 3, c.u, values), c.expected) << "u = " << c.u;
  }
}

TEST(LookupIndex, InteriorBreakpointTieDependsOnInputSign) {
  const double mixed[] = {-20.0, -10.0, 0.0, 10.0};
  const double positive[] = {0.0, 5.0, 10.0};
  EXPECT_EQ(lookupIndex(mixed, 4, -10.0), 1);  // negative: the segment starting there
  EXPECT_EQ(lookupIndex(mixed, 4, 0.0), 1);    // non-negative: the segment ending there
  EXPECT_EQ(lookupIndex(positive, 3, 5.0), 0);
  EXPECT_EQ(lookupIndex(mixed, 4, -20.0), 0);
  EXPECT_EQ(lookupIndex(mixed, 4, 10.0), 2);
}

TEST(LookupIndex, BisectionFindsEverySegmentOfLongVectors) {
  // Long enough that the search takes several halvings on either sign of the input.
  const double positive[] = {0.0, 3.0, 6.0, 9.0, 12.0, 15.0, 18.0, 24.0, 30.0, 50.0};
  const double negative[] = {-90.0, -80.0, -70.0, -60.0, -50.0, -40.0, -30.0, -20.0, -10.0, 0.0};
  for (std::int32_t k = 0; k < 9; ++k) {
    EXPECT_EQ(lookupIndex(positive, 10, 0.5 * (positive[k] + positive[k + 1])), k);
    EXPECT_EQ(lookupIndex(negative, 10, 0.5 * (negative[k] + negative[k + 1])), k);
    if (k > 0) {
      EXPECT_EQ(lookupIndex(positive, 10, positive[k]), k - 1) << "breakpoint " << k;
      EXPECT_EQ(lookupIndex(negative, 10, negative[k]), k) << "breakpoint " << k;
    }
  }
}

TEST(LookupIndex, TwoEntriesAlwaysUseSegmentZero) {
  const double breakpoints[] = {1.0, 2.0};
  for (double u : {-5.0, 1.0, 1.5, 2.0, 7.0}) {
    EXPECT_EQ(lookupIndex(breakpoints, 2, u), 0) << "u = " << u;
  }
}

TEST(LookupIndex, NanInputTakesTheMiddleSegmentAndGivesNan) {
  const double four[] = {-20.0, -10.0, 0.0, 10.0};
  const double seven[] = {0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0};
  EXPECT_EQ(lookupIndex(four, 4, nan), 1);
  EXPECT_EQ(lookupIndex(seven, 7, nan), 3);
  EXPECT_TRUE(std::isnan(lookup1D(seven, 7, nan, seven)));
}

TEST(Lookup2D, ReproducesABilinearSurfaceInsideAndOutsideTheGrid) {
  // z = 2x + 3y + xy is bilinear, so interpolation inside a cell and extrapolation from the
  // corner cells both reproduce it; the asymmetric grid exposes a swapped storage order.
  const double xs[] = {0.0, 1.0, 4.0};
  const double ys[] = {-2.0, 0.0};
  auto z = [](double x, double y) { return 2.0 * x + 3.0 * y + x * y; };
  double table[6];
  for (int j = 0; j < 2; ++j) {
    for (int i = 0; i < 3; ++i) {
      table[i + 3 * j] = z(xs[i], ys[j]);
    }
  }
  struct Case {
    double x;
    double y;
  };
  const Case cases[] = {
      {0.5, -1.0}, {2.5, -0.5}, {4.0, 0.0},  {1.0, -2.0},  // inside and on the grid
      {6.0, -5.0},                                         // above x, below y: last x, first y cell
      {-3.0, 2.0}, {7.0, 3.0},  {-1.0, -4.0},             // the other corners
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(lookup2D(xs, 3, ys, 2, table, c.x, c.y), z(c.x, c.y), 1e-12)
        << "x = " << c.x << ", y = " << c.y;
  }
}

}  // namespace
