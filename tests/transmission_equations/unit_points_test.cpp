#include "unit_points.h"

#include <gtest/gtest.h>

#include <iterator>
#include <limits>

#include "oil.h"

namespace {

// Relay states and first-output times of one unit's mode group, as the block starts them.
struct ModeGroupFixture {
  bool speedRelay = false;
  bool displacementRelay = false;
  bool pressureRelay = false;
  double speedTime = -std::numeric_limits<double>::infinity();
  double displacementTime = -std::numeric_limits<double>::infinity();
  double pressureTime = -std::numeric_limits<double>::infinity();
  ModeGroupState state() {
    return {speedRelay, displacementRelay, pressureRelay, speedTime, displacementTime, pressureTime};
  }
};

TEST(ModeGroups, FirstInstantGivesPlusPlusMinusWhateverTheInputs) {
  ModeGroupFixture charge, pump, motor;
  for (int repeat = 0; repeat < 2; ++repeat) {  // the whole first instant, not just the first call
    EXPECT_EQ(chargeModeCommand(-50.0, -1000.0, 0.0, charge.state()), 1.0);
    EXPECT_EQ(pumpModeCommand(-100.0, 50.0, 1000.0, 0.0, pump.state()), 1.0);
    EXPECT_EQ(motorModeCommand(1000.0, -50.0, 100.0, 0.0, motor.state()), -1.0);
  }
  // From the next instant the relays count.
  EXPECT_EQ(chargeModeCommand(-50.0, 1000.0, 0.002, charge.state()), -1.0);
  EXPECT_EQ(pumpModeCommand(-100.0, 50.0, 1000.0, 0.002, pump.state()), -1.0);
  EXPECT_EQ(motorModeCommand(1000.0, -50.0, 100.0, 0.002, motor.state()), 1.0);
}

TEST(ModeGroups, PumpRelaysHaveHysteresis) {
  struct Step {
    double pressureDiff;  // bar
    double displacement;  // %
    double speed;         // rpm
    double expected;
  };
  const Step steps[] = {
      {100.0, 50.0, 1000.0, 1.0},
      {-100.0, 50.0, 1000.0, -1.0},
      {-0.5, 50.0, 1000.0, -1.0},  // inside the pressure band: held
      {0.99, 50.0, 1000.0, -1.0},
      {1.0, 50.0, 1000.0, 1.0},    // switch-on point reached
      {1.0, 1.5, 1000.0, 1.0},     // displacement inside its band: held on
      {1.0, -2.0, 1000.0, -1.0},
      {1.0, 1.5, 1000.0, -1.0},    // held off
      {1.0, -50.0, -1000.0, 1.0},  // reversed speed and displacement
      {1.0, -50.0, 2.0, 1.0},      // speed inside its band: held
      {1.0, -50.0, 3.0, -1.0},
  };
  ModeGroupFixture pump;
  pumpModeCommand(0.0, 0.0, 0.0, 0.0, pump.state());  // first instant
  double t = 0.0;
  for (std::size_t k = 0; k < std::size(steps); ++k) {
    t += 0.002;
    EXPECT_EQ(pumpModeCommand(steps[k].pressureDiff, steps[k].displacement, steps[k].speed, t, pump.state()),
              steps[k].expected)
        << "step " << k;
  }
}

TEST(ModeGroups, MotorIsNegatedAndChargePumpDisplacementIsAlwaysOn) {
  ModeGroupFixture motor, charge;
  motorModeCommand(0.0, 0.0, 0.0, 0.0, motor.state());
  chargeModeCommand(0.0, 0.0, 0.0, charge.state());
  EXPECT_EQ(motorModeCommand(1000.0, 50.0, 100.0, 1.0, motor.state()), -1.0);
  EXPECT_EQ(motorModeCommand(-1000.0, 50.0, 100.0, 2.0, motor.state()), 1.0);
  EXPECT_EQ(motorModeCommand(-1000.0, 50.0, -100.0, 3.0, motor.state()), -1.0);
  EXPECT_EQ(chargeModeCommand(20.0, 1000.0, 1.0, charge.state()), 1.0);
  EXPECT_TRUE(charge.displacementRelay);
  EXPECT_EQ(chargeModeCommand(20.0, -1000.0, 2.0, charge.state()), -1.0);
  EXPECT_EQ(chargeModeCommand(-20.0, -1000.0, 3.0, charge.state()), 1.0);
}

TEST(UnitBulkModulus, HalfTheAbsolutePressureDifference) {
  const OilConstants& oil = builtInMachineConstants().oil;
  EXPECT_EQ(unitBulkModulus(oil, 0.0), effectiveBulkModulus(0.0));
  EXPECT_EQ(unitBulkModulus(oil, 200.0), effectiveBulkModulus(10000000.0));
  EXPECT_EQ(unitBulkModulus(oil, -200.0), unitBulkModulus(oil, 200.0));
  EXPECT_EQ(laggedModeSign(0.01), 1.0);
}

}  // namespace
