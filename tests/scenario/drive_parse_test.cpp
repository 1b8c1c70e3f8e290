// Reading a vehicle load and a speed controller: every key, and errors that name the key and the
// line.
#include <ostream>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "travon/scenario.h"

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

const std::string vehicleLoad = "[load]\nkind = \"vehicle\"\nmass = 6000\nwheel_radius = 0.5\nratio = 16\n";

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
                 "case.toml:2: [load] kind: expected \"inertia\" or \"vehicle\""},
        BadDrive{"unknown control key",
                 "[inputs]\npump_displacement = { control = true }\n[control]\n"
                 "target_speed = 10\ngain = 1\n",
                 "case.toml:5: [control] gain: unknown key"}),
    [](const auto& info) {
      std::string name = info.param.what;
      for (char& c : name) {
        c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      }
      return name;
    });

}  // namespace
}  // namespace travon::scenario
