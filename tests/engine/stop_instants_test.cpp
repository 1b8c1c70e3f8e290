// Output intervals against the shipped scenarios: every variable-step method completes each
// scenario at every interval of a table, with one row per output instant. Intervals whose
// multiples meet the units' 2 ms hits only to within rounding (3 x 0.1 is 0.30000000000000004,
// 150 x 0.002 is 0.3) are the ones that matter; the others, and some without any common multiple
// with the hits, guard the rest. The first of the near-misses lies before 0.6 s for every interval
// of the table, so the runs stop there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "recorder.h"
#include "travon/engine.h"
#include "travon/scenario.h"
#include "travon/scenario_run.h"

namespace {

using travon::engine::Method;
using travon::engine::methodName;
namespace sc = travon::scenario;

constexpr double kStop = 0.6;

const std::vector<double>& intervals() {
  static const std::vector<double> table = {
      // near-misses with the hits
      0.1, 0.05, 0.0021, 0.0019, 0.0017, 0.0013, 0.0011, 9e-4, 8e-4, 7e-4, 6e-4, 4.5e-4, 4e-4,
      3.5e-4, 3e-4, 2.2e-4, 2e-4, 1.5e-4, 1e-4, 5e-5,
      // multiples and fractions of the hits that meet them exactly
      0.5, 0.02, 0.01, 0.005, 0.003, 0.0025, 0.002, 1e-3, 5e-4, 2.5e-4,
      // no common multiple with the hits
      1.0 / 3000.0, 3.14159265358979e-3, 1.41421356237310e-3, 2.71828182845905e-4,
      0.0123456789, 0.0707106781186548};
  return table;
}

struct Case {
  std::string scenario;  // file stem in the scenarios folder
  Method method;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.scenario << " " << methodName(c.method); }

std::vector<Case> cases() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(TRAVON_SCENARIOS_DIR))
    if (entry.path().extension() == ".toml") names.push_back(entry.path().stem().string());
  std::sort(names.begin(), names.end());
  std::vector<Case> all;
  for (const std::string& name : names)
    for (Method m : enginetest::variableStepMethods) all.push_back({name, m});
  return all;
}

class OutputIntervals : public ::testing::TestWithParam<Case> {};

TEST_P(OutputIntervals, EveryRunCompletesWithOneRowPerOutputInstant) {
  const auto file = std::filesystem::path(TRAVON_SCENARIOS_DIR) / (GetParam().scenario + ".toml");
  for (const double interval : intervals()) {
    SCOPED_TRACE(::testing::Message() << "output_interval = " << interval << " s");
    sc::Scenario s = sc::loadScenario(file);
    s.stopTime = kStop;
    s.outputInterval = interval;
    s.solver.method = GetParam().method;
    // Signals that chatter for real (bench/README.md) are stepped over: what is tested here is
    // where the steps stop, not the valves.
    s.solver.chatterStepOver = true;
    const sc::ColumnRun run = sc::runScenarioInMemory(s);
    EXPECT_TRUE(run.summary.ok) << run.summary.error;
    if (!run.summary.ok || run.values.empty()) continue;
    // Rows at 0, at each multiple of the interval before the stop time, and at the stop time.
    const std::vector<double>& t = run.values[0];
    const double tol = 1e-12 * kStop;
    const auto multiples = static_cast<std::size_t>(std::ceil(kStop / interval - 1e-9));
    ASSERT_EQ(t.size(), multiples + 1);
    for (std::size_t k = 0; k + 1 < t.size(); ++k)
      ASSERT_NEAR(t[k], static_cast<double>(k) * interval, tol) << "row " << k;
    EXPECT_EQ(t.back(), kStop);
  }
}

// Output instants that lie on the units' hits (to within rounding) add no major step: every row
// is the row a run with an output instant at every hit has at that instant, to the bit.
class OutputOnHits : public ::testing::TestWithParam<Method> {};

TEST_P(OutputOnHits, GivesTheRowsOfARunWithARowAtEveryHit) {
  auto run = [](double interval) {
    sc::Scenario s = sc::defaultScenario();
    s.stopTime = kStop;
    s.outputInterval = interval;
    s.solver.method = GetParam();
    s.solver.chatterStepOver = true;
    sc::ColumnRun r = sc::runScenarioInMemory(s);
    EXPECT_TRUE(r.summary.ok) << r.summary.error;
    return r.values;
  };
  const auto everyHit = run(0.002);
  ASSERT_FALSE(everyHit.empty());
  for (const double interval : {0.1, 0.05, 0.02, 0.01, 0.006, 0.004}) {
    SCOPED_TRACE(::testing::Message() << "output_interval = " << interval << " s");
    const auto values = run(interval);
    ASSERT_EQ(values.size(), everyHit.size());
    const std::vector<double>& t = values[0];
    for (std::size_t k = 0; k < t.size(); ++k) {
      const auto at = std::find(everyHit[0].begin(), everyHit[0].end(), t[k]);
      ASSERT_NE(at, everyHit[0].end()) << "a row at t = " << t[k] << " s, between the hits";
      const auto row = static_cast<std::size_t>(at - everyHit[0].begin());
      for (std::size_t c = 1; c < values.size(); ++c)
        ASSERT_EQ(values[c][k], everyHit[c][row]) << "column " << c << " at t = " << t[k] << " s";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(VariableStepMethods, OutputOnHits,
                         ::testing::ValuesIn(enginetest::variableStepMethods),
                         [](const auto& info) { return enginetest::methodTestName(info.param); });

INSTANTIATE_TEST_SUITE_P(ShippedScenarios, OutputIntervals, ::testing::ValuesIn(cases()),
                         [](const auto& info) {
                           return info.param.scenario + "_" +
                                  enginetest::methodTestName(info.param.method);
                         });

}  // namespace
