#include "charge_circuit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

#include "oil.h"
#include "signal_blocks.h"

namespace {

const MachineConstants& builtIn = builtInMachineConstants();

constexpr double fiftyLitresPerMinute = 0.0008333333333333334;

TEST(CheckValve, OrificeFlowWithShiftedRoot) {
  EXPECT_EQ(checkValveFlow(builtIn.rootTwoOverDensity, 0.0, 0.0), 0.0);
  EXPECT_NEAR(checkValveFlow(builtIn.rootTwoOverDensity, 1000.0, 1.0), 2.09e-5, 0.01e-5);
  // Cd * A * sqrt(2/rho) * sign * (sqrt(|dp| + 1000) - sqrt(1000)) with rho = 841 kg/m^3.
  const double area = 3.141592653589793 * 0.008 * 0.008 / 4.0;
  for (double dp : {1000.0, 1e5, 3e6}) {
    const double expected = 0.65 * area * std::sqrt(2.0 / 841.0) * (std::sqrt(dp + 1000.0) - std::sqrt(1000.0));
    EXPECT_NEAR(checkValveFlow(builtIn.rootTwoOverDensity, dp, 1.0), expected, 1e-12 * expected) << "dp " << dp;
    EXPECT_EQ(checkValveFlow(builtIn.rootTwoOverDensity, -dp, 1.0), checkValveFlow(builtIn.rootTwoOverDensity, dp, 1.0));  // built on |dp|
    EXPECT_EQ(checkValveFlow(builtIn.rootTwoOverDensity, dp, -1.0), -checkValveFlow(builtIn.rootTwoOverDensity, dp, 1.0));
  }
}

TEST(CheckValve, CrackingPressureShiftsTheDrivingDifference) {
  EXPECT_EQ(checkValveDiff(25e5, 20e5, 0.0), 5e5);
  EXPECT_EQ(checkValveDiff(25e5, 20e5, 3e5), 2e5);
  EXPECT_EQ(checkValveDiff(25e5, 23e5, 3e5), -1e5);  // closed: 2 bar across, 3 to crack
  // With no cracking pressure the difference is the plain one, to the bit.
  for (const double line : {0.0, -0.0, 1.25e5, 3.3e7}) {
    EXPECT_EQ(std::signbit(checkValveDiff(line, line, 0.0)), std::signbit(line - line));
    EXPECT_EQ(checkValveDiff(2.5e6, line, 0.0), 2.5e6 - line);
  }
}

// A machine's own reliefs: an opening pressure and a characteristic of two points, the flow 0 at
// the opening, linear between the points and beyond the last.
TEST(ReliefValve, OpeningAndCharacteristicOfAMachine) {
  double v[machine::scalarCount];
  machine::builtInScalars(v);
  v[machine::mainReliefOpening] = 42100000.0;
  v[machine::mainReliefPointCount] = 2.0;
  v[machine::mainReliefPressureRise] = 1000000.0;
  v[machine::mainReliefFlow] = 0.001;
  v[machine::mainReliefPressureRise + 1] = 3000000.0;
  v[machine::mainReliefFlow + 1] = 0.002;
  const ReliefConstants relief = machineConstants(v).mainRelief;
  EXPECT_EQ(relief.threshold, 42000000.0);
  struct Case {
    double pressure;  // Pa at the pump end
    double flow;      // m^3/s
  };
  const Case cases[] = {{41000000.0, 0.0},  {42050000.0, 0.0},    {42100000.0, 0.0},
                        {42600000.0, 0.0005}, {43100000.0, 0.001}, {44100000.0, 0.0015},
                        {45100000.0, 0.002},  {47100000.0, 0.003}};
  for (const Case& c : cases) {
    const bool open = c.pressure > relief.threshold;
    EXPECT_NEAR(reliefFlow(relief, reliefInput(relief, c.pressure, open)), c.flow, 1e-15) << c.pressure;
    EXPECT_NEAR(reliefFlow(relief, reliefBInput(relief, c.pressure)), c.flow, 1e-15) << c.pressure;
  }
}

TEST(CheckValve, HeldSignAndLowerLimitKeepAClosedValveClosedBetweenMajorSteps) {
  std::int32_t signMode = 0;
  std::int32_t region = 0;
  auto flow = [&](double dp, bool major) {
    return lowerLimitZeroHeld(checkValveFlow(builtIn.rootTwoOverDensity, dp, heldSign(dp, signMode, major)), region, major);
  };
  EXPECT_EQ(flow(-5e5, true), 0.0);  // line above charge: closed
  EXPECT_EQ(flow(2e5, false), 0.0);  // charge rose above the line: still closed until next major
  EXPECT_GT(flow(2e5, true), 0.0);
  // Line rises above the charge pressure between major steps: held sign +1, raw flow stays positive.
  EXPECT_EQ(flow(-2e5, false), checkValveFlow(builtIn.rootTwoOverDensity, 2e5, 1.0));
  EXPECT_EQ(flow(-2e5, true), 0.0);
}

TEST(ChargeRelief, OpensAboveTwentyFiveBarAndGrowsWithoutBound) {
  struct Case {
    double pressure;
    double flow;
  };
  const Case cases[] = {
      {2000000.0, 0.0},  {2400000.0, 0.0},  // comparison is strict: disabled at the threshold
      {2450000.0, 0.0},  {2500000.0, 0.0},  // enabled, below the opening point
      {2600000.0, 0.5 * fiftyLitresPerMinute}, {2700000.0, fiftyLitresPerMinute},
      {3700000.0, 6.0 * fiftyLitresPerMinute},
  };
  for (const Case& c : cases) {
    const bool open = c.pressure > builtIn.chargeRelief.threshold;
    EXPECT_EQ(open, c.pressure > 2400000.0);
    EXPECT_NEAR(reliefFlow(builtIn.chargeRelief, reliefInput(builtIn.chargeRelief, c.pressure, open)), c.flow, 1e-15) << c.pressure;
  }
  EXPECT_EQ(reliefInput(builtIn.chargeRelief, 3e6, false), 0.0);
}

TEST(MainRelief, ValveAOpensAbove481BarWhenEnabled) {
  struct Case {
    double pressure;
    double flow;
  };
  const Case cases[] = {
      {48000000.0, 0.0}, {48100000.0, 0.0}, {49100000.0, 0.5 * fiftyLitresPerMinute},
      {50100000.0, fiftyLitresPerMinute}, {60100000.0, 6.0 * fiftyLitresPerMinute},
  };
  for (const Case& c : cases) {
    const bool open = c.pressure > builtIn.mainRelief.threshold;
    EXPECT_NEAR(reliefFlow(builtIn.mainRelief, reliefInput(builtIn.mainRelief, c.pressure, open)), c.flow, 1e-15) << c.pressure;
  }
  EXPECT_EQ(reliefFlow(builtIn.mainRelief, reliefInput(builtIn.mainRelief, 60e6, false)), 0.0);
}

TEST(MainRelief, ValveBMirrorsValveAWithoutAnEnable) {
  struct Case {
    double pressure;
    double input;
    double flow;
  };
  const Case cases[] = {
      {0.0, 0.0, 0.0},
      {48000000.0, 0.0, 0.0},        // not above the setting
      {48050000.0, -50000.0, 0.0},   // enabled, not yet open
      {48100000.0, 0.0, 0.0},
      {49100000.0, 1000000.0, 0.5 * fiftyLitresPerMinute},
      {50100000.0, 2000000.0, fiftyLitresPerMinute},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reliefBInput(builtIn.mainRelief, c.pressure), c.input) << c.pressure;
    EXPECT_NEAR(reliefFlow(builtIn.mainRelief, reliefBInput(builtIn.mainRelief, c.pressure)), c.flow, 1e-15) << c.pressure;
    EXPECT_EQ(reliefBInput(builtIn.mainRelief, c.pressure), reliefInput(builtIn.mainRelief, c.pressure, c.pressure > 48000000.0));
  }
}

TEST(ReliefLag, RateIsInverseTimeConstantTimesLag) {
  EXPECT_EQ(reliefLagRate(0.0, 0.0), 0.0);
  EXPECT_NEAR(reliefLagRate(fiftyLitresPerMinute, 0.0003), 1000.0 * (fiftyLitresPerMinute - 0.0003), 1e-15);
}

TEST(ChargePressureRate, NetFlowIntoTheChargeVolume) {
  const double k = effectiveBulkModulus(2e6);
  EXPECT_EQ(chargePressureRate(k, 0.0, 0.0, 0.0, 0.0, 0.001), 0.0);
  EXPECT_EQ(chargePressureRate(k, 0.0009765625, 0.00048828125, 0.000244140625, 0.000244140625, 0.001), 0.0);
  const double rate = chargePressureRate(k, 0.0005, 0.0001, 0.0001, 0.0001, 0.001);
  EXPECT_NEAR(rate, k * 0.0002 / 0.001, 1e-9 * rate);
  EXPECT_LT(chargePressureRate(k, 0.0, 0.0001, 0.0, 0.0, 0.001), 0.0);
}

}  // namespace
