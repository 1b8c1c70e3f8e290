// Where a run leaves its units' data: the warning of each unit and quantity beyond its table's
// fitted range, once per run, with the largest excursion.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "test_support.h"
#include "travon/scenario.h"
#include "travon/scenario_run.h"

namespace travon::scenario {
namespace {

using test_support::NamedByWhat;
using test_support::ScratchFolder;

std::vector<std::string> rangeWarnings(const std::vector<std::string>& warnings) {
  std::vector<std::string> found;
  for (const std::string& w : warnings)
    if (w.find("ran beyond the fitted range") != std::string::npos) found.push_back(w);
  return found;
}

// A unit module on its own, its speed and pressure difference ramped to the given ends at 5 s
// and 10 s.
std::string unitRun(const std::string& module, int configuration, double speedEnd, double pressureEnd) {
  return "[model]\nmodule = \"" + module + "\"\nparameters = [0.002, " + std::to_string(configuration) +
         "]\n[time]\nstop = 10.0\noutput_interval = 0.01\n[inputs]\nbt = 80.0\n"
         "n = { table = [[0.0, 200.0], [5.0, " + std::to_string(speedEnd) + "], [10.0, 200.0]] }\n"
         "dp = { table = [[0.0, 20.0], [10.0, " + std::to_string(pressureEnd) + "]] }\n" +
         "mode_sign = " + (configuration == 1 ? "-1.0" : "1.0") + "\n";
}

struct RangeCase {
  std::string what;
  std::string scenario;
  std::vector<std::string> warnings;  // the range warnings, in full
};

void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.what; }

class TableRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P(TableRange, WarnsOncePerUnitAndQuantityWithTheLargestExcursion) {
  const ScratchFolder dir;
  const Scenario s = parseScenario(GetParam().scenario, "case.toml", dir.path());
  std::vector<std::string> seen;
  const ColumnRun run = runScenarioInMemory(s, MemoryRunOptions{[&](const std::string& w) { seen.push_back(w); }, {}, {}});
  ASSERT_TRUE(run.summary.ok) << run.summary.error;
  EXPECT_EQ(rangeWarnings(run.summary.warnings), GetParam().warnings);
  EXPECT_EQ(rangeWarnings(seen), GetParam().warnings);  // told as the modules' warnings are
  // The run that writes files says the same in its summary.
  const RunResult files = runScenario(s, RunOptions{dir.path() / "out", false, false});
  EXPECT_EQ(rangeWarnings(files.summary.warnings), GetParam().warnings);
}

const std::string lundor = "Lundor (pump) ran beyond the fitted range of its built-in table: ";
const std::string kesmar = "Kesmar (motor) ran beyond the fitted range of its built-in table: ";
const std::string pirsel = "Pirsel (charge_pump) ran beyond the fitted range of its built-in table: ";

INSTANTIATE_TEST_SUITE_P(
    Cases, TableRange,
    ::testing::Values(
        RangeCase{"pump within its data", unitRun("Lundor", 0, 4000, 450), {}},
        RangeCase{"pump beyond in speed and pressure",
                  unitRun("Lundor", 0, 4500, 500),
                  {lundor + "speed up to 4500 rpm at t = 5 s, where the table's data span 0 to 4019 rpm",
                   lundor + "pressure difference up to 500 bar at t = 10 s, where the table's data span 0 to 455 bar"}},
        RangeCase{"motor reversed beyond its speed", unitRun("Kesmar", 1, -5200, -300),
                  {kesmar + "speed up to 5200 rpm at t = 5 s, where the table's data span 0 to 5005 rpm"}},
        RangeCase{"motor just at the end of its data", unitRun("Kesmar", 1, 5005, 453), {}},
        RangeCase{"charge pump beyond its pressure", unitRun("Pirsel", 0, 3000, 40),
                  {pirsel + "pressure difference up to 40 bar at t = 10 s, where the table's data span 0 to 35 bar"}}),
    NamedByWhat{});

TEST(TableRangeOfTheTransmission, TheDefaultRunSaysItsUnitsRanBeyondTheirPressureData) {
  // The reliefs open at 481 bar, above the 455 and 453 bar the pump's and the motor's tables reach.
  const ScratchFolder dir;
  const ColumnRun run = runScenarioInMemory(defaultScenario(), MemoryRunOptions{});
  ASSERT_TRUE(run.summary.ok) << run.summary.error;
  const std::vector<std::string> warnings = rangeWarnings(run.summary.warnings);
  ASSERT_EQ(warnings.size(), 2u) << ::testing::PrintToString(run.summary.warnings);
  EXPECT_EQ(warnings[0].rfind(lundor + "pressure difference up to 5", 0), 0u) << warnings[0];
  EXPECT_NE(warnings[0].find("where the table's data span 0 to 455 bar"), std::string::npos) << warnings[0];
  EXPECT_EQ(warnings[1].rfind(kesmar + "pressure difference up to 5", 0), 0u) << warnings[1];
  // The modules' own warning stays first.
  EXPECT_EQ(run.summary.warnings.front().rfind("[QL]", 0), 0u);
}

}  // namespace
}  // namespace travon::scenario

namespace travon::scenario {
namespace {

TEST(TableRangeOfTheTransmission, AScaledUnitIsHeldToItsScaledRange) {
  // A motor scaled to 250 cm3/rev has its speed limit times (112.3 / 250)^(1/3): 5005 rpm becomes
  // 3833 rpm, which a prescribed 4000 rpm passes.
  const ScratchFolder dir;
  const Scenario s = parseScenario(
      "[time]\nstop = 3.0\noutput_interval = 0.01\n[inputs]\npump_speed = 1500.0\n"
      "pump_displacement = { table = [[0.0, 0.0], [1.0, 30.0]] }\nmotor_displacement = 100.0\n"
      "motor_speed = { table = [[0.0, 0.0], [2.0, 4000.0], [3.0, 3000.0]] }\n"
      "[machine]\nmotor = { displacement = 250.0 }\n",
      "case.toml", dir.path());
  const ColumnRun run = runScenarioInMemory(s);
  ASSERT_TRUE(run.summary.ok) << run.summary.error;
  // The unit holds the speed it was given at its sample hit at 2 s until its next one.
  const std::string prefix = "Kesmar (motor) ran beyond the fitted range of its built-in table scaled to 250 cm3/rev: "
                             "speed up to 4000 rpm at t = 2";
  const std::vector<std::string> warnings = rangeWarnings(run.summary.warnings);
  const auto speed = std::find_if(warnings.begin(), warnings.end(), [&](const std::string& w) { return w.rfind(prefix, 0) == 0; });
  ASSERT_NE(speed, warnings.end()) << ::testing::PrintToString(warnings);
  const std::string span = "where the table's data span 0 to ";
  const double own = catalogue::displacementAtFullSetting(catalogue::builtInUnitTable("Kesmar"));
  EXPECT_NEAR(std::stod(speed->substr(speed->find(span) + span.size())), 5005 / std::cbrt(250 / own), 0.01) << *speed;
}

}  // namespace
}  // namespace travon::scenario
