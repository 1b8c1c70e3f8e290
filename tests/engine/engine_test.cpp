// The loop itself: every method on a linear system, discrete hits on their exact instants with the
// inputs held as their ports say, and integrator resets.
#include <ostream>
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "recorder.h"

namespace {

using travon::HostedBlock;
using travon::engine::Method;
using travon::engine::methodName;
using namespace enginetest;

TEST(Methods, NamesRoundTripAndUnknownNamesListTheKnownOnes) {
  for (Method m : travon::engine::allMethods)
    EXPECT_EQ(travon::engine::parseMethod(methodName(m)), m);
  try {
    travon::engine::parseMethod("euler");
    FAIL() << "an unknown method was accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("\"euler\""), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("dormand-prince"), std::string::npos) << e.what();
  }
}

struct MethodCase {
  Method method;
  double tolerance;  // on each state at t = 5
};

void PrintTo(const MethodCase& c, std::ostream* os) { *os << methodName(c.method); }

class LinearSystem : public ::testing::TestWithParam<MethodCase> {};

TEST_P(LinearSystem, ReachesTheAnalyticSolution) {
  HostedBlock block("EngLinear", {});
  Inputs inputs;
  Recorder rec;
  auto s = settings(5.0, 0.01);
  s.solver.method = GetParam().method;
  s.solver.relTol = 1e-6;
  s.solver.fixedStep = 1e-3;
  const auto stats = travon::engine::simulate(block, inputs, rec, s);
  ASSERT_EQ(rec.rows.back().t, 5.0);
  EXPECT_EQ(rec.rows.size(), 501u);
  const auto& y = rec.rows.back().y;
  const double tol = GetParam().tolerance;
  EXPECT_NEAR(y[0], std::exp(-5.0), tol);
  EXPECT_NEAR(y[1], std::sin(5.0), tol);
  EXPECT_NEAR(y[2], std::cos(5.0), tol);
  EXPECT_EQ(stats.endTime, 5.0);
  EXPECT_GT(stats.rhsEvals, stats.steps);
  EXPECT_EQ(stats.resets, 0);
  std::printf("[ figures  ] %-16s steps %ld, rhs evals %ld\n",
              std::string(methodName(GetParam().method)).c_str(), stats.steps, stats.rhsEvals);
}

INSTANTIATE_TEST_SUITE_P(
    EveryMethod, LinearSystem,
    ::testing::Values(MethodCase{Method::DormandPrince, 1e-5}, MethodCase{Method::BogackiShampine, 1e-5},
                      MethodCase{Method::TrBdf2, 1e-4}, MethodCase{Method::Esdirk, 1e-5},
                      MethodCase{Method::Rosenbrock, 1e-4},
                      MethodCase{Method::Bdf, 1e-4}, MethodCase{Method::Fixed, 1e-10}),
    [](const auto& info) { return enginetest::methodTestName(info.param.method); });

// The stiff methods on modes down to -1e5 1/s (the explicit ones would be held to steps of about
// 1e-5 s): each state within a small multiple of the tolerance of the analytic solution, at a
// cost that shows the step is not limited by the stability of the fast modes (about 2e5 steps).
// rosenbrock takes more: it leaves the time derivative of the rates out, and here the fast modes
// are driven by sin t.
struct StiffCase {
  Method method;
  long maxSteps;
};

void PrintTo(const StiffCase& c, std::ostream* os) { *os << methodName(c.method); }

class StiffLinearSystem : public ::testing::TestWithParam<StiffCase> {};

TEST_P(StiffLinearSystem, ReachesTheAnalyticSolution) {
  HostedBlock block("EngStiff", {});
  Inputs inputs;
  Recorder rec;
  auto s = settings(2.0, 0.1);
  s.solver.method = GetParam().method;
  s.solver.relTol = 1e-5;
  const auto stats = travon::engine::simulate(block, inputs, rec, s);
  const double lambda[3] = {-1.0, -1e3, -1e5};
  const double P[3][3] = {{1.0, 1.0, 0.0}, {0.0, 1.0, 1.0}, {1.0, 0.0, 1.0}};
  for (double t : {0.1, 1.0, 2.0}) {
    const Row& r = rec.at(t);
    ASSERT_EQ(r.t, t);
    double z[3];
    for (int i = 0; i < 3; ++i) {
      const double a = lambda[i] * lambda[i] / (1.0 + lambda[i] * lambda[i]);
      const double b = lambda[i] / (1.0 + lambda[i] * lambda[i]);
      z[i] = (1.0 - b) * std::exp(lambda[i] * t) + a * std::sin(t) + b * std::cos(t);
    }
    for (int i = 0; i < 3; ++i) {
      const double exact = P[i][0] * z[0] + P[i][1] * z[1] + P[i][2] * z[2];
      EXPECT_NEAR(r.y[i], exact, 2e-4 * std::max(std::fabs(exact), 0.1))
          << "state " << i << " at t = " << t;
    }
  }
  EXPECT_LT(stats.steps, GetParam().maxSteps);
  std::printf("[ figures  ] %-16s steps %ld, rhs evals %ld\n",
              std::string(methodName(GetParam().method)).c_str(), stats.steps, stats.rhsEvals);
}

INSTANTIATE_TEST_SUITE_P(StiffMethods, StiffLinearSystem,
                         ::testing::Values(StiffCase{Method::TrBdf2, 1000},
                                           StiffCase{Method::Esdirk, 1000},
                                           StiffCase{Method::Rosenbrock, 40000},
                                           StiffCase{Method::Bdf, 1000}),
                         [](const auto& info) {
                           return std::string(methodName(info.param.method));
                         });

// The largest step holds on the way to a stop instant too: with hits every 25 ms and steps of at
// most 20 ms, no method may reach a hit in one longer step (rosenbrock stretches a step to reach a
// stop instant that lies a little beyond it, but never past the largest step). Every major step is
// an output instant here, so the rows show every step.
class LargestStep : public ::testing::TestWithParam<Method> {};

TEST_P(LargestStep, HoldsOnTheWayToAStopInstant) {
  HostedBlock block("EngSampled", {{0.025}, {0.0}});
  Inputs inputs;
  Recorder rec;
  auto s = settings(1.0, 0.0);
  s.solver.method = GetParam();
  s.solver.maxStep = 0.02;
  travon::engine::simulate(block, inputs, rec, s);
  ASSERT_EQ(rec.rows.back().t, 1.0);
  int hitsReached = 0;
  for (std::size_t k = 1; k < rec.rows.size(); ++k) {
    const double t0 = rec.rows[k - 1].t, t1 = rec.rows[k].t;
    EXPECT_LE(t1 - t0, 0.02 * (1.0 + 1e-12)) << "step from t = " << t0;
    hitsReached += std::fabs(t1 / 0.025 - std::round(t1 / 0.025)) < 1e-9;
  }
  EXPECT_EQ(hitsReached, 40);
}

INSTANTIATE_TEST_SUITE_P(VariableStepMethods, LargestStep,
                         ::testing::ValuesIn(enginetest::variableStepMethods),
                         [](const auto& info) { return enginetest::methodTestName(info.param); });

// A discrete rate keeps its instants exact over 10^5 periods; a port of that rate is held between
// its hits, a port fixed in minor steps between major steps, a continuous port is not held.
struct RateCase {
  double period, offset;
};

void PrintTo(const RateCase& c, std::ostream* os) {
  *os << "period " << c.period << " s, offset " << c.offset << " s";
}

class DiscreteRate : public ::testing::TestWithParam<RateCase> {};

TEST_P(DiscreteRate, HitsExactInstantsAndHoldsItsPorts) {
  const double period = GetParam().period, offset = GetParam().offset;
  const long periods = 100000;
  const double stop = periods * period;
  HostedBlock block("EngSampled", {{period}, {offset}});
  Inputs ramp([](int, double t) { return t; });
  Recorder rec;
  const auto stats = travon::engine::simulate(block, ramp, rec, settings(stop, period));
  const auto& last = rec.rows.back();
  const long expectedHits = static_cast<long>(std::floor((stop - offset) / period + 1e-9)) + 1;
  // The last row is sampled before the update of the last hit counts it.
  EXPECT_EQ(last.y[0] + (offset == 0.0 ? 1.0 : 0.0), static_cast<double>(expectedHits));
  EXPECT_EQ(last.y[1], 0.0) << "hits off the exact instants offset + k * period";
  EXPECT_EQ(last.t, stop);

  // x0 = integral of t; x1 = left sum of t over the rate's hits; x2 = left sum over major steps.
  const double continuous = 0.5 * stop * stop;
  double held = 0.0;
  for (long k = 0;; ++k) {
    const double tk = offset + k * period;
    if (tk >= stop) break;
    held += (std::min(tk + period, stop) - tk) * tk;
  }
  EXPECT_NEAR(last.x[0], continuous, 1e-9 * continuous);
  EXPECT_NEAR(last.x[1], held, 1e-9 * continuous);
  EXPECT_LT(last.x[2], continuous);
  EXPECT_GE(last.x[2], held * (1.0 - 1e-12));
  EXPECT_GE(stats.steps, periods);
}

INSTANTIATE_TEST_SUITE_P(Rates, DiscreteRate,
                         ::testing::Values(RateCase{0.002, 0.0}, RateCase{0.001, 0.0003}));

// Output instants are exact multiples of the output interval, also between discrete hits.
TEST(OutputInstants, AreExactMultiplesOfTheInterval) {
  HostedBlock block("EngSampled", {{0.003}, {0.0}});
  Inputs ramp([](int, double t) { return t; });
  Recorder rec;
  travon::engine::simulate(block, ramp, rec, settings(1.0, 0.002));
  ASSERT_EQ(rec.rows.size(), 501u);
  for (std::size_t k = 0; k < rec.rows.size(); ++k) ASSERT_EQ(rec.rows[k].t, k * 0.002) << k;
}

// A multiple of the interval a few units of the last place before the stop time (70000 x 1e-7 is
// 8.7e-19 short of 0.007) is the stop time, not a row of its own just before the last one.
TEST(OutputInstants, MergeAMultipleThatRoundsJustShortOfTheStopTime) {
  for (const double stop : {0.007, 0.009}) {
    SCOPED_TRACE(stop);
    HostedBlock block("EngSampled", {{0.003}, {0.0}});
    Inputs ramp([](int, double t) { return t; });
    Recorder rec;
    travon::engine::simulate(block, ramp, rec, settings(stop, 1e-7));
    const std::size_t n = rec.rows.size();
    ASSERT_EQ(n, static_cast<std::size_t>(std::lround(stop / 1e-7)) + 1);
    EXPECT_EQ(rec.rows[n - 1].t, stop);
    EXPECT_EQ(rec.rows[n - 2].t, static_cast<double>(n - 2) * 1e-7);
  }
}

// Stop instants that rounding puts a few units of the last place apart are one major step, for
// every method: an output instant beside a hit (3 x 0.1 is 0.30000000000000004,
// 150 x 0.002 is 0.3) is the hit, its row the one a run with an output instant on every hit has at
// that instant; a hit just before the stop time (100 x 0.0007 is 0.06999999999999999) is the stop
// time.
struct NearCase {
  const char* what;
  double period;
  double outputInterval;
  double stop;
};

struct NearMethodCase {
  NearCase near;
  Method method;
};

void PrintTo(const NearMethodCase& c, std::ostream* os) {
  *os << c.near.what << " " << methodName(c.method);
}

class NearStopInstants : public ::testing::TestWithParam<NearMethodCase> {};

TEST_P(NearStopInstants, AreOneMajorStep) {
  const NearCase& c = GetParam().near;
  auto run = [&](double outputInterval) {
    HostedBlock block("EngSampled", {{c.period}, {0.0}});
    Inputs ramp([](int, double t) { return t; });
    Recorder rec;
    auto s = settings(c.stop, outputInterval);
    s.solver.method = GetParam().method;
    travon::engine::simulate(block, ramp, rec, s);
    return rec.rows;
  };
  const std::vector<Row> rows = run(c.outputInterval);
  const std::vector<Row> everyHit = run(c.period);
  const auto instants = static_cast<std::size_t>(std::ceil(c.stop / c.outputInterval - 1e-9));
  ASSERT_EQ(rows.size(), instants + 1);
  EXPECT_EQ(rows.back().t, c.stop);
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "row at t = " << row.t);
    // The row of the run with a row at every hit at the same instant, to the bit.
    const Row* same = nullptr;
    for (const Row& r : everyHit)
      if (r.t == row.t) same = &r;
    ASSERT_NE(same, nullptr) << "no hit at the row's instant";
    EXPECT_EQ(row.y, same->y);
    EXPECT_EQ(row.x, same->x);
    // Sampled before the update of the hit at that instant; none off the exact hit instants
    // before it.
    EXPECT_EQ(row.y[0], std::round(row.t / c.period));
    EXPECT_EQ(row.y[1], 0.0);
  }
}

std::vector<NearMethodCase> nearCases() {
  const NearCase near[] = {
      {"OutputBesideAHit", 0.002, 0.1, 0.6},
      {"HitJustBeforeTheStopTime", 0.0007, 0.0035, 0.07},
  };
  std::vector<NearMethodCase> all;
  for (const NearCase& c : near)
    for (Method m : travon::engine::allMethods) all.push_back({c, m});
  return all;
}

INSTANTIATE_TEST_SUITE_P(EveryMethod, NearStopInstants, ::testing::ValuesIn(nearCases()),
                         [](const auto& info) {
                           return std::string(info.param.near.what) + "_" +
                                  enginetest::methodTestName(info.param.method);
                         });

// An observer that asks to stop ends the run at that major step, without an error.
TEST(OutputInstants, EndWhereTheObserverAsksToStop) {
  struct StopAfterTen : Recorder {
    bool stopRequested() const override { return rows.size() >= 10; }
  };
  HostedBlock block("EngSampled", {{0.003}, {0.0}});
  Inputs ramp([](int, double t) { return t; });
  StopAfterTen rec;
  const auto stats = travon::engine::simulate(block, ramp, rec, settings(1.0, 0.002));
  ASSERT_EQ(rec.rows.size(), 10u);
  EXPECT_EQ(stats.endTime, rec.rows.back().t);
  EXPECT_LT(stats.endTime, 1.0);
}

// After a mode change at a major step the integrator must not keep what it knew of the old rate:
// x' = +1 until the switch, -1 after, ends at 2 * tSwitch - stop exactly.
class ResetOnRequest : public ::testing::TestWithParam<Method> {};

TEST_P(ResetOnRequest, GivesTheAnswerOfTheSwitchedRate) {
  HostedBlock block("EngSwitch", {{1.0}, {1.0}});
  Inputs inputs;
  Recorder rec;
  auto s = settings(2.0, 0.1);
  s.solver.method = GetParam();
  const auto stats = travon::engine::simulate(block, inputs, rec, s);
  const auto& y = rec.rows.back().y;
  ASSERT_EQ(y[1], -1.0);
  EXPECT_GE(y[2], 1.0);
  EXPECT_NEAR(y[0], 2.0 * y[2] - 2.0, 1e-9);
  EXPECT_EQ(stats.resets, 1);
}

INSTANTIATE_TEST_SUITE_P(EveryMethod, ResetOnRequest, ::testing::ValuesIn(travon::engine::allMethods),
                         [](const auto& info) { return enginetest::methodTestName(info.param); });

TEST(ResetOnRequest, NoResetWhenNothingAsksForOne) {
  HostedBlock block("EngSwitch", {{1.0}, {0.0}});
  Inputs inputs;
  Recorder rec;
  const auto stats = travon::engine::simulate(block, inputs, rec, settings(2.0, 0.1));
  EXPECT_EQ(stats.resets, 0);
}

}  // namespace
