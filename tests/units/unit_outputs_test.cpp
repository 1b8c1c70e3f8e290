// The output formulas of the unit block: theoretical flow and torque, port flows with their blend
// across +-20 bar, and the shaft torque with the loss-torque scaling below 10 rpm.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "unit_outputs.h"

namespace {

using namespace unit_block;

constexpr double pump = -1.0, motor = 1.0;  // sigma
// Qs 2 l/min, Ms 10 N m, Ps 0, Vi 100 cm^3, QL 1 l/min. With n = 1000 rpm the unit moves 100 l/min;
// at 300 bar and E = 1.5e9 Pa its compressibility flow is 2 l/min.
constexpr double quantities[5] = {2, 10, 0, 100, 1};
constexpr double pi = std::numbers::pi;

struct OutputCase {
  const char* what;
  double sigma;
  double inputs[5];    // Bt %, n rpm, dp bar, mode sign, bulk modulus Pa
  double expected[5];  // outputs 5..9: Qt, Mt, port A, port B, shaft torque
};

const OutputCase cases[] = {
    {"pump delivering at A", pump, {100, 1000, 300, 1, 1.5e9}, {100, 1500 / pi, 98, -101, -(1500 / pi + 10)}},
    {"pump at -20 bar takes the lower values", pump, {100, 1000, -20, 1, 1.5e9},
     {100, -100 / pi, 100 + 1 - 2.0 / 15, -102, 100 / pi + 10}},
    {"pump at +20 bar takes the upper values", pump, {100, 1000, 20, 1, 1.5e9},
     {100, 100 / pi, 98, -100 + 1 - 2.0 / 15, -(100 / pi + 10)}},
    {"pump at 0 bar: means of both", pump, {100, 1000, 0, 1, 1.5e9}, {100, 0, 99.5, -100.5, -10}},
    {"pump at 10 bar: three quarters toward the upper", pump, {100, 1000, 10, 1, 1.5e9},
     {100, 50 / pi, 98 + 0.25 * (1 - 1.0 / 15 + 2), -99.8, -(50 / pi + 10)}},
    {"motor with negative mode sign", motor, {100, 1000, 300, -1, 1.5e9}, {100, 1500 / pi, -102, 103, 1500 / pi - 10}},
    {"Bt 0: no flow, full torque", pump, {0, 1000, 300, 1, 1.5e9}, {0, 1500 / pi, -2, 1, -(1500 / pi + 10)}},
    {"Bt 0.25 halves the flow displacement only", pump, {0.25, 1000, 300, 1, 1.5e9},
     {50, 1500 / pi, 50 - 2, -50 + 1 - 1, -(1500 / pi + 10)}},
    {"Bt 0.5 is not scaled", pump, {0.5, 1000, 300, 1, 1.5e9}, {100, 1500 / pi, 98, -101, -(1500 / pi + 10)}},
    {"pump with negative Bt", pump, {-50, 1000, 300, 1, 1.5e9}, {-100, -1500 / pi, -102, 99, 1500 / pi + 10}},
    {"n 5 rpm halves the loss torque", pump, {100, 5, 300, 1, 1.5e9},
     {0.5, 1500 / pi, 0.5 - 2, -0.5 + 1 - 0.01, -(1500 / pi + 5)}},
    {"n 0: no loss torque", pump, {100, 0, 300, 1, 1.5e9}, {0, 1500 / pi, -2, 1, -1500 / pi}},
    {"mode sign 0 leaves out compression and loss torque", motor, {100, 1000, 300, 0, 1.5e9},
     {100, 1500 / pi, -102, 101, 1500 / pi}},
};

TEST(UnitOutputs, FormulasAtHandComputedPoints) {
  for (const OutputCase& c : cases) {
    double out[outputWidth];
    deriveUnitOutputs(c.inputs, c.sigma, quantities, out);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(out[i], quantities[i]) << c.what << ", output " << i;
    for (int i = 0; i < 5; ++i) {
      EXPECT_NEAR(out[5 + i], c.expected[i], 1e-9 * (1 + std::fabs(c.expected[i]))) << c.what << ", output " << 5 + i;
    }
  }
}

TEST(UnitOutputs, PortFlowsAlwaysSumToTheLeakageAndCompressionLoss) {
  for (double sigma : {pump, motor}) {
    for (double k : {1.0, 0.3, -1.0}) {
      for (double dp : {-300.0, -20.0, -19.9, -5.0, 0.0, 7.5, 19.9, 20.0, 400.0}) {
        const double inputs[5] = {70, 1800, dp, k, 1.2e9};
        double out[outputWidth];
        deriveUnitOutputs(inputs, sigma, quantities, out);
        const double qc = std::fabs(1e5 * (-sigma * out[outputTheoreticalFlow]) * dp / 1.2e9);
        EXPECT_NEAR(out[outputPortAFlow] + out[outputPortBFlow], -quantities[4] - k * qc, 1e-9)
            << "sigma " << sigma << " k " << k << " dp " << dp;
      }
    }
  }
}

TEST(UnitOutputs, PortBlendIsContinuousAtTheBandEdges) {
  for (double edge : {-20.0, 20.0}) {
    double below[outputWidth], above[outputWidth];
    const double inBelow[5] = {80, 1500, edge - 1e-9, 1, 1.5e9};
    const double inAbove[5] = {80, 1500, edge + 1e-9, 1, 1.5e9};
    deriveUnitOutputs(inBelow, pump, quantities, below);
    deriveUnitOutputs(inAbove, pump, quantities, above);
    EXPECT_NEAR(below[outputPortAFlow], above[outputPortAFlow], 1e-6) << edge;
    EXPECT_NEAR(below[outputPortBFlow], above[outputPortBFlow], 1e-6) << edge;
  }
}

TEST(UnitOutputs, NaNBulkModulusReachesOnlyTheTermsThatUseIt) {
  const double inputs[5] = {100, 1000, 300, 1, std::nan("")};
  double out[outputWidth];
  deriveUnitOutputs(inputs, pump, quantities, out);
  EXPECT_EQ(out[outputPortAFlow], 98);  // above +20 bar port A carries no compression term
  EXPECT_TRUE(std::isnan(out[outputPortBFlow]));
  EXPECT_NEAR(out[outputShaftTorque], -(1500 / pi + 10), 1e-9);
}

}  // namespace
