// Zero crossings: what counts as one, location on the dense output, merging into discrete hits,
// a limited integrator held at its limits, and the guard against chattering.
#include <ostream>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "recorder.h"

namespace {

using travon::HostedBlock;
using travon::engine::signalCrosses;
using namespace enginetest;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(SignalCrosses, FromEitherSideOntoOrAcrossZeroOnly) {
  struct Case {
    double before, after;
    bool crosses;
  };
  const Case cases[] = {
      {-1.0, 1.0, true},  {-1.0, 0.0, true},   {1.0, -1.0, true},  {1.0, 0.0, true},
      {1.0, -0.0, true},  {0.0, 1.0, false},   {0.0, -1.0, false}, {-0.0, 1.0, false},
      {-1.0, -0.5, false}, {2.0, 1.0, false},  {nan, 1.0, false},  {-1.0, nan, false},
      {-inf, 1.0, false}, {1.0, -inf, false},  {-inf, -inf, false}, {-1.0, inf, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(signalCrosses(c.before, c.after), c.crosses) << c.before << " -> " << c.after;
}

// x' = -1 from x0 lands where x = bias; the engine must take a major step just after the crossing,
// or, when the crossing lies within the event tolerance before a discrete hit, at the hit itself.
struct LandingCase {
  const char* name;
  double x0, period, bias;
  double crossing;  // exact crossing time
  bool merged;      // taken at the discrete hit at `crossing` rounded up
};

void PrintTo(const LandingCase& c, std::ostream* os) { *os << c.name; }

class Landing : public ::testing::TestWithParam<LandingCase> {};

TEST_P(Landing, IsLocatedJustAfterTheCrossing) {
  const LandingCase& c = GetParam();
  HostedBlock block("EngFall", {{c.x0}, {c.period}, {c.bias}});
  Inputs inputs;
  Recorder rec;
  const auto stats = travon::engine::simulate(block, inputs, rec, settings(1.5, 0.0));
  const auto& last = rec.rows.back().y;
  ASSERT_EQ(last[1], 1.0) << "never landed";
  const double landed = last[2];
  const double tolerance = 256.0 * std::numeric_limits<double>::epsilon() * c.crossing;
  if (c.merged) {
    EXPECT_EQ(landed, 0.75);
  } else {
    EXPECT_GE(landed, c.crossing - 4.0 * std::numeric_limits<double>::epsilon());
    EXPECT_LE(landed - c.crossing, 2.0 * tolerance);
    EXPECT_NE(landed, 0.75);
  }
  // The state where the body stopped is the state at the landing instant.
  EXPECT_NEAR(last[0], c.x0 - landed, 4.0 * std::numeric_limits<double>::epsilon());
  EXPECT_EQ(stats.zeroCrossings, 1);
  // A major step at the landing instant, and none between the crossing and it.
  bool stepAtLanding = false;
  for (const Row& r : rec.rows) {
    stepAtLanding = stepAtLanding || r.t == landed;
    EXPECT_FALSE(r.t > c.crossing && r.t < landed) << r.t;
  }
  EXPECT_TRUE(stepAtLanding);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Landing,
    ::testing::Values(LandingCase{"Continuous", 1.0, 0.0, 0.0, 1.0, false},
                      LandingCase{"WithinToleranceOfAHit", 0.75, 0.25, 1e-14, 0.75 - 1e-14, true},
                      LandingCase{"JustBeforeAHit", 0.75, 0.25, 1e-11, 0.75 - 1e-11, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A strongly curved signal: a linear estimate from the ends of the bracket keeps landing on the
// same side of the crossing, so without a correction the bracket closes from one side only (plain
// false position took 2349 probes here). The crossing must be found within the tolerance in a
// handful of probes.
TEST(CurvedSignal, IsLocatedInAFewProbes) {
  HostedBlock block("EngCurve", {});
  Inputs inputs;
  Recorder rec;
  const auto stats = travon::engine::simulate(block, inputs, rec, settings(1.5, 0.0));
  ASSERT_EQ(stats.zeroCrossings, 1);
  const double tolerance = 256.0 * std::numeric_limits<double>::epsilon();
  bool stepJustAfter = false;
  for (const Row& r : rec.rows)
    stepJustAfter = stepJustAfter || (r.t >= 1.0 && r.t <= 1.0 + 2.0 * tolerance);
  EXPECT_TRUE(stepJustAfter) << "no major step just after the crossing at t = 1";
  // One evaluation of the signals at the end of every step; the rest are probes.
  EXPECT_LE(stats.zcEvals - stats.steps, 20);
}

// x' = u within [0, 1]: rises from 0 with u = 1, reaches the upper limit at t = 1 and is held
// there (rate 0, disabled) until u turns to -2 at t = 2, then falls to the lower limit at 2.5 and
// is held there.
TEST(LimitedIntegrator, IsHeldAtItsLimitAndReleased) {
  HostedBlock block("EngLimit", {});
  Inputs input([](int, double t) { return t < 2.0 ? 1.0 : -2.0; });
  Recorder rec;
  const auto stats = travon::engine::simulate(block, input, rec, settings(3.0, 0.01));
  struct Expect {
    double t, x;
    bool held;
  };
  for (const Expect& e : {Expect{0.5, 0.5, false}, Expect{1.5, 1.0, true},
                          Expect{1.99, 1.0, true}, Expect{2.25, 0.5, false},
                          Expect{2.75, 0.0, true}, Expect{3.0, 0.0, true}}) {
    const Row& r = rec.at(e.t);
    ASSERT_NEAR(r.t, e.t, 1e-12);
    if (e.held) {
      EXPECT_EQ(r.x[0], e.x) << "held state not exactly at its limit at t = " << e.t;
    } else {
      EXPECT_NEAR(r.x[0], e.x, 1e-9) << "t = " << e.t;
    }
    EXPECT_EQ(r.firstDisabled, e.held) << "t = " << e.t;
  }
  EXPECT_EQ(stats.zeroCrossings, 3);
}

// The relay reaches its switching band at t = 1 and then switches every 2 d. With d = 0 the
// crossings follow each other within the event tolerance; with d = 1e-11 they are 40 times further
// apart than that but still crawl (1e11 crossings to the stop time): both must stop a run that
// is asked to stop on chattering. A band of 1 ms is a genuine fast cycle (a crossing every 2 ms)
// and must run to the end.
struct ChatterCase {
  const char* name;
  double band;
  bool stops;
};

void PrintTo(const ChatterCase& c, std::ostream* os) { *os << c.name; }

class Chattering : public ::testing::TestWithParam<ChatterCase> {};

TEST_P(Chattering, StopsTheRunNamingTheSignalOnlyWhenItChatters) {
  const ChatterCase& c = GetParam();
  HostedBlock block("EngRelay", {{c.band}});
  Inputs inputs;
  Recorder rec;
  auto s = settings(2.0);
  s.solver.chatterLimit = 50;
  s.solver.chatterStepOver = false;
  try {
    const auto stats = travon::engine::simulate(block, inputs, rec, s);
    EXPECT_FALSE(c.stops) << "the chattering run did not stop";
    EXPECT_EQ(stats.endTime, 2.0);
    EXPECT_LT(std::fabs(rec.rows.back().x[0]), 2.0 * c.band);
  } catch (const travon::engine::SimulationError& e) {
    ASSERT_TRUE(c.stops) << e.what();
    EXPECT_NE(std::string(e.what()).find("Zero-crossing signal 0 chatters at t = 1"),
              std::string::npos)
        << e.what();
    EXPECT_NEAR(e.stats().endTime, 1.0, 1e-9);
    EXPECT_EQ(e.stats().zeroCrossings, 51);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Chattering,
                         ::testing::Values(ChatterCase{"AtOnePoint", 0.0, true},
                                           ChatterCase{"JustBeyondTheEventTolerance", 1e-11, true},
                                           ChatterCase{"FastButGenuineCycle", 1e-3, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// By default a chattering signal is stepped over, not an error.
TEST(ChatteringStepOver, GoesOnWithAWarning) {
  HostedBlock block("EngRelay", {{0.0}});
  Inputs inputs;
  Recorder rec;
  auto s = settings(1.1);
  s.solver.chatterLimit = 20;
  const auto stats = travon::engine::simulate(block, inputs, rec, s);
  EXPECT_EQ(stats.endTime, 1.1);
  ASSERT_EQ(rec.warnings.size(), 1u);
  EXPECT_NE(rec.warnings.front().find("Zero-crossing signal 0 chatters"), std::string::npos);
  EXPECT_LT(std::fabs(rec.rows.back().x[0]), 0.01);
  // Stepped over for 1, 2, 4, ... of the 50 output intervals: a few bursts of events, not one per
  // interval.
  EXPECT_LT(stats.zeroCrossings, 10 * (s.solver.chatterLimit + 1));
}

}  // namespace
