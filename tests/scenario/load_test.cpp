// Loads whose torque follows the shaft speed (a fan, a torque curve): their laws against hand
// figures, and whole runs of the transmission driving them (the speed where the fan's torque
// meets the motor's, the fan's rated power at its rated speed).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "travon/scenario.h"
#include "travon/scenario_environment.h"
#include "travon/scenario_run.h"

namespace travon::scenario {
namespace {

constexpr double radPerSecondPerRpm = std::numbers::pi / 30.0;

// A run held in memory: the value of a column at its last row.
class LoadRun {
 public:
  explicit LoadRun(const Scenario& s) : run_(runScenarioInMemory(s)) {}
  const Summary& summary() const { return run_.summary; }
  const std::vector<double>& column(const std::string& name) const {
    for (std::size_t i = 0; i < run_.columns.size(); ++i) {
      if (run_.columns[i].name == name) return run_.values[i];
    }
    throw std::invalid_argument("no column " + name);
  }
  double last(const std::string& name) const { return column(name).back(); }
  bool has(const std::string& name) const {
    return std::any_of(run_.columns.begin(), run_.columns.end(),
                       [&](const Channel& c) { return c.name == name; });
  }

 private:
  ColumnRun run_;
};

TEST(FanLoad, RatedPowerGivesTheCoefficientAndTheTorqueFollowsTheSquareOfSpeed) {
  // 30 kW at 1500 rpm with 20 N m to start it: k = (P / w - T0) / w^2.
  const Scenario s = parseScenario(
      "[load]\nkind = \"fan\"\ninertia = 1.5\nbase_torque = 20\nrated_power = 30\n"
      "rated_speed = 1500\n",
      "fan.toml", {});
  ASSERT_TRUE(s.load.has_value());
  const Load& fan = *s.load;
  const double w = 1500.0 * radPerSecondPerRpm;  // 157.08 rad/s
  EXPECT_NEAR(fan.fanCoefficient, (30e3 / w - 20.0) / (w * w), 1e-15);
  EXPECT_NEAR(loadTorque(fan, 0.0, w) * w, 30e3, 1e-9 * 30e3);
  // Half the speed: the base torque and a quarter of the rest; backwards, the same against it.
  const double half = 20.0 + 0.25 * (30e3 / w - 20.0);
  EXPECT_NEAR(loadTorque(fan, 0.0, 0.5 * w), half, 1e-6 * half);
  EXPECT_NEAR(loadTorque(fan, 0.0, -0.5 * w), -half, 1e-6 * half);
  // The fan's law alone: no bearing friction unless the scenario gives one.
  EXPECT_DOUBLE_EQ(fan.viscous, 0.0);
  EXPECT_NEAR(loadTorque(fan, 0.0, 0.0), 0.0, 1e-12);
}

TEST(TableLoad, TorqueCurveIsInterpolatedOverSpeedAndHeldBeyondItsEnds) {
  const Scenario s = parseScenario(
      "[load]\nkind = \"table\"\ntorque_curve = { table = [[0, 10], [1000, 60], [2000, 210]] }\n",
      "curve.toml", {});
  ASSERT_TRUE(s.load.has_value());
  const Load& l = *s.load;
  for (const auto& [rpm, torque] : {std::pair{500.0, 35.0}, std::pair{1500.0, 135.0},
                                    std::pair{3000.0, 210.0}, std::pair{-100.0, 10.0}}) {
    EXPECT_NEAR(loadTorque(l, 0.0, rpm * radPerSecondPerRpm), torque, 1e-9) << rpm << " rpm";
  }
}

// The pump at 2000 rpm swivels out to 80 %, the motor at full displacement: the fan runs up to
// the speed where its torque meets the motor's. Cases: the fan's law given by its coefficient,
// the same law as a torque curve through its points every 100 rpm.
struct FanCase {
  const char* name;
  std::string load;
};

void PrintTo(const FanCase& c, std::ostream* os) { *os << c.name; }

class FanDrive : public ::testing::TestWithParam<FanCase> {};

constexpr double fanBase = 20.0;         // T0, N m
constexpr double fanCoefficient = 1e-2;  // k, N m s^2/rad^2

double fanTorque(double rpm) {
  const double w = rpm * radPerSecondPerRpm;
  return fanBase + fanCoefficient * w * w;
}

std::string fanCurve() {
  std::string rows;
  for (int rpm = 0; rpm <= 2000; rpm += 100) {
    rows += (rows.empty() ? "" : ", ") + std::string("[") + std::to_string(rpm) + ", " +
            std::to_string(fanTorque(rpm)) + "]";
  }
  return "kind = \"table\"\ntorque_curve = { table = [" + rows + "] }\n";
}

TEST_P(FanDrive, SettlesWhereTheFanTorqueMeetsTheMotorTorque) {
  const Scenario s = parseScenario(R"(
[time]
stop = 16.0
output_interval = 0.01
[inputs]
pump_speed = { table = [[0.0, 0.0], [1.0, 2000.0]] }
pump_displacement = { table = [[0, 0], [2, 0], [6, 80]] }
motor_displacement = 100
[load]
inertia = 1.5
)" + GetParam().load,
                                   std::string(GetParam().name) + ".toml", {});
  const LoadRun run(s);
  ASSERT_TRUE(run.summary().ok) << run.summary().error;
  const double rpm = run.last("motor_speed");
  const double torque = run.last("motor_torque");
  // Steady: the speed has stopped moving and the two torques agree.
  const auto& speeds = run.column("motor_speed");
  EXPECT_NEAR(speeds[speeds.size() - 101], rpm, 1e-3 * rpm) << "not settled";
  // The curve's chords lie above the parabola by at most k (dw)^2 / 4 = 0.27 N m.
  EXPECT_NEAR(torque, fanTorque(rpm), 0.3);
  // Solving T0 + k w^2 = T for w gives the speed the run settled at.
  const double w = std::sqrt((torque - fanBase) / fanCoefficient);
  EXPECT_NEAR(w / radPerSecondPerRpm, rpm, 2e-3 * rpm);
  // 160 N m near 1140 rpm: the working line carries the fan's torque, dp = 2 pi T / V_motor, with
  // the motor's own losses on top (up to a tenth).
  const double dp = (run.last("line_a_pressure") - run.last("line_b_pressure")) * 1e5;  // Pa
  const double ideal = 2.0 * std::numbers::pi * torque / 117e-6;
  EXPECT_GT(dp, ideal);
  EXPECT_LT(dp, 1.15 * ideal);
  // The pump turns 2000 rpm at 80 %: the motor cannot outrun the flow it is given.
  EXPECT_GT(rpm, 1000.0);
  EXPECT_LT(rpm, 2000.0 * 0.8 * 82.0 / 117.0 * 1.05);
}

INSTANTIATE_TEST_SUITE_P(
    Laws, FanDrive,
    ::testing::Values(FanCase{"coefficient", "kind = \"fan\"\nbase_torque = 20\ncoefficient = 1e-2\n"},
                      FanCase{"curve", fanCurve()}),
    [](const auto& info) { return std::string(info.param.name); });

// A 30 kW fan at 1500 rpm behind a controlled drive: at the target speed the motor delivers the
// fan's rated power.
TEST(FanDrive, DrawsItsRatedPowerAtItsRatedSpeed) {
  const LoadRun run(parseScenario(R"(
[time]
stop = 16.0
output_interval = 0.01
[inputs]
pump_speed = { table = [[0.0, 0.0], [1.0, 2000.0]] }
pump_displacement = { control = true }
motor_displacement = { control = true }
[load]
kind = "fan"
inertia = 1.5
rated_power = 30
rated_speed = 1500
[control]
target_speed = { table = [[0, 0], [2, 0], [8, 1500]] }
motor_min_displacement = 40
)",
                              "fan.toml", {}));
  ASSERT_TRUE(run.summary().ok) << run.summary().error;
  const double rpm = run.last("motor_speed");
  ASSERT_NEAR(rpm, 1500.0, 0.01 * 1500.0);
  // P = 30 kW (n / 1500)^3 at the speed reached.
  EXPECT_NEAR(run.last("motor_power"), 30.0 * std::pow(rpm / 1500.0, 3), 0.005 * 30.0);
  EXPECT_NEAR(run.last("motor_power"), 30.0, 0.02 * 30.0);
}

}  // namespace
}  // namespace travon::scenario
