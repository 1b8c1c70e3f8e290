// The shipped machines (machines/): the built-in one written out restates every value, and the
// others run their figures as a hand calculation gives them: the motor's speed from the pump's
// displacement and speed, the line pressure from the load torque and the motor's displacement.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "test_support.h"
#include "travon/machine.h"
#include "travon/scenario.h"
#include "travon/scenario_run.h"

namespace travon::scenario {
namespace {

using test_support::NamedByWhat;
using test_support::ScratchFolder;

const std::string machines = TRAVON_MACHINES_DIR;
const std::string scenarios = TRAVON_SCENARIOS_DIR;

Scenario withMachine(const ScratchFolder& dir, const std::string& machine, const std::string& rest = "") {
  return parseScenario("machine = \"" + machines + "/" + machine + "\"\n" + rest, "case.toml", dir.path());
}

TEST(ShippedMachines, TheBuiltInOneWrittenOutIsTheBuiltInMachineValueForValue) {
  const ScratchFolder dir;
  const Scenario s = withMachine(dir, "builtin.toml");
  ASSERT_TRUE(s.machine);
  // Every value the machine holds comes from the file, and the block gets the built-in vector.
  for (const MachineEntry& e : describeMachine(*s.machine)) {
    if (e.path.ends_with(".table")) continue;  // the compiled tables: no file to name
    EXPECT_EQ(e.origin.find("built-in"), std::string::npos) << e.path << " is not in the file";
  }
  const std::vector<double> written = machineParameter(*s.machine);
  const std::vector<double> builtIn = machineParameter(builtInMachine());
  ASSERT_EQ(written.size(), builtIn.size());
  for (std::size_t i = 0; i < written.size(); ++i)
    EXPECT_EQ(std::memcmp(&written[i], &builtIn[i], sizeof(double)), 0) << "slot " << i;
}

// A machine on a bench: the pump at full setting and a fixed speed, the motor at full setting on
// an inertia with a constant load torque, run until steady.
struct BenchCase {
  std::string what;
  std::string machine;
  double pumpDisplacement, motorDisplacement;  // cm3/rev, the machine file's
  double pumpSpeed;                            // rpm
  double torque;                               // N m
};

void PrintTo(const BenchCase& c, std::ostream* os) { *os << c.what; }

class MachineBench : public ::testing::TestWithParam<BenchCase> {};

std::vector<double> column(const ColumnRun& run, const std::string& name) {
  for (std::size_t c = 0; c < run.columns.size(); ++c)
    if (run.columns[c].name == name) return run.values[c];
  ADD_FAILURE() << "no column " << name;
  return {};
}

TEST_P(MachineBench, FlowFromDisplacementAndSpeedPressureFromTorque) {
  const BenchCase& c = GetParam();
  const ScratchFolder dir;
  const Scenario s = withMachine(
      dir, c.machine,
      "[time]\nstop = 8.0\noutput_interval = 0.01\n[inputs]\n"
      "pump_speed = { table = [[0.0, 0.0], [0.5, " + std::to_string(c.pumpSpeed) + "]] }\n"
      "pump_displacement = { table = [[0.0, 0.0], [1.0, 0.0], [3.0, 100.0]] }\n"
      "motor_displacement = 100.0\nmotor_speed = { load = true }\n"
      "[load]\nkind = \"inertia\"\ninertia = 0.5\nviscous = 0.0\n"
      "torque = { table = [[0.0, 0.0], [3.0, 0.0], [5.0, " + std::to_string(c.torque) + "]] }\n");
  const ColumnRun run = runScenarioInMemory(s);
  ASSERT_TRUE(run.summary.ok) << run.summary.error;
  const double motorSpeed = column(run, "motor_speed").back();
  const double dp = column(run, "line_a_pressure").back() - column(run, "line_b_pressure").back();
  // Hand calculation: the motor turns on the pump's flow, the line pressure carries the torque.
  const double idealSpeed = c.pumpDisplacement * c.pumpSpeed / c.motorDisplacement;        // rpm
  const double idealPressure = 2 * std::numbers::pi * c.torque / (c.motorDisplacement * 1e-6) / 1e5;  // bar
  // What the units' losses take: 2 to 9 % of the flow (both units' leakage and compression), 2 to
  // 8 % of the torque (the motor's friction).
  EXPECT_GT(motorSpeed / idealSpeed, 0.91) << motorSpeed << " rpm, ideal " << idealSpeed;
  EXPECT_LT(motorSpeed / idealSpeed, 0.98) << motorSpeed << " rpm, ideal " << idealSpeed;
  EXPECT_GT(dp / idealPressure, 1.02) << dp << " bar, ideal " << idealPressure;
  EXPECT_LT(dp / idealPressure, 1.08) << dp << " bar, ideal " << idealPressure;
}

INSTANTIATE_TEST_SUITE_P(
    Machines, MachineBench,
    ::testing::Values(BenchCase{"built-in at 1800 rpm and 500 N m", "builtin.toml", 81.795, 112.31, 1800, 500},
                      BenchCase{"wheel loader at 2100 rpm and 1000 N m", "wheel_loader.toml", 135, 160, 2100, 1000},
                      BenchCase{"wheel loader at 1500 rpm and 400 N m", "wheel_loader.toml", 135, 160, 1500, 400},
                      BenchCase{"mini dumper at 2800 rpm and 120 N m", "mini_dumper.toml", 28, 28, 2800, 120},
                      BenchCase{"mini dumper at 2000 rpm and 60 N m", "mini_dumper.toml", 28, 28, 2000, 60}),
    NamedByWhat{});

// The shipped scenario of each machine runs to its end, its peak pressure held by the reliefs.
struct ShippedCase {
  std::string what;
  std::string scenario;
  double reliefSetting;  // bar
};

void PrintTo(const ShippedCase& c, std::ostream* os) { *os << c.what; }

class ShippedMachineScenario : public ::testing::TestWithParam<ShippedCase> {};

TEST_P(ShippedMachineScenario, RunsToItsEndWithinItsReliefs) {
  const ShippedCase& c = GetParam();
  const Scenario s = loadScenario(scenarios + "/" + c.scenario);
  ASSERT_TRUE(s.machine);
  const ColumnRun run = runScenarioInMemory(s);
  ASSERT_TRUE(run.summary.ok) << run.summary.error;
  EXPECT_EQ(run.summary.stats.endTime, s.stopTime);
  const std::vector<double> a = column(run, "line_a_pressure"), b = column(run, "line_b_pressure");
  const double peak = std::max(*std::max_element(a.begin(), a.end()), *std::max_element(b.begin(), b.end()));
  EXPECT_LT(peak, c.reliefSetting + 30) << "bar";
  EXPECT_GT(peak, 0.3 * c.reliefSetting) << "bar: the cycle works the drive";
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ShippedMachineScenario,
                         ::testing::Values(ShippedCase{"wheel loader", "wheel_loader.toml", 450},
                                           ShippedCase{"mini dumper", "mini_dumper.toml", 380}),
                         NamedByWhat{});

TEST(WheelLoader, InThePileTheLinePressureIsWhatTheTractiveForceNeeds) {
  // 45 kN of pile and 4.7 kN of rolling resistance at 0.75 m through 50:1 at 92 %: 810 N m at the
  // motor, 2 pi 810 N m / 160 cm3 = 318 bar before the motor's losses (scenarios/wheel_loader.toml).
  const Scenario s = loadScenario(scenarios + "/wheel_loader.toml");
  const ColumnRun run = runScenarioInMemory(s);
  ASSERT_TRUE(run.summary.ok) << run.summary.error;
  const std::vector<double> t = column(run, "time"), a = column(run, "line_a_pressure"),
                            b = column(run, "line_b_pressure"), motor = column(run, "motor_displacement");
  const auto at = static_cast<std::size_t>(std::lower_bound(t.begin(), t.end(), 12.0) - t.begin());
  const double torque = (45000 + 0.04 * 12000 * 9.81) * 0.75 / (50 * 0.92);
  const double ideal = 2 * std::numbers::pi * torque / (160e-6 * motor[at] / 100) / 1e5;
  EXPECT_NEAR(ideal, 318 * 100 / motor[at], 1);
  EXPECT_GT((a[at] - b[at]) / ideal, 1.0) << a[at] - b[at] << " bar at " << motor[at] << " %";
  EXPECT_LT((a[at] - b[at]) / ideal, 1.08) << a[at] - b[at] << " bar at " << motor[at] << " %";
}

}  // namespace
}  // namespace travon::scenario
