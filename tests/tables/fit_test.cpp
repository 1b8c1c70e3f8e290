// The fitting path: least squares in the Legendre basis, conversion to monomials, rounding, and
// the writer of table rows.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "coefficient_fit.h"
#include "table_source.h"

namespace {

namespace fit = travon::fit;
using fit::CoefficientSet;
using fit::OperatingPoint;
using fit::SetHeader;

// Coefficients of table precision with mixed signs and magnitudes, so that every term matters.
std::vector<double> knownCoefficients(int count) {
  std::vector<double> c;
  for (int i = 0; i < count; ++i) {
    const double magnitude = std::pow(10.0, (i % 4) - 2);  // 0.01 .. 10
    c.push_back(fit::roundToSignificant((i % 3 == 1 ? -1.0 : 1.0) * magnitude * (1.0 + 0.1371 * i), 5));
  }
  return c;
}

std::vector<fit::Sample> samplesOf(const CoefficientSet& set, int pointsPerAxis) {
  std::vector<fit::Sample> samples;
  for (const OperatingPoint& p : fit::boxGrid(set.header.norm, pointsPerAxis))
    samples.push_back({p, fit::evaluateSet(set, p)});
  return samples;
}

struct RecoveryCase {
  fit::Powers powers;
  fit::Normalisation norm;
  double factor;
};

// Data made by a polynomial of the basis come back as exactly that polynomial's coefficients:
// the conversion from the Legendre basis and the term order are right for every power used.
TEST(CoefficientFit, RecoversAKnownPolynomialExactly) {
  const std::vector<RecoveryCase> cases = {
      {{0, 0, 0}, {100, 4000, 35}, 5},      {{1, 1, 1}, {100, 5006, 455}, 117},
      {{2, 2, 1}, {100, 5006, 455}, 14},    {{0, 2, 3}, {100, 4000, 35}, 6},
      {{3, 2, 3}, {100, 4020, 455}, 64},    {{3, 3, 3}, {100, 4020, 455}, 18},
      {{1, 0, 3}, {80, 3000, 400}, -2.5},
  };
  for (const RecoveryCase& c : cases) {
    const CoefficientSet truth{{c.powers, c.norm, c.factor}, knownCoefficients(c.powers.termCount())};
    const CoefficientSet fitted = fit::fitCoefficientSet(truth.header, samplesOf(truth, 7));
    EXPECT_EQ(fitted.coefficients, truth.coefficients)
        << "powers " << c.powers.bt << "," << c.powers.n << "," << c.powers.dp;
  }
}

TEST(CoefficientFit, EvaluatesTermsInTableOrderWithSignsDropped) {
  // Powers 1,1,1: c0 + c1 z + c2 y + c3 y z + c4 x + c5 x z + c6 x y + c7 x y z.
  const CoefficientSet set{{{1, 1, 1}, {100, 1000, 100}, 2.0}, {1, 2, 3, 4, 5, 6, 7, 8}};
  const double x = 0.5, y = 0.25, z = 0.75;
  const double expected = 2.0 * (1 + 2 * z + 3 * y + 4 * y * z + 5 * x + 6 * x * z + 7 * x * y + 8 * x * y * z);
  EXPECT_DOUBLE_EQ(fit::evaluateSet(set, {50, 250, 75}), expected);
  EXPECT_DOUBLE_EQ(fit::evaluateSet(set, {-50, -250, -75}), expected);
}

TEST(CoefficientFit, FitsNoisyDataInTheLeastSquaresSense) {
  // A cubic in z fitted with power 1: the best straight line through z^3 on [0, 1] is
  // 0.9 z - 0.2 (its error is orthogonal to 1 and z).
  const SetHeader header{{0, 0, 1}, {100, 1000, 100}, 1.0};
  std::vector<fit::Sample> samples;
  for (int i = 0; i <= 1000; ++i) {
    const double z = i / 1000.0;
    samples.push_back({{0, 0, 100 * z}, z * z * z});
  }
  const CoefficientSet set = fit::fitCoefficientSet(header, samples);
  ASSERT_EQ(set.coefficients.size(), 2u);
  EXPECT_NEAR(set.coefficients[0], -0.2, 2e-3);
  EXPECT_NEAR(set.coefficients[1], 0.9, 2e-3);
  const fit::Residuals r = fit::residuals(set, samples);
  EXPECT_NEAR(r.max, 0.3, 5e-3);  // at z = 1
  EXPECT_GT(r.rms, 0.0);
  EXPECT_LT(r.rms, r.max);
}

TEST(CoefficientFit, RejectsDataThatCannotDetermineTheCoefficients) {
  const SetHeader header{{2, 2, 1}, {100, 5006, 455}, 14};
  const CoefficientSet truth{header, knownCoefficients(18)};
  struct Case {
    std::vector<fit::Sample> samples;
    std::string message;
  };
  const std::vector<fit::Sample> grid = samplesOf(truth, 7);
  const std::vector<fit::Sample> fewPoints(grid.begin(), grid.begin() + 10);
  std::vector<fit::Sample> twoSpeeds;
  for (const fit::Sample& s : grid)
    if (s.point.n_rpm == 0 || s.point.n_rpm == 5006) twoSpeeds.push_back(s);
  std::vector<fit::Sample> diagonal;  // x, y and z always equal: x and y cannot be told apart
  for (int i = 0; i <= 20; ++i) diagonal.push_back({{5.0 * i, 250.3 * i, 22.75 * i}, 1.0});
  const std::vector<Case> cases = {
      {fewPoints, "too few points for powers 2,2,1: 18 coefficients need at least 18 points, the data have 10"},
      {twoSpeeds, "power 2 of n needs at least 3 distinct values of |n|, the data have 2"},
      {diagonal, "the points do not determine all 18 coefficients of powers 2,2,1"},
  };
  for (const Case& c : cases) {
    try {
      fit::fitCoefficientSet(header, c.samples);
      ADD_FAILURE() << "no error; expected: " << c.message;
    } catch (const fit::FitError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(CoefficientFit, RoundsToTablePrecision) {
  struct Case {
    double value;
    double rounded;
    const char* text;
  };
  const std::vector<Case> cases = {
      {-0.0357054321, -0.035705, "-0.035705"}, {1.00224999, 1.0022, "1.0022"},
      {-1.28214e-15, -1.2821e-15, "-1.2821e-15"}, {123456.7, 123460, "1.2346e+05"},
      {0.0, 0.0, "0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fit::roundToSignificant(c.value, 5), c.rounded) << c.value;
    EXPECT_EQ(fit::formatCoefficient(fit::roundToSignificant(c.value, 5)), c.text) << c.value;
  }
}

TEST(TableSource, WritesTheTenRowsOfASet) {
  const CoefficientSet set{{{1, 0, 0}, {100, 5006, 455}, 117}, {-0.035705, 1.0022}};
  std::ostringstream out;
  fit::writeSetRows(out, &set, 3, "");
  EXPECT_EQ(out.str(),
            "{1, EMPTY_CELL, EMPTY_CELL},\n{0, EMPTY_CELL, EMPTY_CELL},\n{0, EMPTY_CELL, EMPTY_CELL},\n"
            "{100, EMPTY_CELL, EMPTY_CELL},\n{5006, EMPTY_CELL, EMPTY_CELL},\n{455, EMPTY_CELL, EMPTY_CELL},\n"
            "{117, EMPTY_CELL, EMPTY_CELL},\n{-0.035705, 1.0022, EMPTY_CELL},\n"
            "{EMPTY_CELL, EMPTY_CELL, EMPTY_CELL},\n{EMPTY_CELL, EMPTY_CELL, EMPTY_CELL}\n");
  EXPECT_THROW(fit::writeSetRows(out, &set, 1, ""), std::invalid_argument);
}

}  // namespace
