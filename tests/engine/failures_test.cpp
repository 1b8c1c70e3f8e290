// Runs that fail: the error named, the results up to it kept, terminate always called once.
#include <ostream>
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "recorder.h"
#include "travon/entry.h"

namespace {

using travon::HostedBlock;
using travon::engine::Method;
using namespace enginetest;

// Counts the probe's "probe terminated" warnings while it lives.
class TerminateCount {
 public:
  TerminateCount()
      : previous_(travon::setWarningSink([this](const std::string& text) {
          if (text == "probe terminated") ++count;
        })) {}
  ~TerminateCount() { travon::setWarningSink(previous_); }
  int count = 0;

 private:
  travon::WarningSink previous_;
};

struct FailureCase {
  const char* name;
  double failure;  // the probe's failure parameter
  Method method;
  const char* message;  // empty: the run succeeds
  double lastRowAtMost;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class Failure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(Failure, IsReportedAndTerminateRunsOnce) {
  const FailureCase& c = GetParam();
  TerminateCount terminated;
  Recorder rec;
  {
    HostedBlock block("EngProbe", {{c.failure}});
    Inputs inputs;
    auto s = settings(1.0);
    s.blockStateNames = {"height"};
    s.blockOutputNames = {"level"};
    s.solver.method = c.method;
    std::string error;
    try {
      const auto stats = travon::engine::simulate(block, inputs, rec, s);
      EXPECT_EQ(stats.endTime, 1.0);
    } catch (const travon::engine::SimulationError& e) {
      error = e.what();
      if (!rec.rows.empty()) {
        EXPECT_EQ(e.stats().endTime, rec.rows.back().t);
      }
    }
    if (*c.message == '\0') {
      EXPECT_EQ(error, "");
    } else {
      EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
    EXPECT_EQ(terminated.count, 1) << "terminate before the block is destroyed";
  }
  EXPECT_EQ(terminated.count, 1);
  if (!rec.rows.empty()) {
    EXPECT_LE(rec.rows.back().t, c.lastRowAtMost);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Failure,
    ::testing::Values(
        FailureCase{"None", 0, Method::DormandPrince, "", 1.0},
        FailureCase{"ErrorInStart", 1, Method::DormandPrince, "probe refused to start", 0.0},
        FailureCase{"ErrorInOutputs", 2, Method::DormandPrince, "probe output failed", 0.5},
        FailureCase{"NanDerivative", 3, Method::DormandPrince,
                    "The derivative of state 0 (height) is not finite at t = 0.5", 0.5},
        FailureCase{"NanDerivativeImplicit", 3, Method::Esdirk,
                    "The derivative of state 0 (height) is not finite at t = 0.5", 0.5},
        FailureCase{"InfiniteState", 5, Method::Bdf, "State 0 (height) is not finite at t = 0.5 s",
                    0.5},
        FailureCase{"NanOutput", 7, Method::Esdirk,
                    "Output 0 (level) is not finite (nan) at t = 0.5 s", 0.5},
        FailureCase{"FixedStepRefused", 4, Method::Fixed, "probe needs a variable-step solver", 0.0},
        FailureCase{"VariableStepAccepted", 4, Method::DormandPrince, "", 1.0}),
    [](const auto& info) { return std::string(info.param.name); });

// Rates that are not finite only at trial points far from the last major step: every method must
// get past them with smaller steps and reach x = t.
class NonFiniteTrialRates : public ::testing::TestWithParam<Method> {};

TEST_P(NonFiniteTrialRates, AreSteppedPastWithSmallerSteps) {
  HostedBlock block("EngProbe", {{6.0}});
  Inputs inputs;
  Recorder rec;
  auto s = settings(1.0, 0.1);
  s.solver.method = GetParam();
  const auto stats = travon::engine::simulate(block, inputs, rec, s);
  EXPECT_EQ(stats.endTime, 1.0);
  EXPECT_NEAR(rec.rows.back().x[0], 1.0, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(EveryMethod, NonFiniteTrialRates,
                         ::testing::ValuesIn(travon::engine::allMethods),
                         [](const auto& info) { return methodTestName(info.param); });

TEST(Settings, ThatCannotRunAreRefusedBeforeTheBlockStarts) {
  struct Case {
    const char* what;
    void (*spoil)(travon::engine::SimulationSettings&);
    const char* message;
  };
  const Case cases[] = {
      {"stop before start", [](auto& s) { s.stopTime = -1.0; }, "the stop time must not lie before"},
      {"zero relative tolerance", [](auto& s) { s.solver.relTol = 0.0; },
       "the relative tolerance must be positive"},
      // Tighter than the rounding of a step: no method could meet it.
      {"relative tolerance 1e-300", [](auto& s) { s.solver.relTol = 1e-300; },
       "the relative tolerance (rel_tol) of 1e-300 is below 1e-14"},
      {"relative tolerance 5e-15", [](auto& s) { s.solver.relTol = 5e-15; },
       "the relative tolerance (rel_tol) of 5e-15 is below 1e-14"},
      {"negative absolute tolerance", [](auto& s) { s.solver.absTol = -1e-6; },
       "the absolute tolerance must be positive"},
      {"NaN maximum step", [](auto& s) { s.solver.maxStep = std::nan(""); },
       "the maximum step must be positive"},
      {"negative output interval", [](auto& s) { s.outputInterval = -0.1; },
       "the output interval must be 0 or positive"},
      // Shorter than double precision resolves over the run: it could never finish.
      {"largest step 1e-300", [](auto& s) { s.solver.maxStep = 1e-300; },
       "the largest step (max_step) of 1e-300 s is shorter than double precision resolves"},
      {"output interval 1e-300", [](auto& s) { s.outputInterval = 1e-300; },
       "the output interval (output_interval) of 1e-300 s"},
      {"fixed step 1e-13",
       [](auto& s) { s.solver.method = Method::Fixed, s.solver.fixedStep = 1e-13; },
       "the fixed step (step) of 1e-13 s"},
  };
  for (const Case& c : cases) {
    TerminateCount terminated;
    {
      HostedBlock block("EngProbe", {{0.0}});
      Inputs inputs;
      Recorder rec;
      auto s = settings(1.0);
      c.spoil(s);
      try {
        travon::engine::simulate(block, inputs, rec, s);
        ADD_FAILURE() << c.what << ": accepted";
      } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
            << c.what << ": " << e.what();
      }
      EXPECT_TRUE(rec.rows.empty()) << c.what;
    }
    EXPECT_EQ(terminated.count, 0) << c.what;
  }
}

TEST(Settings, AFixedStepTooShortIsRefusedOnlyForTheFixedMethod) {
  HostedBlock block("EngProbe", {{0.0}});
  Inputs inputs;
  Recorder rec;
  auto s = settings(1.0);
  s.solver.fixedStep = 1e-300;
  EXPECT_EQ(travon::engine::simulate(block, inputs, rec, s).endTime, 1.0);
}

TEST(Settings, ASampleTimeTooShortToResolveStopsTheRunBeforeItsFirstStep) {
  TerminateCount terminated;
  HostedBlock block("EngSampled", {{1e-300}, {0.0}});
  Inputs inputs;
  Recorder rec;
  try {
    travon::engine::simulate(block, inputs, rec, settings(10.0));
    FAIL() << "accepted";
  } catch (const travon::engine::SimulationError& e) {
    EXPECT_NE(std::string(e.what()).find("the block's sample time of 1e-300 s is shorter than "
                                         "double precision resolves over this run (1e-11 s)"),
              std::string::npos)
        << e.what();
    EXPECT_EQ(e.stats().steps, 0);
  }
  EXPECT_TRUE(rec.rows.empty());
}

// Settings a run can resolve but at whose pace it would take 1e10 steps: the run stops after a
// stretch of steps, naming the setting to change.
TEST(Pace, ARunThatWouldNeverReachItsStopTimeStopsNamingTheSetting) {
  struct Case {
    const char* what;
    const char* module;
    double parameter;
    void (*set)(travon::engine::SimulationSettings&);
    const char* advice;
  };
  const Case cases[] = {
      {"largest step", "EngProbe", 0.0, [](auto& s) { s.solver.maxStep = 1e-10; },
       "Raise the largest step (max_step = 1e-10 s)."},
      {"output interval", "EngProbe", 0.0, [](auto& s) { s.outputInterval = 1e-10; },
       "Raise the output interval (output_interval = 1e-10 s)."},
      {"fixed step", "EngProbe", 0.0,
       [](auto& s) { s.solver.method = Method::Fixed, s.solver.fixedStep = 1e-10; },
       "Raise the fixed step (step = 1e-10 s)."},
      {"sample time", "EngSampled", 1e-10, [](auto&) {}, "Raise the block's sample time (1e-10 s)."},
  };
  for (const Case& c : cases) {
    HostedBlock block(c.module, c.module == std::string("EngSampled")
                                    ? std::vector<std::vector<double>>{{c.parameter}, {0.0}}
                                    : std::vector<std::vector<double>>{{c.parameter}});
    Inputs inputs;
    Recorder rec;
    auto s = settings(1.0, 0.0);
    c.set(s);
    try {
      travon::engine::simulate(block, inputs, rec, s);
      ADD_FAILURE() << c.what << ": ran to the end";
    } catch (const travon::engine::SimulationError& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find("steps per simulated second"), std::string::npos) << message;
      EXPECT_NE(message.find(c.advice), std::string::npos) << c.what << ": " << message;
      EXPECT_LE(e.stats().steps, 200000) << c.what;
    }
  }
}

}  // namespace
