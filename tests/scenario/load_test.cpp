// Loads whose torque follows the shaft speed (a fan, a torque curve) and the brake of a vehicle:
// their laws against hand figures, and whole runs of the transmission driving them (the speed
// where the fan's torque meets the motor's, the parking brake holding on a grade, the brake's
// energy in the drive-cycle account).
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
#include "travon/vehicle.h"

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

// The 6 t vehicle of the shipped ramp on a 10 % grade, the pump turning in neutral: without a
// brake it rolls back; the parking brake holds it exactly still when its torque is enough, and
// slides at its holding force when it is not.
std::string gradeVehicle(const std::string& brake) {
  return R"(
[time]
stop = 13.0
output_interval = 0.01
[inputs]
pump_speed = { table = [[0.0, 0.0], [1.0, 2000.0]] }
pump_displacement = 0
motor_displacement = 100
[load]
kind = "vehicle"
mass = 6000.0
wheel_radius = 0.55
ratio = 16.0
axle_efficiency = 0.95
rotating_inertia = 0.5
rolling_resistance = 0.02
drag_area = 3.0
grade = 10
)" + brake;
}

TEST(ParkingBrake, HoldsTheVehicleOnTheGradeWithTheGradeForce) {
  const Scenario rolling = parseScenario(gradeVehicle(""), "creep.toml", {});
  const LoadRun creep(rolling);
  ASSERT_TRUE(creep.summary().ok) << creep.summary().error;
  EXPECT_LT(creep.last("distance"), -0.5) << "the drive alone holds it; the case shows nothing";
  EXPECT_FALSE(creep.has("brake_force"));

  // 10 kN m at the wheels holds 18.2 kN; the grade pulls m g sin(atan 0.1) = 5855 N.
  const Scenario held =
      parseScenario(gradeVehicle("brake = { parking = true, parking_torque = 10000 }\n"),
                    "held.toml", {});
  const LoadRun run(held);
  ASSERT_TRUE(run.summary().ok) << run.summary().error;
  const auto& distance = run.column("distance");
  const auto& speed = run.column("vehicle_speed");
  EXPECT_EQ(*std::max_element(distance.begin(), distance.end()), 0.0);
  EXPECT_EQ(*std::min_element(distance.begin(), distance.end()), 0.0);
  EXPECT_EQ(*std::min_element(speed.begin(), speed.end()), 0.0);
  const double gradeForceN = 6000.0 * standardGravity * std::sin(std::atan(0.10));
  EXPECT_NEAR(gradeForceN, 5854.79, 0.01);
  // The brake pushes uphill (against backward travel) with the grade force less what the motor
  // holds.
  const double holding = -run.last("brake_force") * 1e3;
  EXPECT_NEAR(holding, gradeForceN - run.last("tractive_force") * 1e3, 1e-6 * gradeForceN);
  EXPECT_NEAR(holding, gradeForceN, 0.01 * gradeForceN);
  EXPECT_EQ(run.last("brake_energy"), 0.0);
  ASSERT_TRUE(run.summary().energy && run.summary().energy->brake);
  EXPECT_EQ(*run.summary().energy->brake, 0.0);

  // 2 kN m holds only 3636 N: the vehicle slides back with the brake at that force, slower than
  // without it, and the brake takes energy.
  const LoadRun weak(parseScenario(
      gradeVehicle("brake = { parking = true, parking_torque = 2000 }\n"), "weak.toml", {}));
  ASSERT_TRUE(weak.summary().ok) << weak.summary().error;
  EXPECT_LT(weak.last("distance"), -0.1);
  EXPECT_GT(weak.last("distance"), creep.last("distance"));
  EXPECT_NEAR(weak.last("brake_force"), -2000.0 / 0.55 * 1e-3, 1e-9);
  EXPECT_GT(weak.last("brake_energy"), 0.0);
}

TEST(ParkingBrake, ReleasedTheVehicleRollsAsWithout) {
  // Applied for 5 s, released over half a second.
  const LoadRun run(parseScenario(gradeVehicle("brake = { parking = { table = [[0, 1], [5, 1], "
                                           "[5.5, 0]] }, parking_torque = 10000 }\n"),
                              "release.toml", {}));
  ASSERT_TRUE(run.summary().ok) << run.summary().error;
  const auto& t = run.column("time");
  const auto& distance = run.column("distance");
  const auto at5 = static_cast<std::size_t>(std::lower_bound(t.begin(), t.end(), 5.0) - t.begin());
  EXPECT_EQ(distance[at5], 0.0);
  EXPECT_LT(distance.back(), -0.1);
  EXPECT_NEAR(run.last("brake_force"), 0.0, 1e-12);
}

// A vehicle at 36 km/h on level ground without rolling or air drag, the drive in neutral, the
// service brake at 3 kN m: the brake slides at T / r and takes the kinetic energy less what the
// motor's drag takes, and the account closes.
TEST(ServiceBrake, StopsTheVehicleAndTakesItsKineticEnergy) {
  const Scenario s = parseScenario(R"(
[time]
stop = 16.0
output_interval = 0.01
[inputs]
pump_speed = 2000
pump_displacement = 0
motor_displacement = 0
[load]
kind = "vehicle"
mass = 6000.0
wheel_radius = 0.55
ratio = 16.0
rotating_inertia = 0.5
initial_speed = 36
[load.brake]
torque = 3000
)",
                                   "service.toml", {});
  const LoadRun run(s);
  ASSERT_TRUE(run.summary().ok) << run.summary().error;
  EXPECT_NEAR(run.column("brake_force")[100], 3000.0 / 0.55 * 1e-3, 1e-9);  // at 1 s, sliding
  EXPECT_EQ(run.last("vehicle_speed"), std::clamp(run.last("vehicle_speed"), -1e-6, 1e-6));
  // m_eq = m + J (i / r)^2 = 6423.1 kg; a >= F / m_eq stops it within v0 m_eq / F = 11.78 s and
  // v0^2 m_eq / (2 F) = 58.9 m.
  const double m = 6000.0 + 0.5 * std::pow(16.0 / 0.55, 2);
  const double force = 3000.0 / 0.55;
  const auto& speed = run.column("vehicle_speed");
  const auto stopped = std::find_if(speed.begin(), speed.end(), [](double v) { return v < 1e-3; });
  ASSERT_NE(stopped, speed.end());
  EXPECT_LT(run.column("time")[static_cast<std::size_t>(stopped - speed.begin())],
            10.0 * m / force);
  EXPECT_LT(run.last("distance"), 100.0 * m / (2.0 * force));
  EXPECT_GT(run.last("distance"), 0.9 * 100.0 * m / (2.0 * force));

  ASSERT_TRUE(run.summary().energy.has_value());
  const EnergyAccount& e = *run.summary().energy;
  ASSERT_TRUE(e.brake.has_value());
  const double kinetic = 0.5 * m * 100.0 * 1e-3;  // kJ
  EXPECT_NEAR(e.kineticChange, -kinetic, 1e-9 * kinetic);
  EXPECT_GT(*e.brake, 0.9 * kinetic);
  EXPECT_LT(*e.brake, kinetic);
  EXPECT_NEAR(e.wheels, e.kineticChange + e.potentialChange + e.rolling + e.air + e.resistance +
                            *e.brake,
              1e-4 * kinetic);
}

// The shipped ramp with a service brake helping the last deceleration: the drive-cycle account
// still closes with the brake's energy in it, and the target is followed as well.
TEST(ServiceBrake, DriveCycleAccountClosesWithTheBrakeInIt) {
  Scenario s = loadScenario(std::filesystem::path(TRAVON_SCENARIOS_DIR) / "vehicle_ramp.toml",
                            {{"load.brake", "{ torque = { table = [[0, 0], [37, 0], [38, 3000], "
                                            "[44, 3000], [45, 0]] } }"}});
  ASSERT_TRUE(s.vehicle && s.vehicle->brake);
  const LoadRun run(s);
  ASSERT_TRUE(run.summary().ok) << run.summary().error;
  const EnergyAccount& e = *run.summary().energy;
  ASSERT_TRUE(e.brake.has_value());
  EXPECT_GT(*e.brake, 0.05 * e.wheels);
  EXPECT_NEAR(e.kineticChange + e.potentialChange + e.rolling + e.air + e.resistance + *e.brake,
              e.wheels, 1e-3 * e.wheels);
  EXPECT_NEAR(e.pumpShaft, e.wheels + e.hydrostaticLoss + e.axleLoss, 1e-9 * e.pumpShaft);
  ASSERT_TRUE(run.summary().tracking.has_value());
  EXPECT_LT(run.summary().tracking->maxError, 0.10 * 30.0);
}

}  // namespace
}  // namespace travon::scenario
