#include "signal_blocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>

namespace {

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

// One call of a held block: its input, the step kind and the expected output.
struct Step {
  double u;
  bool major;
  double expected;
};
constexpr bool major = true;
constexpr bool minor = false;

template <typename Block>
void runSteps(const Step* steps, std::size_t count, Block block) {
  for (std::size_t k = 0; k < count; ++k) {
    const double out = block(steps[k].u, steps[k].major);
    if (std::isnan(steps[k].expected)) {
      EXPECT_TRUE(std::isnan(out)) << "step " << k;
    } else {
      EXPECT_EQ(out, steps[k].expected) << "step " << k << ", u = " << steps[k].u;
    }
  }
}

TEST(LimitedState, ClampsInPlaceAtMajorStepsOnly) {
  struct Case {
    double state;
    bool major;
    double expected;
  };
  const Case cases[] = {
      {2.5e8, major, 2e8}, {2.5e8, minor, 2.5e8}, {-1.0, major, 0.0}, {-1.0, minor, -1.0},
      {2e8, major, 2e8},   {0.0, major, 0.0},     {1e8, major, 1e8},  {nan, major, nan},
  };
  for (const Case& c : cases) {
    double state = c.state;
    const double out = limitedState(state, 0.0, 2e8, c.major);
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(out) && std::isnan(state));
    } else {
      EXPECT_EQ(out, c.expected) << "state " << c.state;
      EXPECT_EQ(state, c.expected) << "state " << c.state;
    }
  }
}

TEST(SaturationHeld, RegionChangesOnlyAtMajorSteps) {
  const Step steps[] = {
      {3e8, major, 2e8},    // above: limited
      {1e8, minor, 2e8},    // back inside, region held: stays at the limit
      {1e8, major, 1e8},    // passes at the next major step
      {-3e8, minor, -3e8},  // crossed below between major steps: passes unlimited
      {-3e8, major, -2e8},
      {2e8, major, 2e8},    // exactly at the upper limit
      {-2e8, major, -2e8},  // exactly at the lower limit
      {0.0, minor, -2e8},
  };
  std::int32_t region = 0;
  runSteps(steps, std::size(steps), [&](double u, bool m) {
    return saturationHeld(u, -2e8, 2e8, region, m);
  });
  EXPECT_EQ(region, -1);
  std::int32_t upperRegion = 0;
  saturationHeld(2e8, -2e8, 2e8, upperRegion, major);
  EXPECT_EQ(upperRegion, 1);
}

TEST(LowerLimitZeroHeld, ZeroIsLimited) {
  const Step steps[] = {
      {0.0, major, 0.0}, {5.0, minor, 0.0}, {5.0, major, 5.0}, {-1.0, minor, -1.0}, {-1.0, major, 0.0},
  };
  std::int32_t region = 0;
  runSteps(steps, std::size(steps), [&](double u, bool m) { return lowerLimitZeroHeld(u, region, m); });
}

TEST(HeldSign, HoldsBetweenMajorStepsAndMapsZeroAndNanToZero) {
  const Step steps[] = {
      {2.0, major, 1.0}, {-3.0, minor, 1.0}, {-3.0, major, -1.0}, {0.0, major, 0.0},
      {7.0, minor, 0.0}, {nan, major, 0.0},  {-0.0, major, 0.0},
  };
  std::int32_t sign = 0;
  runSteps(steps, std::size(steps), [&](double u, bool m) { return heldSign(u, sign, m); });
}

TEST(AbsoluteHeldSign, SignChangeBetweenMajorStepsGivesNegativeOutput) {
  const Step steps[] = {
      {2.0, major, 2.0}, {-3.0, minor, -3.0}, {-3.0, major, 3.0}, {1.0, minor, -1.0}, {0.0, major, 0.0},
  };
  std::int32_t mode = 0;
  runSteps(steps, std::size(steps), [&](double u, bool m) { return absoluteHeldSign(u, mode, m); });
}

TEST(Relay, SwitchesAtItsPointsAndHoldsBetween) {
  const double inputs[] = {0.0, 3.0, 1.0, -3.0, 1.0, 2.9, 100.0, -2.9};
  const double outputs[] = {-1.0, 1.0, 1.0, -1.0, -1.0, -1.0, 1.0, 1.0};
  bool on = false;
  for (std::size_t k = 0; k < std::size(inputs); ++k) {
    EXPECT_EQ(relay(inputs[k], 3.0, -3.0, on), outputs[k]) << "evaluation " << k;
    EXPECT_EQ(on, outputs[k] > 0.0);
  }
}

TEST(InitialOutputOverride, OneThroughoutTheFirstInstantThenTheInput) {
  struct Case {
    double t;
    double u;
    double expected;
  };
  const Case cases[] = {
      {5.0, -1.0, 1.0},  // first evaluation: whatever the input
      {5.0, 0.0, 1.0},   // same instant again
      {5.002, -1.0, -1.0},
      {5.0, -1.0, 1.0},  // the stored instant matches again
      {6.0, 0.25, 0.25},
  };
  double firstOutputTime = -inf;
  for (const Case& c : cases) {
    EXPECT_EQ(initialOutputOverride(c.u, c.t, firstOutputTime), c.expected) << "t = " << c.t;
  }
  EXPECT_EQ(firstOutputTime, 5.0);
}

TEST(HeldComparison, StoresOnlyAtMajorSteps) {
  bool stored = false;
  EXPECT_TRUE(heldComparison(true, stored, major));
  EXPECT_TRUE(heldComparison(false, stored, minor));
  EXPECT_FALSE(heldComparison(false, stored, major));
  EXPECT_FALSE(heldComparison(true, stored, minor));
}

TEST(TwoPointDerivative, UsesTheLatestStoredPointBeforeNow) {
  struct Case {
    double record[4];  // time A, input A, time B, input B
    double t;
    double u;
    double expected;
  };
  const Case cases[] = {
      {{inf, 0.0, inf, 0.0}, 1.0, 5.0, 0.0},       // empty record
      {{1.0, 2.0, inf, 0.0}, 1.5, 3.0, 2.0},       // only A
      {{1.0, 2.0, inf, 0.0}, 1.0, 3.0, 0.0},       // not later than A, B empty
      {{1.0, 2.0, 2.0, 4.0}, 3.0, 6.0, 2.0},       // B newer and before t: B
      {{1.0, 2.0, 2.0, 4.0}, 1.5, 3.0, 2.0},       // t between: A
      {{2.0, 4.0, 1.0, 2.0}, 1.5, 3.0, 2.0},       // A newer but not before t: B
      {{2.0, 4.0, 1.0, 2.0}, 4.0, 10.0, 3.0},      // A newer and before t: A
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(twoPointDerivative(c.record, c.t, c.u), c.expected) << "t = " << c.t;
  }
}

TEST(DerivativeRecord, FillsEmptySlotsThenOverwritesTheOlder) {
  double record[4] = {inf, 0.0, inf, 0.0};
  recordDerivativePoint(record, 0.0, 10.0);
  EXPECT_EQ(record[derivativeRecord::timeA], 0.0);
  EXPECT_EQ(record[derivativeRecord::inputA], 10.0);
  EXPECT_EQ(record[derivativeRecord::timeB], inf);
  recordDerivativePoint(record, 1.0, 11.0);
  EXPECT_EQ(record[derivativeRecord::timeB], 1.0);
  EXPECT_EQ(record[derivativeRecord::inputB], 11.0);
  recordDerivativePoint(record, 2.0, 13.0);  // A is older
  EXPECT_EQ(record[derivativeRecord::timeA], 2.0);
  EXPECT_EQ(record[derivativeRecord::inputA], 13.0);
  recordDerivativePoint(record, 3.0, 16.0);  // now B is older
  EXPECT_EQ(record[derivativeRecord::timeB], 3.0);
  EXPECT_EQ(record[derivativeRecord::inputB], 16.0);
  // Between major steps the derivative is taken against the latest recorded point.
  EXPECT_DOUBLE_EQ(twoPointDerivative(record, 3.5, 17.0), 2.0);

  double tie[4] = {1.0, 1.0, 1.0, 2.0};
  recordDerivativePoint(tie, 4.0, 9.0);
  EXPECT_EQ(tie[derivativeRecord::timeA], 1.0);
  EXPECT_EQ(tie[derivativeRecord::timeB], 4.0);
}

TEST(LimitMode, UpdateRuleWithResetRequests) {
  using namespace limitMode;
  struct Case {
    double x;
    std::int32_t mode;
    double u;
    std::int32_t expectedMode;
    bool reset;
  };
  const double upper = 2e8;
  const Case cases[] = {
      // at the upper limit
      {upper, notAtLimit, 5.0, heldUpper, true},
      {upper, notAtLimit, -5.0, leavingUpper, true},
      {upper, heldUpper, -1.0, leavingUpper, true},
      {upper, heldUpper, 1.0, heldUpper, false},
      {upper, heldUpper, 0.0, heldUpper, false},
      {upper, leavingUpper, -1.0, leavingUpper, false},
      {upper, leavingUpper, 0.0, heldUpper, true},
      {upper, heldLower, -1.0, leavingUpper, true},
      // at the lower limit
      {0.0, notAtLimit, 0.0, heldLower, true},
      {0.0, notAtLimit, 1e-9, leavingLower, true},
      {0.0, heldLower, 0.0, heldLower, false},
      {0.0, heldLower, 1.0, leavingLower, true},
      {0.0, leavingLower, 1.0, leavingLower, false},
      {0.0, leavingLower, 0.0, heldLower, true},
      // strictly between: not at a limit, no reset, whatever the mode was
      {1e8, heldUpper, 5.0, notAtLimit, false},
      {1e8, leavingLower, -5.0, notAtLimit, false},
      // NaN input: modes at a limit are kept, any other becomes held
      {upper, heldUpper, nan, heldUpper, false},
      {upper, leavingUpper, nan, leavingUpper, false},
      {upper, notAtLimit, nan, heldUpper, true},
      {0.0, heldLower, nan, heldLower, false},
      {0.0, leavingLower, nan, leavingLower, false},
      {0.0, notAtLimit, nan, heldLower, true},
  };
  for (const Case& c : cases) {
    std::int32_t mode = c.mode;
    EXPECT_EQ(updateLimitMode(c.x, 0.0, upper, c.u, mode), c.reset)
        << "x " << c.x << " mode " << c.mode << " u " << c.u;
    EXPECT_EQ(mode, c.expectedMode) << "x " << c.x << " mode " << c.mode << " u " << c.u;
  }
}

}  // namespace
