#include "oil.h"

#include <gtest/gtest.h>

#include <cmath>

#include "lookup.h"
#include "machine_constants.h"

namespace {

double bulkTable(double temperature, double pressure) {
  return lookup2D(oil::bulkModulusTemperatures, oil::temperatureCount, oil::bulkModulusPressures,
                  oil::pressureCount, oil::bulkModulusTable, temperature, pressure);
}

TEST(OilTables, GridPointsReadBackInTemperatureFastestOrder) {
  struct Case {
    double temperature;
    double pressure;
    double modulus;
  };
  const Case cases[] = {
      {-20.0, 0.0, 1975600000.0},        {120.0, 0.0, 943700000.0},
      {-20.0, 80000000.0, 2360200000.0}, {120.0, 80000000.0, 1359600000.0},
      {50.0, 17200000.0, 1449300000.0},  {80.0, 34500000.0, 1341300000.0},
      {10.0, 51700000.0, 1952200000.0},  {110.0, 5000000.0, 1016300000.0},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(bulkTable(c.temperature, c.pressure), c.modulus)
        << c.temperature << " degC, " << c.pressure << " Pa";
  }
}

TEST(EffectiveBulkModulus, AirDominatesAtAtmosphericPressure) {
  const double expected = 1154000000.0 * 1.01 / (0.01 * 1154000000.0 / 1.2 / 100000.0 + 1.0);
  EXPECT_NEAR(effectiveBulkModulus(0.0), expected, 1e-6 * expected);
  EXPECT_NEAR(effectiveBulkModulus(0.0), 1.1995e7, 1e4);
}

TEST(EffectiveBulkModulus, AirFadesAtHighPressure) {
  EXPECT_NEAR(effectiveBulkModulus(80000000.0), 1588300000.0, 0.001 * 1588300000.0);
  // Stiffness grows monotonically with pressure over the table range.
  double previous = 0.0;
  for (double p = 0.0; p <= 80000000.0; p += 2000000.0) {
    const double k = effectiveBulkModulus(p);
    EXPECT_GT(k, previous) << "p = " << p;
    previous = k;
  }
}

TEST(EffectiveBulkModulus, ExtrapolatesTheTableBeyondItsPressureRange) {
  // 80 degC column: last segment 1434600000 -> 1588300000 over 51.7 -> 80 MPa, first segment
  // 1154000000 -> 1181100000 over 0 -> 5 MPa.
  const double lastSlope = (1588300000.0 - 1434600000.0) / (80000000.0 - 51700000.0);
  const double firstSlope = (1181100000.0 - 1154000000.0) / 5000000.0;
  const double above = 1588300000.0 + lastSlope * 40000000.0;
  EXPECT_NEAR(bulkTable(80.0, 120000000.0), above, 1e-3);
  EXPECT_NEAR(bulkTable(80.0, -50000.0), 1154000000.0 - firstSlope * 50000.0, 1e-3);
  EXPECT_NEAR(effectiveBulkModulus(120000000.0), above, 0.001 * above);
}

// The modulus is the two-dimensional table read at the oil temperature, to the last bit, inside
// the table, at its breakpoints, beyond both ends and for a NaN pressure: for the built-in oil and
// for oils at other temperatures (on a breakpoint, between two, at both ends of the table) with
// other air contents.
TEST(EffectiveBulkModulus, IsTheTableAtTheOilTemperatureExactly) {
  struct OilCase {
    double temperature;  // degC
    double airContent;
  };
  const OilCase oils[] = {{oil::temperature, oil::airContent}, {40.0, 0.01}, {55.5, 0.0},
                          {-20.0, 0.05},                         {120.0, 0.002}};
  const double pressures[] = {-99999.0, -50000.0, 0.0,         1.0,          4999999.0,
                              5000000.0, 17200000.0, 26000000.0, 51700000.0,  79999999.0,
                              80000000.0, 120000000.0, std::nan("")};
  for (const OilCase& o : oils) {
    double v[machine::scalarCount];
    machine::builtInScalars(v);
    v[machine::oilTemperature] = o.temperature;
    v[machine::oilAirContent] = o.airContent;
    const OilConstants machineOil = machineConstants(v).oil;
    for (const double p : pressures) {
      const double k = bulkTable(o.temperature, p);
      const double pa = p + oil::referencePressure;
      const double r = std::pow(oil::referencePressure / pa, oil::inversePolytropicExponent);
      const double expected =
          k * ((o.airContent * r + 1.0) / ((o.airContent * r * k / oil::polytropicExponent) / pa + 1.0));
      const double got = effectiveBulkModulus(machineOil, p);
      if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(got)) << o.temperature << " degC, p = " << p;
      } else {
        EXPECT_EQ(got, expected) << o.temperature << " degC, p = " << p;
      }
    }
  }
  // The built-in oil's own functions are those of its constants.
  EXPECT_EQ(effectiveBulkModulus(2e7), effectiveBulkModulus(builtInMachineConstants().oil, 2e7));
}

TEST(LineStiffness, CombinesOilAndWallInSeries) {
  const double oilModulus = effectiveBulkModulus(0.0);
  const double wall = 1100000000.0;  // wall table at 100000 Pa absolute
  EXPECT_NEAR(lookup1D(oil::wallPressures, oil::wallPressureCount, 100000.0, oil::wallStiffnessTable),
              wall, 1e-3);
  const double expected = 1.0 / (1.0 / oilModulus + oil::wallComplianceFactor / wall);
  EXPECT_NEAR(lineStiffness(0.0), expected, 1e-9 * expected);
  // At high pressure the wall (8e9 / 5.84) dominates the series combination.
  const double high = lineStiffness(60000000.0);
  EXPECT_LT(high, effectiveBulkModulus(60000000.0));
  EXPECT_LT(high, 8000000000.0 / oil::wallComplianceFactor);
}

// A stiffness that counts how often it is worked out and depends on the sign of zero.
int stiffnessCalls = 0;
double countedStiffness(const OilConstants& /*oil*/, double p) {
  ++stiffnessCalls;
  return std::signbit(p) ? -1.0 : 1.0e9 + p;
}

TEST(KeptStiffness, IsWorkedOutAgainOnlyWhenThePressureChanges) {
  KeptStiffness kept{};
  stiffnessCalls = 0;
  struct Call {
    double p;
    double expected;
    int calls;  // the count after the call
  };
  const Call calls[] = {
      {0.0, 1.0e9, 1},       {0.0, 1.0e9, 1},  {-0.0, -1.0, 2},      {-0.0, -1.0, 2},
      {2.5e6, 1.0025e9, 3},  {0.0, 1.0e9, 4},  {std::nan(""), 0, 5}, {std::nan(""), 0, 5},
  };
  for (const Call& c : calls) {
    const double got = keptStiffness(kept, c.p, countedStiffness, builtInMachineConstants().oil);
    if (std::isnan(c.p)) {
      EXPECT_TRUE(std::isnan(got));
    } else {
      EXPECT_EQ(got, c.expected) << "p = " << c.p;
    }
    EXPECT_EQ(stiffnessCalls, c.calls) << "p = " << c.p;
  }
  // The model's stiffnesses through a kept value are the functions themselves.
  KeptStiffness line{}, charge{};
  for (const double p : {0.0, 1.0e7, 1.0e7, 3.3e7, -5.0e4}) {
    const OilConstants& oil = builtInMachineConstants().oil;
    EXPECT_EQ(keptStiffness(line, p, lineStiffness, oil), lineStiffness(p));
    EXPECT_EQ(keptStiffness(charge, p, effectiveBulkModulus, oil), effectiveBulkModulus(p));
  }
}

}  // namespace
