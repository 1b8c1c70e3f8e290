// The output formulas of the unit block: theoretical flow and torque, port flows with their blend
// across +-20 bar, and the shaft torque with the loss-torque scaling below 10 rpm.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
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
    // line B drives the pump here although the mode sign says it pumps: the loss torque still
    // brakes the shaft, and the oil expands on its way to port A
    {"pump at -20 bar takes the lower values", pump, {100, 1000, -20, 1, 1.5e9},
     {100, -100 / pi, 100 + 1 + 2.0 / 15, -102, 100 / pi - 10}},
    {"pump at +20 bar takes the upper values", pump, {100, 1000, 20, 1, 1.5e9},
     {100, 100 / pi, 98, -100 + 1 - 2.0 / 15, -(100 / pi + 10)}},
    {"pump at 0 bar: means of both", pump, {100, 1000, 0, 1, 1.5e9}, {100, 0, 99.5, -100.5, -10}},
    {"pump at 10 bar: three quarters toward the upper", pump, {100, 1000, 10, 1, 1.5e9},
     {100, 50 / pi, 98 + 0.25 * (1 - 1.0 / 15 + 2), -99.8, -(50 / pi + 10)}},
    {"motor with negative mode sign", motor, {100, 1000, 300, -1, 1.5e9}, {100, 1500 / pi, -102, 103, 1500 / pi - 10}},
    {"Bt 0: no flow, no theoretical torque", pump, {0, 1000, 300, 1, 1.5e9}, {0, 0, -2, 1, -10}},
    {"Bt 0.25 halves the displacement of flow and torque", pump, {0.25, 1000, 300, 1, 1.5e9},
     {50, 750 / pi, 50 - 2, -50 + 1 - 1, -(750 / pi + 10)}},
    {"Bt 0.5 is not scaled", pump, {0.5, 1000, 300, 1, 1.5e9}, {100, 1500 / pi, 98, -101, -(1500 / pi + 10)}},
    {"pump with negative Bt, driven by line A", pump, {-50, 1000, 300, 1, 1.5e9}, {-100, -1500 / pi, -102, 103, 1500 / pi - 10}},
    {"pump with negative Bt, pumping into line B", pump, {-50, 1000, -300, 1, 1.5e9},
     {-100, 1500 / pi, -101, 98, -(1500 / pi + 10)}},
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

// The ports together lose the leakage QL and the oil the unit compresses, |k| * Qc, where it moves
// oil into the higher pressure; they gain |k| * Qc where it lets oil expand out of it, whatever the
// sign of the mode sign.
TEST(UnitOutputs, PortFlowsAlwaysSumToTheLeakageAndCompressionLoss) {
  for (double sigma : {pump, motor}) {
    for (double n : {1800.0, -1800.0}) {
      for (double k : {1.0, 0.3, -1.0}) {
        for (double dp : {-300.0, -20.0, -19.9, -5.0, 0.0, 7.5, 19.9, 20.0, 400.0}) {
          const double inputs[5] = {70, n, dp, k, 1.2e9};
          double out[outputWidth];
          deriveUnitOutputs(inputs, sigma, quantities, out);
          const double unitFlow = -sigma * out[outputTheoreticalFlow];  // out at port A
          const double compressed = 1e5 * unitFlow * dp / 1.2e9;        // < 0: expanded
          EXPECT_NEAR(out[outputPortAFlow] + out[outputPortBFlow],
                      -quantities[4] - std::fabs(k) * compressed, 1e-9)
              << "sigma " << sigma << " n " << n << " k " << k << " dp " << dp;
        }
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

// The losses work against the unit whatever mode sign it is handed, on and next to the axes Bt = 0
// and dp = 0 (where the sign of Mt is a convention and a held mode sign can be the other one), at
// speeds on both sides of zero and of the 10 rpm scaling:
// - the shaft torque differs from the loss-free torque sigma * Mt by the loss torque |k| * Ml,
//   against the rotation; at zero displacement there is no theoretical torque to drive it;
// - a unit that moves oil into the higher pressure (it pumps) puts at most its theoretical flow
//   into that line, and the oil it compresses is lost from the ports, never gained;
// - with stiff oil, no unit puts more than its theoretical flow into the line of higher pressure.
TEST(UnitOutputs, LossesWorkAgainstTheUnitOnAndNearTheAxes) {
  const double stiff = std::numeric_limits<double>::infinity();
  for (double sigma : {pump, motor}) {
    for (double bt : {-60.0, -0.5, -0.25, -0.0, 0.0, 0.25, 0.5, 60.0}) {
      for (double n : {-1800.0, -5.0, 0.0, 5.0, 1800.0}) {
        for (double dp : {-500.0, -20.0, -1.0, -0.0, 0.0, 1.0, 20.0, 500.0}) {
          for (double k : {-1.0, -0.4, 0.0, 0.4, 1.0}) {
            for (double bulkModulus : {1.5e8, stiff}) {
              const double inputs[5] = {bt, n, dp, k, bulkModulus};
              double out[outputWidth];
              deriveUnitOutputs(inputs, sigma, quantities, out);
              const auto where = ::testing::Message() << "sigma " << sigma << " Bt " << bt << " n " << n
                                                      << " dp " << dp << " k " << k << " E " << bulkModulus;
              const double loss = out[outputShaftTorque] - sigma * out[outputTheoreticalTorque];
              const double expected = std::fabs(k) * quantities[1] * std::min(1.0, std::fabs(n) / 10.0);
              EXPECT_LE(loss * n, 0.0) << where;
              EXPECT_NEAR(std::fabs(loss), expected, 1e-9) << where;
              if (bt == 0.0) {  // no displacement: no theoretical torque, the shaft only brakes
                EXPECT_EQ(out[outputTheoreticalTorque], 0.0) << where;
                EXPECT_LE(out[outputShaftTorque] * n, 0.0) << where;
              }

              const double unitFlow = -sigma * out[outputTheoreticalFlow];  // out at port A
              const double flowA = out[outputPortAFlow], flowB = out[outputPortBFlow];
              const bool pumping = unitFlow * dp > 0.0;
              if (pumping || bulkModulus == stiff) {
                if (dp >= 0.0) {
                  EXPECT_LE(flowA, unitFlow + 1e-9) << where;
                }
                if (dp <= 0.0) {
                  EXPECT_LE(flowB, -unitFlow + 1e-9) << where;
                }
              }
              if (pumping) {
                EXPECT_LE(flowA + flowB, 0.0) << where;
              }
            }
          }
        }
      }
    }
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
