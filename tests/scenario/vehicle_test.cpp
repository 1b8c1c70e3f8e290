// The vehicle on the motor shaft and the speed controller: the vehicle's forces against their
// closed forms, the controller's schedule, and whole runs of the transmission following a target
// speed (tracking, anti-windup, the pressure a grade takes, the energy account of a cycle).
#include <ostream>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <numbers>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"
#include "travon/hosted_block.h"
#include "travon/scenario.h"
#include "travon/scenario_run.h"
#include "travon/speed_control.h"
#include "travon/vehicle.h"

namespace travon::scenario {
namespace {

using test_support::ScratchFolder;

// The 6 t vehicle of the shipped ramp scenario.
Vehicle utilityVehicle() {
  Vehicle v;
  v.mass = 6000.0;
  v.wheelRadius = 0.55;
  v.ratio = 16.0;
  v.axleEfficiency = 0.95;
  v.rotatingInertia = 0.5;
  v.rollingResistance = 0.02;
  v.dragArea = 3.0;
  return v;
}

// The vehicle alone: its speed as the only state beside a block that does not touch it.
class CoastingVehicle : public engine::Environment {
 public:
  explicit CoastingVehicle(Vehicle vehicle, double v0) : vehicle_(std::move(vehicle)), v0_(v0) {}
  int numStates() const override { return 1; }
  void initialStates(double* x) const override { x[0] = v0_; }
  void input(int, double, const double*, double*) const override {}
  void derivatives(double t, const double* x, HostedBlock&, double* dx) const override {
    dx[0] = vehicleAcceleration(vehicle_, t, x[0], 0.0);
  }

 private:
  Vehicle vehicle_;
  double v0_;
};

class SpeedRecorder : public engine::Observer {
 public:
  void sample(double t, HostedBlock&, const double* envStates) override {
    times.push_back(t);
    speeds.push_back(envStates[0]);
  }
  std::vector<double> times, speeds;
};

// m_eq dv/dt = -c m g - 1/2 rho A v^2 with a = c m g / m_eq, b = rho A / (2 m_eq):
// v(t) = sqrt(a / b) tan(atan(v0 sqrt(b / a)) - sqrt(a b) t), until it stops.
TEST(Vehicle, CoastsDownAsTheClosedFormOfRollingAndAirDrag) {
  const Vehicle vehicle = utilityVehicle();
  const double v0 = 20.0;  // m/s
  const double m = equivalentMass(vehicle);
  EXPECT_DOUBLE_EQ(m, 6000.0 + 0.5 * std::pow(16.0 / 0.55, 2));
  const double a = vehicle.rollingResistance * vehicle.mass * standardGravity / m;
  const double b = vehicle.airDensity * vehicle.dragArea / (2.0 * m);
  const double phase = std::atan(v0 * std::sqrt(b / a));
  const double stopTime = phase / std::sqrt(a * b);

  // Up to 90 % of the time to rest, far from the smoothing of the rolling resistance at rest.
  engine::SimulationSettings settings;
  settings.stopTime = 0.9 * stopTime;
  settings.outputInterval = 1.0;
  settings.solver.method = engine::Method::DormandPrince;
  settings.solver.relTol = 1e-9;
  settings.solver.absTol = 1e-10;
  HostedBlock block("EngLinear", {});
  CoastingVehicle environment(vehicle, v0);
  SpeedRecorder recorder;
  engine::simulate(block, environment, recorder, settings);

  ASSERT_GT(recorder.times.size(), 20u);
  for (std::size_t i = 0; i < recorder.times.size(); ++i) {
    const double exact = std::sqrt(a / b) * std::tan(phase - std::sqrt(a * b) * recorder.times[i]);
    EXPECT_NEAR(recorder.speeds[i], exact, 1e-6 * v0) << "t = " << recorder.times[i];
  }
  EXPECT_LT(recorder.speeds.back(), 0.2 * v0);
}

TEST(Vehicle, GradeForceIsTheWeightAlongTheSlope) {
  Vehicle vehicle = utilityVehicle();
  for (const double grade : {0.0, 10.0, -30.0, 100.0}) {
    vehicle.grade = Signal(grade);
    EXPECT_NEAR(gradeForce(vehicle, 0.0),
                vehicle.mass * standardGravity * std::sin(std::atan(grade / 100.0)), 1e-9)
        << grade << " %";
  }
  // The rolling resistance carries the weight normal to the road.
  vehicle.grade = Signal(100.0);
  EXPECT_NEAR(rollingResistanceForce(vehicle, 0.0, 5.0),
              0.02 * vehicle.mass * standardGravity / std::sqrt(2.0), 1e-6);
}

// The axle loses (1 - eta) of the power in the direction it flows: forwards and backwards, driving
// and braking.
struct AxleCase {
  const char* name;
  double torque;  // N m at the motor
  double speed;   // m/s
  double factor;  // F r / (T i)
};

void PrintTo(const AxleCase& c, std::ostream* os) { *os << c.name; }

class AxleEfficiency : public ::testing::TestWithParam<AxleCase> {};

TEST_P(AxleEfficiency, AppliesInTheDirectionPowerFlows) {
  const Vehicle vehicle = utilityVehicle();
  const AxleCase& c = GetParam();
  EXPECT_NEAR(wheelForce(vehicle, c.torque, c.speed) * vehicle.wheelRadius / (c.torque * vehicle.ratio),
              c.factor, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Quadrants, AxleEfficiency,
    ::testing::Values(AxleCase{"driving_forwards", 300.0, 5.0, 0.95},
                      AxleCase{"braking_forwards", -300.0, 5.0, 1.0 / 0.95},
                      AxleCase{"driving_backwards", -300.0, -5.0, 0.95},
                      AxleCase{"braking_backwards", 300.0, -5.0, 1.0 / 0.95},
                      AxleCase{"at_rest", 300.0, 0.0, 1.0}),
    [](const auto& info) { return std::string(info.param.name); });

// The two-range schedule: the pump swivels out first, then the motor swivels back.
TEST(SpeedControl, ScheduleSwivelsThePumpFirstThenTheMotor) {
  SpeedControl control;
  control.motorControlled = true;
  control.motorMinDisplacement = 30.0;
  struct Point {
    double ratio, pump, motor;  // -, %, %
  };
  for (const Point& p : {Point{0.0, 0.0, 100.0}, Point{0.5, 50.0, 100.0}, Point{1.0, 100.0, 100.0},
                         Point{2.0, 100.0, 50.0}, Point{10.0 / 3.0, 100.0, 30.0},
                         Point{-2.0, -100.0, 50.0}}) {
    const double motor = scheduledMotorSetting(control, p.ratio);
    EXPECT_NEAR(motor, p.motor, 1e-9) << "c = " << p.ratio;
    EXPECT_NEAR(pumpSetting(p.ratio, motor), p.pump, 1e-9) << "c = " << p.ratio;
  }
  EXPECT_DOUBLE_EQ(ratioLimit(control, 100.0), 1.0 / 0.3);
  // The kinematics: the pump's and the motor's nominal displacements set the motor speed.
  const UnitSizes builtIn;
  EXPECT_NEAR(kinematicMotorSpeed(builtIn, 1.0, 2000.0), 2000.0 * 82.0 / 117.0, 1e-9);
  EXPECT_NEAR(kinematicRatio(builtIn, kinematicMotorSpeed(builtIn, 1.7, 1800.0), 1800.0), 1.7, 1e-12);
  // A pump at rest (before the drive starts it) and a prescribed motor at 0 % give finite
  // ratios: the kinematics take the lowest pump speed and motor setting instead.
  EXPECT_DOUBLE_EQ(kinematicRatio(builtIn, 500.0, 0.0),
                   kinematicRatio(builtIn, 500.0, lowestKinematicPumpSpeed));
  SpeedControl pumpAlone;
  EXPECT_DOUBLE_EQ(ratioLimit(pumpAlone, 0.0), 100.0);
  EXPECT_DOUBLE_EQ(ratioLimit(pumpAlone, 80.0), 1.0 / 0.8);
  // Either displacement moves at the rate limit: the pump in the first range, the motor (whose
  // setting is 1 / c) in the second.
  control.displacementRate = 20.0;
  EXPECT_NEAR(ratioRateLimit(control, 0.5, 100.0), 0.2, 1e-12);
  EXPECT_NEAR(ratioRateLimit(control, 2.0, 50.0) / (2.0 * 2.0), 0.2, 1e-12);
}

// A run held in memory, its columns by name.
class DriveRun {
 public:
  explicit DriveRun(const Scenario& s) : run_(runScenarioInMemory(s)) {}
  const Summary& summary() const { return run_.summary; }
  const std::vector<double>& column(const std::string& name) const {
    for (std::size_t i = 0; i < run_.columns.size(); ++i) {
      if (run_.columns[i].name == name) {
        return run_.values[i];
      }
    }
    throw std::invalid_argument("no column " + name);
  }
  struct Stats {
    double mean, min, max;
  };
  Stats over(const std::string& name, double from, double to) const {
    const auto& t = column("time");
    const auto& v = column(name);
    Stats s{0.0, 1e300, -1e300};
    int n = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
      if (t[i] >= from && t[i] <= to) {
        s.mean += v[i];
        s.min = std::min(s.min, v[i]);
        s.max = std::max(s.max, v[i]);
        ++n;
      }
    }
    s.mean /= n;
    return s;
  }

 private:
  ColumnRun run_;
};

// The 6 t vehicle on a 2000 rpm pump, both displacements controlled, with `extra` keys after
// [control]'s target speed.
Scenario controlledVehicle(const std::string& name, double stop, const std::string& target,
                           const std::string& grade = "0", const std::string& extra = "") {
  return parseScenario(R"(
[time]
stop = )" + std::to_string(stop) + R"(
output_interval = 0.01
[inputs]
pump_speed = { table = [[0.0, 0.0], [1.0, 2000.0]] }
pump_displacement = { control = true }
motor_displacement = { control = true }
[load]
kind = "vehicle"
mass = 6000.0
wheel_radius = 0.55
ratio = 16.0
axle_efficiency = 0.95
rotating_inertia = 0.5
rolling_resistance = 0.02
drag_area = 3.0
grade = )" + grade + R"(
[control]
motor_min_displacement = 40.0
target_speed = )" + target + "\n" + extra,
                       name + ".toml", {});
}

TEST(SpeedTracking, HoldsAConstantTargetAndTakesAStepWithoutOvershoot) {
  // 10 km/h from 6 s, a step to 12 km/h at 20 s.
  const DriveRun run(controlledVehicle(
      "flat", 40.0, "{ table = [[0, 0], [2, 0], [6, 10], [20, 10], [20.01, 12]] }"));
  ASSERT_TRUE(run.summary().ok) << run.summary().error;

  const auto hold = run.over("vehicle_speed", 14.0, 20.0);
  EXPECT_GT(hold.min, 0.98 * 10.0);
  EXPECT_LT(hold.max, 1.02 * 10.0);
  const auto step = run.over("vehicle_speed", 20.0, 40.0);
  EXPECT_LT(step.max - 12.0, 0.10 * (12.0 - 10.0)) << "overshoot";
  const auto settled = run.over("vehicle_speed", 32.0, 40.0);
  EXPECT_GT(settled.min, 0.98 * 12.0);
  EXPECT_LT(settled.max, 1.02 * 12.0);
  // No sustained oscillation: the last seconds move less than the first after the step.
  const auto late = run.over("vehicle_speed", 37.0, 40.0);
  EXPECT_LT(late.max - late.min, 0.005 * 12.0);
}

TEST(SpeedTracking, TargetAboveTopSpeedDoesNotWindUp) {
  // 70 km/h is beyond the top speed (about 50 km/h with the motor at 40 %); at 30 s the target
  // drops to 20 km/h.
  const DriveRun run(controlledVehicle(
      "windup", 50.0, "{ table = [[0, 0], [2, 0], [12, 70], [30, 70], [30.01, 20]] }"));
  ASSERT_TRUE(run.summary().ok) << run.summary().error;

  const auto pump = run.over("pump_displacement", 25.0, 30.0);
  const auto motor = run.over("motor_displacement", 25.0, 30.0);
  EXPECT_GT(pump.min, 99.9);
  EXPECT_NEAR(motor.mean, 40.0, 0.1);
  const double top = run.over("vehicle_speed", 29.0, 30.0).mean;
  EXPECT_LT(top, 60.0);
  EXPECT_GT(top, 35.0);

  // The speed follows the target down at once and does not undershoot it: an integral wound up
  // while the displacements were at their limits would hold them there and then overshoot.
  EXPECT_LT(run.over("vehicle_speed", 34.0, 35.0).mean, top - 0.3 * (top - 20.0));
  const auto after = run.over("vehicle_speed", 30.0, 50.0);
  EXPECT_GT(after.min, 20.0 - 0.10 * (top - 20.0));
  const auto settled = run.over("vehicle_speed", 45.0, 50.0);
  EXPECT_NEAR(settled.mean, 20.0, 0.02 * 20.0);
}

// Braking to a zero target: the vehicle comes to rest and stays there, and drives off again when
// the target leaves rest. The braking leaves the integral holding the drive's slip under the
// braking pressure; kept at rest, it would drive the vehicle off backwards.
struct BrakeCase {
  const char* name;
  double speed;  // km/h held before braking and after driving off again
};

void PrintTo(const BrakeCase& c, std::ostream* os) { *os << c.name; }

class BrakeToRest : public ::testing::TestWithParam<BrakeCase> {};

TEST_P(BrakeToRest, EndsAtRestAndStaysThereUntilTheTargetMoves) {
  const double v = GetParam().speed;
  // Up to v by 8 s, held to 14 s, braked to 0 by 20 s, held at 0 to 30 s, v again by 36 s.
  const std::string target = "{ table = [[0, 0], [2, 0], [8, " + std::to_string(v) + "], [14, " +
                             std::to_string(v) + "], [20, 0], [30, 0], [36, " +
                             std::to_string(v) + "]] }";
  const DriveRun run(controlledVehicle(GetParam().name, 42.0, target));
  ASSERT_TRUE(run.summary().ok) << run.summary().error;
  ASSERT_NEAR(run.over("vehicle_speed", 12.0, 14.0).mean, v, 0.02 * std::fabs(v));

  // At rest from 3 s after the target is, within a hundredth of a km/h (3 mm/s): on level ground
  // nothing pushes a vehicle at rest (the rolling resistance fades to 0 through rest), so with the
  // pump in neutral only the braking pressure bleeding off through the leakage moves it, by well
  // under a thousandth of a km/h. An integral still pushing the braking slip drives it at several
  // hundredths to tenths.
  const auto rest = run.over("vehicle_speed", 23.0, 29.99);
  EXPECT_GT(rest.min, -0.01) << "creeps backwards";
  EXPECT_LT(rest.max, 0.01) << "creeps forwards";
  const auto pump = run.over("pump_displacement", 23.0, 29.99);  // %
  EXPECT_LT(std::max(std::fabs(pump.min), std::fabs(pump.max)), 0.01) << "pump not in neutral";
  // The oil's compliance gives back the braking pressure as the vehicle stops and swings it back
  // a little, 0.1 to 0.2 km/h here; an integral still pushing the braking slip drives it back
  // three times as far.
  const auto stop = run.over("vehicle_speed", 18.0, 29.99);
  EXPECT_LT(v > 0.0 ? -stop.min : stop.max, 0.3) << "swings back";

  // The drive leaves neutral as the target does and follows it.
  const auto off = run.over("vehicle_speed", 40.0, 42.0);
  EXPECT_NEAR(off.mean, v, 0.02 * std::fabs(v));
}

INSTANTIATE_TEST_SUITE_P(Directions, BrakeToRest,
                         ::testing::Values(BrakeCase{"forward", 10.0},
                                           BrakeCase{"motor_range", 30.0},
                                           BrakeCase{"reverse", -8.0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SpeedTracking, GradeRaisesTheLoadLinePressureByItsForce) {
  // 8 km/h keeps the motor at full displacement; the road rises to 10 % from 20 s to 24 s.
  const Scenario s = controlledVehicle("grade", 40.0, "{ table = [[0, 0], [2, 0], [6, 8]] }",
                                       "{ table = [[0, 0], [20, 0], [24, 10]] }");
  const DriveRun run(s);
  ASSERT_TRUE(run.summary().ok) << run.summary().error;
  const Vehicle& v = *s.vehicle;
  EXPECT_NEAR(run.over("motor_displacement", 15.0, 40.0).min, 100.0, 1e-9);
  EXPECT_NEAR(run.over("vehicle_speed", 35.0, 40.0).mean, 8.0, 0.02 * 8.0);

  // Motor torque = F_grade r / (i eta); pressure = torque 2 pi / V_motor.
  const double gradeForceN = v.mass * standardGravity * std::sin(std::atan(0.10));
  const double torque = gradeForceN * v.wheelRadius / (v.ratio * v.axleEfficiency);
  const double expectedRise = torque * 2.0 * std::numbers::pi / 117e-6 * 1e-5;  // bar
  const double rise = run.over("line_a_pressure", 35.0, 40.0).mean -
                      run.over("line_a_pressure", 15.0, 20.0).mean;
  EXPECT_NEAR(rise, expectedRise, 0.10 * expectedRise);
  EXPECT_NEAR(run.over("grade", 35.0, 40.0).mean, 10.0, 1e-12);
  EXPECT_NEAR(run.over("tractive_force", 35.0, 40.0).mean,
              (gradeForceN + rollingResistanceForce(v, 40.0, 8.0 / 3.6)) * 1e-3, 0.02 * gradeForceN * 1e-3);
}

// A vehicle already moving at the start: the displacements start where the kinematics put them
// for its speed, so it neither stops nor surges while the lines fill.
TEST(SpeedTracking, StartsAtItsInitialSpeedWithTheDisplacementsSet) {
  Scenario s = controlledVehicle("moving", 6.0, "15");
  s.inputs[1] = Signal(2000.0);  // the pump turns from the start
  s.vehicle->initialSpeed = 15.0;
  const DriveRun run(s);
  ASSERT_TRUE(run.summary().ok) << run.summary().error;
  const double kinematic = 15.0 * metresPerSecondPerKmh * 16.0 / 0.55 * 60.0 /
                           (2.0 * std::numbers::pi) * 117.0 / (2000.0 * 82.0);  // pump fraction
  EXPECT_NEAR(run.column("pump_displacement").front(), 100.0 * kinematic, 0.05 * 100.0 * kinematic);
  EXPECT_DOUBLE_EQ(run.column("vehicle_speed").front(), 15.0);
  const auto speed = run.over("vehicle_speed", 0.0, 6.0);
  EXPECT_GT(speed.min, 0.97 * 15.0);
  EXPECT_LT(speed.max, 1.03 * 15.0);
}

// An inertia on the motor shaft, the pump alone controlled and the motor held at 80 %: the target
// is the motor's speed in rpm, and the controller takes a load step.
TEST(SpeedTracking, InertiaFollowsAMotorSpeedTargetWithThePumpAlone) {
  const DriveRun run(parseScenario(R"(
[time]
stop = 20.0
[inputs]
pump_speed = { table = [[0.0, 0.0], [0.5, 1500.0]] }
pump_displacement = { control = true }
motor_displacement = 80
[load]
inertia = 2.0
viscous = 2.0
torque = { table = [[0, 0], [10, 0], [10.05, 200]] }
[control]
target_speed = { table = [[0, 0], [1, 0], [4, 800]] }
)",
                                   "inertia.toml", {}));
  ASSERT_TRUE(run.summary().ok) << run.summary().error;
  ASSERT_TRUE(run.summary().tracking.has_value());
  EXPECT_EQ(run.summary().tracking->unit, "rpm");
  EXPECT_FALSE(run.summary().energy.has_value());
  EXPECT_DOUBLE_EQ(run.over("motor_displacement", 0.0, 20.0).min, 80.0);
  EXPECT_DOUBLE_EQ(run.over("motor_command", 0.0, 20.0).max, 80.0);
  for (const auto& [from, to] : {std::pair{8.0, 10.0}, std::pair{18.0, 20.0}}) {
    const auto speed = run.over("motor_speed", from, to);
    EXPECT_GT(speed.min, 0.98 * 800.0) << from;
    EXPECT_LT(speed.max, 1.02 * 800.0) << from;
  }
  // The load step needs more pump displacement at the same speed: the leakage grows with the
  // pressure.
  EXPECT_GT(run.over("pump_displacement", 19.0, 20.0).mean,
            run.over("pump_displacement", 9.0, 10.0).mean + 1.0);
}

// A shipped machine file, named as a scenario names it.
std::string shippedMachine(const std::string& name) {
  return "machine = \"" TRAVON_SCENARIOS_DIR "/../machines/" + name + ".toml\"\n";
}

// The 12 t loader of scenarios/wheel_loader.toml on the machine of `machineText` (none: the
// built-in one), its pump at 2100 rpm, following `target` (km/h) with the gains of `gains`.
Scenario loaderOn(const std::string& machineText, const std::string& target,
                  const std::string& gains) {
  return parseScenario(machineText + R"(
[time]
stop = 14.0
output_interval = 0.01
[inputs]
pump_speed = { table = [[0.0, 0.0], [1.0, 2100.0]] }
pump_displacement = { control = true }
motor_displacement = { control = true }
[load]
kind = "vehicle"
mass = 12000.0
wheel_radius = 0.75
ratio = 50.0
axle_efficiency = 0.92
rotating_inertia = 2.0
rolling_resistance = 0.04
drag_area = 5.0
[control]
motor_min_displacement = 35.0
displacement_rate = 40.0
target_speed = )" + target + "\n" + gains,
                       "loader.toml", {});
}

// The kinematics take each unit of the run's machine in the proportion of its table's displacement
// at full setting to the built-in table's (81.80 cm³/rev for the pump Lundor, 112.31 for the motor
// Kesmar): a unit on its built-in table, or on that table read from its data file, exactly as the
// built-in 82 and 117 cm³/rev. In steady state at the target the controller's set point is the ratio
// c = n_motor V_motor / (n_pump V_pump) of those sizes.
struct SizeCase {
  const char* name;
  std::string machine;  // the scenario's machine text
  double pump, motor;   // cm³/rev, by hand
  bool exact;           // the built-in sizes to the bit
  friend void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }
};

class MachineKinematics : public ::testing::TestWithParam<SizeCase> {};

TEST_P(MachineKinematics, TakesTheUnitsAtTheirTablesSizesAndSetsTheSteadyRatioByThem) {
  const SizeCase& c = GetParam();
  const Scenario s = loaderOn(c.machine, "6.0", "");
  ASSERT_EQ(s.machine.has_value(), !c.machine.empty());
  const UnitSizes sizes = kinematicSizes(s.machine ? &*s.machine : nullptr);
  // 6 km/h with the pump at 2100 rpm: the loader's motor turns 50 / (2 pi 0.75 m) rpm per m/min.
  const double motorRpmPerKmh = 50.0 / (2.0 * std::numbers::pi * 0.75) * 1000.0 / 60.0;
  const double hand = 6.0 * motorRpmPerKmh * c.motor / (2100.0 * c.pump);
  ControllerInputs in{};
  in.targetSpeed = in.speed = 6.0;
  in.motorRpmPerSpeedUnit = motorRpmPerKmh;
  in.pumpSpeed = 2100.0;
  in.motorSetting = 100.0;
  const ControllerOutput out = speedController(*s.control, sizes, in, {0.0, hand});
  if (c.exact) {
    EXPECT_EQ(sizes.pump, pumpNominalDisplacement);
    EXPECT_EQ(sizes.motor, motorNominalDisplacement);
  }
  EXPECT_NEAR(sizes.pump / c.pump, 1.0, 1e-4);
  EXPECT_NEAR(sizes.motor / c.motor, 1.0, 1e-4);
  EXPECT_NEAR(out.ratio / hand, 1.0, 2e-4);
}

INSTANTIATE_TEST_SUITE_P(
    Machines, MachineKinematics,
    ::testing::Values(
        SizeCase{"NoMachine", "", 82.0, 117.0, true},
        SizeCase{"BuiltInWrittenOut", shippedMachine("builtin"), 82.0, 117.0, true},
        SizeCase{"BuiltInTablesFromTheirFiles",
                 "[machine]\npump = { table = \"" TRAVON_TABLE_FILES_DIR "/lundor.toml\" }\n"
                 "motor = { table = \"" TRAVON_TABLE_FILES_DIR "/kesmar.toml\" }\n",
                 82.0, 117.0, true},
        SizeCase{"WheelLoader", shippedMachine("wheel_loader"), 82.0 * 135.0 / 81.80,
                 117.0 * 160.0 / 112.31, false},
        SizeCase{"MiniDumper", shippedMachine("mini_dumper"), 82.0 * 28.0 / 81.80,
                 117.0 * 28.0 / 112.31, false},
        SizeCase{"LargerMotorAlone", "[machine]\nmotor = { displacement = 250 }\n", 82.0,
                 117.0 * 250.0 / 112.31, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The feed-forward alone (no feedback: kp = ki = kd = 0) brings the loader to its 6 km/h target
// on every machine as closely as on the built-in one: within what the units' leakage takes. With
// the built-in sizes on the wheel loader's 135 and 160 cm³ units it would run 20 % fast.
class FeedForward : public ::testing::TestWithParam<std::pair<const char*, std::string>> {};

TEST_P(FeedForward, ReachesTheTargetWithoutTheFeedbacksCorrection) {
  const DriveRun run(loaderOn(GetParam().second, "{ table = [[0, 0], [2, 0], [5, 6], [14, 6]] }",
                              "kp = 0.0\nki = 0.0\nkd = 0.0\n"));
  ASSERT_TRUE(run.summary().ok) << run.summary().error;
  // The 28 cm³ drive accelerates the 12 t on its reliefs until 9.5 s.
  const auto held = run.over("vehicle_speed", 11.0, 14.0);
  EXPECT_GT(held.min, 0.95 * 6.0);
  EXPECT_LT(held.max, 1.05 * 6.0);
  EXPECT_DOUBLE_EQ(run.over("motor_displacement", 11.0, 14.0).min, 100.0) << "first range";
}

INSTANTIATE_TEST_SUITE_P(Machines, FeedForward,
                         ::testing::Values(std::pair{"BuiltIn", std::string()},
                                           std::pair{"WheelLoader", shippedMachine("wheel_loader")},
                                           std::pair{"MiniDumper", shippedMachine("mini_dumper")}),
                         [](const auto& info) { return std::string(info.param.first); });

// The cut-off's share of c_max over the delivery line's pressure and its rate: 1 below the band,
// falling linearly over it, 0 at and above the setting; a rising pressure counts T_co ahead.
TEST(PressureCutoff, LeavesALinearShareOverItsBand) {
  SpeedControl control;
  EXPECT_EQ(cutoffShare(control, 600.0, 1e6), 1.0) << "no cut-off";
  control.pressureCutoff = 400.0;
  control.pressureCutoffBand = 40.0;
  struct Point {
    double pressure, rate, share;
  };
  for (const Point& p : {Point{100.0, 0.0, 1.0}, Point{360.0, 0.0, 1.0}, Point{370.0, 0.0, 0.75},
                         Point{390.0, 0.0, 0.25}, Point{400.0, 0.0, 0.0}, Point{470.0, 0.0, 0.0},
                         Point{370.0, 1000.0, 0.5}, Point{390.0, -1000.0, 0.5}}) {
    EXPECT_NEAR(cutoffShare(control, p.pressure, p.rate), p.share, 1e-12) << p.pressure << " " << p.rate;
  }
}

// A controlled motor whose shaft is held (Coulomb friction of 20 kN m against the 896 N m the
// motor gives at the relief valves' 481 bar: the shaft creeps below 0.5 rpm) while the target asks
// for 1000 rpm. The pump at 1500 rpm, as in scenarios/blocked_motor.toml.
struct StallCase {
  const char* name;
  std::string cutoff;  // [control] keys of the cut-off
  double setting, band;  // bar; setting 0: no cut-off
};

void PrintTo(const StallCase& c, std::ostream* os) { *os << c.name; }

class StalledMotor : public ::testing::TestWithParam<StallCase> {};

TEST_P(StalledMotor, CutoffHoldsThePressureInItsBandWithTheReliefClosedAndTheMotorFull) {
  const StallCase& c = GetParam();
  const DriveRun run(parseScenario(R"(
[time]
stop = 6.0
[inputs]
pump_speed = { table = [[0.0, 0.0], [0.5, 1500.0]] }
pump_displacement = { control = true }
motor_displacement = { control = true }
[load]
inertia = 2.0
coulomb = 20000.0
[control]
target_speed = { table = [[0, 0], [1, 0], [2, 1000]] }
)" + c.cutoff,
                                   "stall.toml", {}));
  ASSERT_TRUE(run.summary().ok) << run.summary().error;
  EXPECT_LT(run.over("motor_speed", 0.0, 6.0).max, 0.5);
  const auto pressure = run.over("line_a_pressure", 3.0, 6.0);
  const auto relief = run.over("reliefAFlowLagState", 3.0, 6.0);
  const auto motor = run.over("motor_displacement", 3.0, 6.0);
  const auto& tracking = *run.summary().tracking;
  if (c.setting == 0.0) {
    // Without a cut-off the relief valve takes the pump's flow (more than 1 l/min = 1.7e-5 m3/s)
    // above its opening, and the controller swings the motor back.
    EXPECT_GT(pressure.min, 481.0);
    EXPECT_GT(relief.min, 1.7e-5);
    EXPECT_LT(motor.min, 90.0);
    EXPECT_FALSE(tracking.cutoffTime.has_value());
    return;
  }
  EXPECT_GT(pressure.min, c.setting - c.band);
  EXPECT_LT(pressure.max, c.setting);
  EXPECT_LT(pressure.max - pressure.min, 0.5) << "settled, not swinging";
  EXPECT_LT(run.over("line_a_pressure", 0.0, 6.0).max, 481.0) << "overshoot to the relief";
  EXPECT_LT(relief.max, 1e-9);
  EXPECT_EQ(run.over("reliefAFlowLagState", 0.0, 6.0).max, 0.0);
  EXPECT_DOUBLE_EQ(motor.min, 100.0);
  // The cut-off holds the stall from 3 s to the stop time, and acted at most from its first
  // instant on.
  EXPECT_EQ(run.over("pressure_cutoff", 3.0, 6.0).min, 1.0);
  const auto& t = run.column("time");
  const auto& acting = run.column("pressure_cutoff");
  const auto first = std::find(acting.begin(), acting.end(), 1.0) - acting.begin();
  ASSERT_TRUE(tracking.cutoffTime.has_value());
  EXPECT_GT(*tracking.cutoffTime, 3.0);
  EXPECT_LE(*tracking.cutoffTime, 6.0 - t[static_cast<std::size_t>(first)] + 0.002);  // 1 interval
}

INSTANTIATE_TEST_SUITE_P(
    Settings, StalledMotor,
    ::testing::Values(StallCase{"none", "", 0.0, 0.0},
                      StallCase{"at_420_bar", "pressure_cutoff = 420.0\n", 420.0, 20.0},
                      StallCase{"at_300_bar_wide_band",
                                "pressure_cutoff = 300.0\npressure_cutoff_band = 50.0\n", 300.0,
                                50.0},
                      StallCase{"at_470_bar_narrow_band",
                                "pressure_cutoff = 470.0\npressure_cutoff_band = 5.0\n", 470.0,
                                5.0}),
    [](const auto& info) { return std::string(info.param.name); });

// The shipped cycles: the ramp (accelerate, hold, climb 10 %, brake to rest) and the loading
// cycle (into a pile, reverse, return). Their energies balance and every loss is positive.
struct CycleCase {
  const char* name;
  double topSpeed;            // km/h of the target
  double potentialShare;      // least share of the wheel energy that goes into height
  double resistanceShare;     // least share that goes into the pile
};

void PrintTo(const CycleCase& c, std::ostream* os) { *os << c.name; }

class ShippedCycle : public ::testing::TestWithParam<CycleCase> {};

TEST_P(ShippedCycle, EnergyBalancesAndTheTargetIsFollowed) {
  const CycleCase& c = GetParam();
  ScratchFolder dir;
  const Scenario s =
      loadScenario(std::filesystem::path(TRAVON_SCENARIOS_DIR) / (std::string(c.name) + ".toml"));
  const RunResult result = runScenario(s, RunOptions{dir.path(), false, false});
  ASSERT_TRUE(result.summary.ok) << result.summary.error;
  nlohmann::json summary;
  std::ifstream(result.summaryFile) >> summary;
  ASSERT_TRUE(summary.contains("energy")) << summary.dump(2);
  const auto& e = summary["energy"];
  const double pump = e["pump_shaft"], motor = e["motor_shaft"], wheels = e["wheels"];
  const double hydrostatic = e["hydrostatic_loss"], axle = e["axle_loss"];
  const double rolling = e["rolling"], air = e["air"], resistance = e["resistance"];
  const double kinetic = e["kinetic_change"], potential = e["potential_change"];

  EXPECT_NEAR(pump, wheels + hydrostatic + axle, 1e-9 * pump);
  EXPECT_NEAR(motor, wheels + axle, 1e-9 * pump);
  for (const double loss : {hydrostatic, axle, rolling, air}) {
    EXPECT_GT(loss, 0.0);
  }
  // The vehicle's equation of motion integrated by the solver: the wheels' work goes into speed,
  // height, the road and the pile, to well within the solver's tolerance of 1e-3.
  EXPECT_NEAR(kinetic + potential + rolling + air + resistance, wheels, 1e-3 * wheels);
  // Both cycles start and end at rest.
  EXPECT_NEAR(kinetic, 0.0, 1e-3 * wheels);
  EXPECT_GE(potential, c.potentialShare * wheels);
  EXPECT_GE(resistance, c.resistanceShare * wheels);
  const double efficiency = e["cycle_efficiency"];
  EXPECT_GT(efficiency, 0.5);
  EXPECT_LT(efficiency, 0.9);

  const auto& tracking = summary["tracking"];
  EXPECT_EQ(tracking["unit"], "km/h");
  EXPECT_GT(double(tracking["max_error"]), double(tracking["rms_error"]));
  EXPECT_LT(double(tracking["rms_error"]), 0.03 * c.topSpeed);
  EXPECT_LT(double(tracking["max_error"]), 0.10 * c.topSpeed);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ShippedCycle,
                         ::testing::Values(CycleCase{"vehicle_ramp", 30.0, 0.2, 0.0},
                                           CycleCase{"loading_cycle", 10.0, 0.0, 0.2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace travon::scenario
