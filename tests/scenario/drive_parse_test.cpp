// Reading a vehicle load and a speed controller: every key, and errors that name the key and the
// line.
#include <ostream>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"
#include "travon/scenario.h"
#include "travon/vehicle.h"

namespace travon::scenario {
namespace {

constexpr const char* controlledVehicle = R"(
[inputs]
pump_speed = 2000
pump_displacement = { control = true }
motor_displacement = { control = true }
[load]
kind = "vehicle"
mass = 6000
wheel_radius = 0.55
ratio = 16
axle_efficiency = 0.95
rotating_inertia = 0.5
rolling_resistance = 0.02
drag_area = 3
air_density = 1.1
grade = { table = [[0, 0], [10, 8]] }
resistance = 1500
initial_speed = 12
[control]
target_speed = { table = [[0, 0], [10, 30]] }
kp = 0.8
ki = 0.4
motor_min_displacement = 35
displacement_rate = 25
)";

TEST(DriveParse, ReadsAVehicleAndItsController) {
  const Scenario s = parseScenario(controlledVehicle, "cycle.toml", {});
  EXPECT_FALSE(s.load.has_value());
  ASSERT_TRUE(s.vehicle.has_value());
  const Vehicle& v = *s.vehicle;
  EXPECT_DOUBLE_EQ(v.mass, 6000.0);
  EXPECT_DOUBLE_EQ(v.wheelRadius, 0.55);
  EXPECT_DOUBLE_EQ(v.ratio, 16.0);
  EXPECT_DOUBLE_EQ(v.axleEfficiency, 0.95);
  EXPECT_DOUBLE_EQ(v.rotatingInertia, 0.5);
  EXPECT_DOUBLE_EQ(v.rollingResistance, 0.02);
  EXPECT_DOUBLE_EQ(v.dragArea, 3.0);
  EXPECT_DOUBLE_EQ(v.airDensity, 1.1);
  EXPECT_DOUBLE_EQ(v.grade(5.0), 4.0);
  EXPECT_DOUBLE_EQ(v.resistance(1.0), 1500.0);
  EXPECT_DOUBLE_EQ(v.initialSpeed, 12.0);
  ASSERT_TRUE(s.control.has_value());
  const SpeedControl& c = *s.control;
  EXPECT_DOUBLE_EQ(c.targetSpeed(5.0), 15.0);
  EXPECT_TRUE(c.motorControlled);
  EXPECT_DOUBLE_EQ(c.kp, 0.8);
  EXPECT_DOUBLE_EQ(c.ki, 0.4);
  EXPECT_DOUBLE_EQ(c.motorMinDisplacement, 35.0);
  EXPECT_DOUBLE_EQ(c.displacementRate, 25.0);
}

TEST(DriveParse, InertiaIsTheDefaultLoadAndThePumpCanBeControlledAlone) {
  const Scenario s = parseScenario(
      "[inputs]\npump_displacement = { control = true }\nmotor_displacement = 70\n"
      "[load]\nkind = \"inertia\"\ninertia = 3\n[control]\ntarget_speed = 800\n",
      "pump.toml", {});
  ASSERT_TRUE(s.load.has_value());
  EXPECT_DOUBLE_EQ(s.load->inertia, 3.0);
  EXPECT_FALSE(s.vehicle.has_value());
  ASSERT_TRUE(s.control.has_value());
  EXPECT_FALSE(s.control->motorControlled);
  EXPECT_DOUBLE_EQ(s.inputs[3](0.0), 70.0);
}

const std::string vehicleLoad = "[load]\nkind = \"vehicle\"\nmass = 6000\nwheel_radius = 0.5\nratio = 16\n";

TEST(DriveParse, ReadsFanTableAndBrakeLoads) {
  test_support::ScratchFolder dir;
  dir.write("fan.csv", "speed [rpm],torque [N·m]\n0,5\n1000,25\n2000,85\n");
  const Scenario curve = parseScenario(
      "[load]\nkind = \"table\"\ninertia = 0.8\nviscous = 0.1\n"
      "torque_curve = { csv = \"fan.csv\", column = \"torque\" }\n",
      "curve.toml", dir.path());
  ASSERT_TRUE(curve.load.has_value());
  EXPECT_EQ(curve.load->kind, LoadKind::Table);
  EXPECT_DOUBLE_EQ(curve.load->inertia, 0.8);
  EXPECT_DOUBLE_EQ(curve.load->viscous, 0.1);
  EXPECT_DOUBLE_EQ(curve.load->torqueCurve(1500.0), 55.0);  // over rpm
  EXPECT_EQ(curve.inputFiles, std::vector{dir.path() / "fan.csv"});

  const Scenario fan = parseScenario("[load]\nkind = \"fan\"\ncoefficient = 2e-3\n", "fan.toml", {});
  EXPECT_EQ(fan.load->kind, LoadKind::Fan);
  EXPECT_DOUBLE_EQ(fan.load->fanCoefficient, 2e-3);
  EXPECT_DOUBLE_EQ(fan.load->fanBaseTorque, 0.0);
  EXPECT_EQ(parseScenario("[load]\ninertia = 2\n", "i.toml", {}).load->kind, LoadKind::Inertia);

  // Without [load.brake] a vehicle has no brake; each brake keeps its signals.
  EXPECT_FALSE(parseScenario(vehicleLoad, "v.toml", {}).vehicle->brake.has_value());
  const Scenario braked = parseScenario(
      vehicleLoad + "[load.brake]\ntorque = { table = [[0, 0], [2, 4000]] }\n"
                    "parking = { table = [[0, 1], [5, 0]] }\nparking_torque = 9000\n",
      "braked.toml", {});
  ASSERT_TRUE(braked.vehicle->brake.has_value());
  const Brake& b = *braked.vehicle->brake;
  EXPECT_DOUBLE_EQ(b.torque(1.0), 2000.0);
  EXPECT_DOUBLE_EQ(b.parking(1.0), 0.8);
  EXPECT_DOUBLE_EQ(b.parkingTorque, 9000.0);
  EXPECT_DOUBLE_EQ(brakeCapacity(*braked.vehicle, 1.0), (2000.0 + 0.8 * 9000.0) / 0.5);
  for (const auto& [text, applied] : {std::pair{"true", 1.0}, std::pair{"false", 0.0}}) {
    const Scenario p = parseScenario(
        vehicleLoad + "brake = { parking = " + text + ", parking_torque = 100 }\n", "p.toml", {});
    EXPECT_DOUBLE_EQ(p.vehicle->brake->parking(3.0), applied) << text;
  }
  // The units the result files and the overrides name.
  EXPECT_EQ(keyUnit("load.rated_power", ModuleKind::Transmission), "kW");
  EXPECT_EQ(keyUnit("load.coefficient", ModuleKind::Transmission), "N·m·s²/rad²");
  EXPECT_EQ(keyUnit("load.torque_curve", ModuleKind::Transmission), "N·m");
}

TEST(DriveParse, TorqueCurveSeriesMessagesNameTheSpeed) {
  test_support::ScratchFolder dir;
  dir.write("down.csv", "speed,torque\n0,5\n1000,25\n900,30\n");
  const auto message = [&](const std::string& file) {
    try {
      parseScenario("[load]\nkind = \"table\"\ntorque_curve = { csv = \"" + file +
                        "\", column = \"torque\" }\n",
                    "curve.toml", dir.path());
    } catch (const ScenarioError& e) {
      return std::string(e.what());
    }
    return std::string("accepted");
  };
  EXPECT_NE(message("down.csv").find("down.csv:4: speeds must increase"), std::string::npos)
      << message("down.csv");
  EXPECT_NE(message("missing.csv").find("curve.toml:3: [load] torque_curve: cannot open"),
            std::string::npos)
      << message("missing.csv");
}

struct BadDrive {
  const char* what;
  std::string text;
  std::string message;  // part of the error text, with the line
};

void PrintTo(const BadDrive& c, std::ostream* os) { *os << c.what; }

class DriveErrors : public ::testing::TestWithParam<BadDrive> {};

TEST_P(DriveErrors, NameTheKeyAndTheLine) {
  try {
    parseScenario(GetParam().text, "case.toml", {});
    FAIL() << "accepted: " << GetParam().text;
  } catch (const ScenarioError& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos)
        << "message: " << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, DriveErrors,
    ::testing::Values(
        BadDrive{"controlled input without control",
                 "[inputs]\npump_displacement = { control = true }\n",
                 "case.toml:2: [inputs] pump_displacement: controlled, but the scenario has no "
                 "[control]"},
        BadDrive{"control without a controlled input", "[control]\ntarget_speed = 10\n",
                 "case.toml:1: [control]: no input follows the controller"},
        BadDrive{"control = false", "[inputs]\npump_displacement = { control = false }\n",
                 "case.toml:2: [inputs] pump_displacement: expected control = true"},
        BadDrive{"controlled speed input", "[inputs]\npump_speed = { control = true }\n",
                 "case.toml:2: [inputs] pump_speed: only the transmission's displacements"},
        BadDrive{"target speed without a load",
                 "[inputs]\nmotor_speed = 500\npump_displacement = { control = true }\n"
                 "[control]\ntarget_speed = 10\n",
                 "case.toml:5: [control] target_speed: the motor speed is prescribed"},
        BadDrive{"control of a unit module",
                 "[model]\nmodule = \"Lundor\"\n[control]\ntarget_speed = 10\n",
                 "case.toml:3: [control]: a speed controller drives only the transmission"},
        BadDrive{"control without target",
                 "[inputs]\npump_displacement = { control = true }\n[control]\nkp = 1\n",
                 "case.toml:3: [control] target_speed: a speed controller needs its target"},
        BadDrive{"motor minimum with a prescribed motor",
                 "[inputs]\npump_displacement = { control = true }\n[control]\n"
                 "target_speed = 10\nmotor_min_displacement = 30\n",
                 "case.toml:5: [control] motor_min_displacement: applies only with "
                 "motor_displacement = { control = true }"},
        BadDrive{"motor minimum above 100",
                 "[inputs]\npump_displacement = { control = true }\n"
                 "motor_displacement = { control = true }\n[control]\ntarget_speed = 10\n"
                 "motor_min_displacement = 120\n",
                 "case.toml:6: [control] motor_min_displacement: must not be greater than 100"},
        BadDrive{"negative gain",
                 "[inputs]\npump_displacement = { control = true }\n[control]\n"
                 "target_speed = 10\nki = -1\n",
                 "case.toml:5: [control] ki: must not be negative"},
        BadDrive{"cut-off at the relief valves' opening",
                 "[inputs]\npump_displacement = { control = true }\n[control]\n"
                 "target_speed = 10\npressure_cutoff = 481\n",
                 "case.toml:5: [control] pressure_cutoff: must be less than 481 bar, found 481"},
        BadDrive{"cut-off at 0",
                 "[inputs]\npump_displacement = { control = true }\n[control]\n"
                 "target_speed = 10\npressure_cutoff = 0\n",
                 "case.toml:5: [control] pressure_cutoff: must be greater than 0"},
        BadDrive{"zero cut-off band",
                 "[inputs]\npump_displacement = { control = true }\n[control]\n"
                 "target_speed = 10\npressure_cutoff = 400\npressure_cutoff_band = 0\n",
                 "case.toml:6: [control] pressure_cutoff_band: must be greater than 0"},
        BadDrive{"cut-off band without a cut-off",
                 "[inputs]\npump_displacement = { control = true }\n[control]\n"
                 "target_speed = 10\npressure_cutoff_band = 30\n",
                 "case.toml:5: [control] pressure_cutoff_band: applies only with a pressure_cutoff"},
        BadDrive{"cut-off band as wide as the cut-off",
                 "[inputs]\npump_displacement = { control = true }\n[control]\n"
                 "target_speed = 10\npressure_cutoff = 50\npressure_cutoff_band = 50\n",
                 "case.toml:6: [control] pressure_cutoff_band: the band (50 bar) must be less than "
                 "the cut-off pressure (50 bar)"},
        BadDrive{"cut-off below the default band",
                 "[inputs]\npump_displacement = { control = true }\n[control]\n"
                 "target_speed = 10\npressure_cutoff = 15.5\n",
                 "case.toml:5: [control] pressure_cutoff: the band (20 bar) must be less than the "
                 "cut-off pressure (15.5 bar)"},
        BadDrive{"zero mass", "[load]\nkind = \"vehicle\"\nmass = 0\nwheel_radius = 0.5\nratio = 16\n",
                 "case.toml:3: [load] mass: must be greater than 0"},
        BadDrive{"negative wheel radius",
                 "[load]\nkind = \"vehicle\"\nmass = 6000\nwheel_radius = -0.5\nratio = 16\n",
                 "case.toml:4: [load] wheel_radius: must be greater than 0"},
        BadDrive{"missing mass", "[load]\nkind = \"vehicle\"\nwheel_radius = 0.5\nratio = 16\n",
                 "case.toml:1: [load] mass: a vehicle needs its mass"},
        BadDrive{"axle efficiency above 1", vehicleLoad + "axle_efficiency = 1.2\n",
                 "case.toml:6: [load] axle_efficiency: must not be greater than 1"},
        BadDrive{"inertia key on a vehicle", vehicleLoad + "viscous = 2\n",
                 "case.toml:6: [load] viscous: unknown key"},
        BadDrive{"vehicle key on an inertia", "[load]\ninertia = 2\nmass = 5\n",
                 "case.toml:3: [load] mass: unknown key"},
        BadDrive{"unknown load kind", "[load]\nkind = \"trailer\"\n",
                 "case.toml:2: [load] kind: expected \"inertia\", \"fan\", \"table\" or \"vehicle\""},
        BadDrive{"fan without its law", "[load]\nkind = \"fan\"\ninertia = 1\n",
                 "case.toml:1: [load] coefficient: a fan needs its coefficient"},
        BadDrive{"fan with both laws", "[load]\nkind = \"fan\"\ncoefficient = 1e-3\nrated_power = 30\n"
                 "rated_speed = 1500\n",
                 "case.toml:4: [load] rated_power: give the fan's coefficient or its rated power, not both"},
        BadDrive{"rated power without speed", "[load]\nkind = \"fan\"\nrated_power = 30\n",
                 "case.toml:3: [load] rated_power: a rated power needs the fan's rated_speed (rpm)"},
        BadDrive{"rated speed without power", "[load]\nkind = \"fan\"\nrated_speed = 1500\n",
                 "case.toml:3: [load] rated_speed: a rated speed needs the fan's rated_power (kW)"},
        BadDrive{"rated power below the base torque's",
                 "[load]\nkind = \"fan\"\nbase_torque = 100\nrated_power = 10\nrated_speed = 1500\n",
                 "case.toml:4: [load] rated_power: below the base torque's own power at the rated "
                 "speed (15.708 kW)"},
        BadDrive{"zero rated speed", "[load]\nkind = \"fan\"\nrated_power = 30\nrated_speed = 0\n",
                 "case.toml:4: [load] rated_speed: must be greater than 0"},
        BadDrive{"negative coefficient", "[load]\nkind = \"fan\"\ncoefficient = -1\n",
                 "case.toml:3: [load] coefficient: must not be negative"},
        BadDrive{"fan key on an inertia", "[load]\ncoefficient = 1\n",
                 "case.toml:2: [load] coefficient: unknown key"},
        BadDrive{"curve key on a fan", "[load]\nkind = \"fan\"\ntorque_curve = 1\n",
                 "case.toml:3: [load] torque_curve: unknown key"},
        BadDrive{"table without its curve", "[load]\nkind = \"table\"\n",
                 "case.toml:1: [load] torque_curve: a table load needs its torque_curve"},
        BadDrive{"curve speeds falling",
                 "[load]\nkind = \"table\"\ntorque_curve = { table = [[0, 1], [1000, 5], [500, 9]] }\n",
                 "case.toml:3: [load] torque_curve: speeds must increase (500 after 1000)"},
        BadDrive{"curve row not a pair",
                 "[load]\nkind = \"table\"\ntorque_curve = { table = [[0, 1, 2]] }\n",
                 "case.toml:3: [load] torque_curve: each table row must be a [speed, value] pair"},
        BadDrive{"brake on an inertia", "[load]\nbrake = { torque = 100 }\n",
                 "case.toml:2: [load] brake: a brake applies only to a vehicle"},
        BadDrive{"brake not a table", vehicleLoad + "brake = 100\n",
                 "case.toml:6: [load] brake: must be a table"},
        BadDrive{"negative service torque", vehicleLoad + "brake = { torque = { table = [[0, 0], [1, -5]] } }\n",
                 "case.toml:6: [load.brake] torque value: must not be negative"},
        BadDrive{"parking above 1", vehicleLoad + "brake = { parking = 2, parking_torque = 100 }\n",
                 "case.toml:6: [load.brake] parking: must not be greater than 1"},
        BadDrive{"parking without its torque", vehicleLoad + "brake = { parking = true }\n",
                 "case.toml:6: [load.brake] parking: a parking brake needs its parking_torque (N·m)"},
        BadDrive{"parking torque without parking", vehicleLoad + "brake = { parking_torque = 100 }\n",
                 "case.toml:6: [load.brake] parking_torque: needs parking = true, false or a signal"},
        BadDrive{"zero parking torque", vehicleLoad + "[load.brake]\nparking = true\nparking_torque = 0\n",
                 "case.toml:8: [load.brake] parking_torque: must be greater than 0"},
        BadDrive{"unknown brake key", vehicleLoad + "brake = { hand = 1 }\n",
                 "case.toml:6: [load.brake] hand: unknown key"},
        BadDrive{"unknown control key",
                 "[inputs]\npump_displacement = { control = true }\n[control]\n"
                 "target_speed = 10\ngain = 1\n",
                 "case.toml:5: [control] gain: unknown key"}),
    test_support::NamedByWhat());

}  // namespace
}  // namespace travon::scenario
