// Reading an engine on the pump shaft, its governor and fuel map, the engine-load limit and a
// pile: every key, the laws at hand-worked points, and errors that name the key and the line.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <ostream>
#include <string>

#include "test_support.h"
#include "travon/prime_mover.h"
#include "travon/scenario.h"
#include "travon/speed_control.h"

namespace travon::scenario {
namespace {

constexpr double radPerSecondPerRpm = 2.0 * 3.14159265358979323846 / 60.0;

// An engine with every key but the governor's gains and the fuel map.
const std::string engineSection = R"([engine]
inertia = 2.5
rated_speed = 2200
idle_speed = 800
torque_curve = { table = [[800, 190], [1600, 275], [2200, 245]] }
drag_torque = { table = [[800, 12], [2200, 28]] }
)";

TEST(EngineParse, ReadsAnEngineAndItsDefaults) {
  const Scenario s = parseScenario(engineSection, "engine.toml", {});
  ASSERT_TRUE(s.primeMover.has_value());
  const PrimeMover& e = *s.primeMover;
  EXPECT_EQ(e.inertia, 2.5);
  EXPECT_EQ(e.ratedSpeed, 2200.0);
  EXPECT_EQ(e.idleSpeed, 800.0);
  EXPECT_EQ(e.torqueCurve(1200.0), 232.5);
  EXPECT_EQ(e.dragTorque(1500.0), 20.0);
  EXPECT_EQ(e.governor, Governor::Droop);
  EXPECT_EQ(e.droop, 5.0);
  EXPECT_EQ(e.setSpeed(3.0), 2200.0);  // the rated speed
  EXPECT_FALSE(e.initialSpeed.has_value());
  EXPECT_EQ(e.stallSpeed, 400.0);                    // half the idle speed
  EXPECT_DOUBLE_EQ(e.overspeed, 2200.0 * (1.05 + 0.15));  // no-load speed + 15 % of rated
  EXPECT_FALSE(e.allowStall);
  EXPECT_FALSE(e.fuelMap.has_value());

  const Scenario iso = parseScenario(engineSection + R"(governor = "isochronous"
kp = 10
ki = 50
speed = { table = [[0, 800], [2, 1800]] }
initial_speed = 900
stall_speed = 500
allow_stall = true
overspeed = 2500
[engine.fuel_map]
speeds = [1000, 2000]
torques = [0, 100, 200]
values = [[300, 250, 230], [320, 260, 240]]
)",
                                     "engine.toml", {});
  const PrimeMover& i = *iso.primeMover;
  EXPECT_EQ(i.governor, Governor::Isochronous);
  EXPECT_EQ(i.kp, 10.0);
  EXPECT_EQ(i.ki, 50.0);
  EXPECT_EQ(i.setSpeed(1.0), 1300.0);
  EXPECT_EQ(*i.initialSpeed, 900.0);
  EXPECT_EQ(i.stallSpeed, 500.0);
  EXPECT_TRUE(i.allowStall);
  EXPECT_EQ(i.overspeed, 2500.0);
  ASSERT_TRUE(i.fuelMap.has_value());
  EXPECT_EQ(i.fuelMap->values[1][2], 240.0);
  EXPECT_EQ(keyUnit("engine.rated_speed", ModuleKind::Transmission), "rpm");
  EXPECT_EQ(keyUnit("engine.fuel_map", ModuleKind::Transmission), "g/kWh");
}

// Bilinear between the map's points, held beyond its ends.
TEST(FuelMap, IsBilinearAndHeldBeyondItsEnds) {
  const FuelMap map{{1000, 2000}, {0, 100, 200}, {{300, 250, 230}, {320, 260, 240}}};
  struct Point {
    double speed, torque, value;
  };
  for (const Point& p : {Point{1000, 0, 300}, Point{2000, 200, 240}, Point{1500, 50, 282.5},
                         Point{1500, 150, 245}, Point{500, 100, 250}, Point{2500, -10, 320},
                         Point{1250, 300, 232.5}}) {
    EXPECT_DOUBLE_EQ(map(p.speed, p.torque), p.value) << p.speed << " rpm, " << p.torque << " N m";
  }
}

// The governors' fuel share and the engine's torque at hand-worked points of the engine above.
TEST(Governor, FuelShareAndTorque) {
  PrimeMover e = *parseScenario(engineSection, "engine.toml", {}).primeMover;
  struct Point {
    Governor governor;
    double setSpeed, speed, integral, share;
  };
  e.kp = 20.0;
  for (const Point& p : {
           // droop 5 % of 2200 rpm = 110 rpm: full at the set speed, none 110 rpm above it
           Point{Governor::Droop, 2000, 2000, 0, 1.0}, Point{Governor::Droop, 2000, 2055, 0, 0.5},
           Point{Governor::Droop, 2000, 2110, 0, 0.0}, Point{Governor::Droop, 2000, 1500, 0, 1.0},
           Point{Governor::Droop, 2000, 2200, 0, 0.0},
           // isochronous: 20 x (2000 - 1989) / 2200 = 0.1, plus the integral
           Point{Governor::Isochronous, 2000, 1989, 0.3, 0.4},
           Point{Governor::Isochronous, 2000, 2000, 0.3, 0.3},
           Point{Governor::Isochronous, 2000, 1800, 0.3, 1.0},
           Point{Governor::Isochronous, 2000, 2100, 0.3, 0.0}}) {
    e.governor = p.governor;
    EXPECT_NEAR(fuelShare(e, p.setSpeed, p.speed, p.integral), p.share, 1e-12)
        << p.speed << " rpm, integral " << p.integral;
  }
  // At 1600 rpm: full load 275 N m, drag 12 + 16 x 800 / 1400 = 21.142857 N m.
  const double w = 1600.0 * radPerSecondPerRpm;
  EXPECT_NEAR(engineTorque(e, w, 1.0), 275.0, 1e-9);
  EXPECT_NEAR(engineTorque(e, w, 0.0), -(12.0 + 16.0 * 800.0 / 1400.0), 1e-9);
  EXPECT_NEAR(engineTorque(e, w, 0.5), 0.5 * 275.0 - 0.5 * (12.0 + 16.0 * 800.0 / 1400.0), 1e-9);
  // Below the stall speed (400 rpm) the fuel fades out, to none at half of it.
  EXPECT_NEAR(engineTorque(e, 300.0 * radPerSecondPerRpm, 1.0), 0.5 * (190.0 + 12.0) - 12.0, 1e-9);
  EXPECT_NEAR(engineTorque(e, 200.0 * radPerSecondPerRpm, 1.0), -12.0, 1e-9);

  // The isochronous integral winds neither up at full fuel nor down at none.
  e.governor = Governor::Isochronous;
  e.ki = 100.0;
  EXPECT_NEAR(governorIntegralRate(e, 2000, 1989, 0.3), 100.0 * 11.0 / 2200.0, 1e-12);
  EXPECT_EQ(governorIntegralRate(e, 2000, 1800, 0.3), 0.0);
  EXPECT_EQ(governorIntegralRate(e, 2000, 2100, 0.3), 0.0);
  EXPECT_LT(governorIntegralRate(e, 2000, 2010, 0.3), 0.0);
}

// g(n) of the engine-load limit at 1900 rpm with a 150 rpm band, on the speed 0.3 s ahead.
TEST(AntiStall, LeavesALinearShareOverItsBand) {
  SpeedControl c;
  EXPECT_EQ(antiStallShare(c, 100.0, -1000.0), 1.0);
  c.antiStallSpeed = 1900.0;
  c.antiStallBand = 150.0;
  struct Point {
    double speed, rate, share;
  };
  for (const Point& p : {Point{2100, 0, 1.0}, Point{1900, 0, 1.0}, Point{1825, 0, 0.5},
                         Point{1750, 0, 0.0}, Point{900, 0, 0.0}, Point{1900, -250, 0.5},
                         Point{1825, 250, 1.0}, Point{2000, -1000, 0.0}}) {
    EXPECT_DOUBLE_EQ(antiStallShare(c, p.speed, p.rate), p.share) << p.speed << " rpm, " << p.rate << " rpm/s";
  }
}

struct BadEngine {
  const char* what;
  std::string text;
  std::string message;  // part of the error text, with the line
};

void PrintTo(const BadEngine& c, std::ostream* os) { *os << c.what; }

class EngineErrors : public ::testing::TestWithParam<BadEngine> {};

TEST_P(EngineErrors, NameTheKeyAndTheLine) {
  try {
    parseScenario(GetParam().text, "case.toml", {});
    FAIL() << "accepted: " << GetParam().text;
  } catch (const ScenarioError& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos)
        << "message: " << e.what();
  }
}

// The lines of engineSection: [engine] 1, inertia 2, rated_speed 3, idle_speed 4, torque_curve 5,
// drag_torque 6; a key added after them is on line 7.
const std::string controlled =
    "[inputs]\npump_displacement = { control = true }\n[control]\ntarget_speed = 10\n";

INSTANTIATE_TEST_SUITE_P(
    Table, EngineErrors,
    ::testing::Values(
        BadEngine{"no inertia", "[engine]\nrated_speed = 2000\n",
                  "case.toml:1: [engine] inertia: an engine needs its inertia (kg·m²)"},
        BadEngine{"no torque curve", "[engine]\ninertia = 1\nrated_speed = 2000\nidle_speed = 800\n",
                  "case.toml:1: [engine] torque_curve: an engine needs its full-load torque_curve"},
        BadEngine{"idle at the rated speed",
                  "[engine]\ninertia = 1\nrated_speed = 2000\nidle_speed = 2000\n"
                  "torque_curve = 300\n",
                  "case.toml:4: [engine] idle_speed: must be less than the rated speed (2000 rpm), "
                  "found 2000"},
        BadEngine{"zero inertia", "[engine]\ninertia = 0\n",
                  "case.toml:2: [engine] inertia: must be greater than 0"},
        BadEngine{"negative full-load torque",
                  "[engine]\ninertia = 1\nrated_speed = 2000\nidle_speed = 800\n"
                  "torque_curve = { table = [[800, 100], [2000, -5]] }\n",
                  "case.toml:5: [engine] torque_curve value: must not be negative, found -5"},
        BadEngine{"falling speeds of the curve",
                  "[engine]\ninertia = 1\nrated_speed = 2000\nidle_speed = 800\n"
                  "torque_curve = { table = [[1800, 100], [800, 5]] }\n",
                  "case.toml:5: [engine] torque_curve: speeds must increase (800 after 1800)"},
        BadEngine{"set speed above rated", engineSection + "speed = { table = [[0, 800], [1, 2300]] }\n",
                  "case.toml:7: [engine] speed value: must not be greater than 2200 rpm, found 2300"},
        BadEngine{"set speed below idle", engineSection + "speed = 700\n",
                  "case.toml:7: [engine] speed: must not be less than 800 rpm, found 700"},
        BadEngine{"unknown governor", engineSection + "governor = \"pid\"\n",
                  "case.toml:7: [engine] governor: expected \"droop\" or \"isochronous\""},
        BadEngine{"gains on a droop governor", engineSection + "kp = 5\n",
                  "case.toml:7: [engine] kp: applies only with governor = \"isochronous\""},
        BadEngine{"droop on an isochronous governor",
                  engineSection + "governor = \"isochronous\"\ndroop = 4\n",
                  "case.toml:8: [engine] droop: applies only with governor = \"droop\""},
        BadEngine{"droop of 100 %", engineSection + "droop = 100\n",
                  "case.toml:7: [engine] droop: must be less than 100 %, found 100"},
        BadEngine{"stall at idle", engineSection + "stall_speed = 800\n",
                  "case.toml:7: [engine] stall_speed: must be less than the idle speed (800 rpm)"},
        BadEngine{"start below the stall speed", engineSection + "initial_speed = 300\n",
                  "case.toml:7: [engine] initial_speed: below the stall speed (400 rpm): the "
                  "engine would stall at once"},
        BadEngine{"overspeed under the no-load speed", engineSection + "overspeed = 2300\n",
                  "case.toml:7: [engine] overspeed: must be greater than the governor's no-load "
                  "speed (2310 rpm), found 2300"},
        BadEngine{"allow_stall not a boolean", engineSection + "allow_stall = 1\n",
                  "case.toml:7: [engine] allow_stall:"},
        BadEngine{"an engine and a prescribed pump speed",
                  "[inputs]\npump_speed = 1500\n" + engineSection,
                  "case.toml:2: [inputs] pump_speed: the pump speed follows the [engine]"},
        BadEngine{"an engine on a unit module", "[model]\nmodule = \"Kesmar\"\n" + engineSection,
                  "case.toml:3: [engine]: an engine turns only the transmission's pump shaft"},
        BadEngine{"a fuel map row short",
                  engineSection + "fuel_map = { speeds = [1000, 2000], torques = [0, 100], "
                                  "values = [[300, 250], [320]] }\n",
                  "case.toml:7: [engine] fuel_map values: expected a value per torque in each row "
                  "(2 values)"},
        BadEngine{"a fuel map with a row missing",
                  engineSection + "fuel_map = { speeds = [1000, 2000], torques = [0, 100], "
                                  "values = [[300, 250]] }\n",
                  "case.toml:7: [engine] fuel_map values: expected a row per speed (2 rows)"},
        BadEngine{"a fuel map's falling torques",
                  engineSection + "fuel_map = { speeds = [1000], torques = [100, 0], "
                                  "values = [[300, 250]] }\n",
                  "case.toml:7: [engine] fuel_map torques: torques must increase (0 after 100)"},
        BadEngine{"a zero fuel map value",
                  engineSection + "fuel_map = { speeds = [1000], torques = [0], values = [[0]] }\n",
                  "case.toml:7: [engine] fuel_map values: must be greater than 0"},
        BadEngine{"a fuel map without its speeds",
                  engineSection + "fuel_map = { torques = [0], values = [[200]] }\n",
                  "case.toml:7: [engine] fuel_map speeds: a fuel map needs its speeds (rpm)"},
        BadEngine{"anti-stall without an engine", controlled + "anti_stall_speed = 1500\n",
                  "case.toml:5: [control] anti_stall_speed: an engine-load limit needs an [engine]"},
        BadEngine{"anti-stall band without its speed", controlled + "anti_stall_band = 50\n",
                  "case.toml:5: [control] anti_stall_band: applies only with an anti_stall_speed"},
        BadEngine{"anti-stall at the rated speed",
                  controlled + "anti_stall_speed = 2200\n" + engineSection,
                  "case.toml:5: [control] anti_stall_speed: must be less than the engine's rated "
                  "speed (2200 rpm), found 2200"},
        BadEngine{"anti-stall band down to the stall speed",
                  controlled + "anti_stall_speed = 600\nanti_stall_band = 250\n" + engineSection,
                  "case.toml:6: [control] anti_stall_band: the band's lower end (350 rpm) must lie "
                  "above the engine's stall speed (400 rpm)"},
        BadEngine{"a negative pile",
                  "[load]\nkind = \"vehicle\"\nmass = 1\nwheel_radius = 1\nratio = 1\npile = -1\n",
                  "case.toml:6: [load] pile: must not be negative, found -1"},
        BadEngine{"a pile on an inertia", "[load]\npile = 100\n",
                  "case.toml:2: [load] pile: unknown key"}),
    test_support::NamedByWhat());

}  // namespace
}  // namespace travon::scenario
