// An engine on the pump shaft in whole runs: its governor's droop, the fan it drives, a stall and
// what holds it off (the cut-off, the engine-load limit), the hill start on the parking brake, the
// accounts with the engine in them, and the shipped scenarios under every variable-step method.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_support.h"
#include "travon/engine.h"
#include "travon/scenario.h"
#include "travon/scenario_run.h"

namespace travon::scenario {
namespace {

class EngineRun {
 public:
  explicit EngineRun(const Scenario& s) : run_(runScenarioInMemory(s)) {}
  const Summary& summary() const { return run_.summary; }
  const std::vector<double>& column(const std::string& name) const {
    for (std::size_t i = 0; i < run_.columns.size(); ++i) {
      if (run_.columns[i].name == name) return run_.values[i];
    }
    throw std::invalid_argument("no column " + name);
  }
  double last(const std::string& name) const { return column(name).back(); }
  // Smallest and largest value of a column over [from, to] s.
  std::pair<double, double> range(const std::string& name, double from, double to) const {
    const std::vector<double>& t = column("time");
    const std::vector<double>& v = column(name);
    double low = INFINITY, high = -INFINITY;
    for (std::size_t i = 0; i < t.size(); ++i) {
      if (t[i] < from || t[i] > to) continue;
      low = std::min(low, v[i]);
      high = std::max(high, v[i]);
    }
    return {low, high};
  }

 private:
  ColumnRun run_;
};

Scenario shipped(const std::string& name) {
  return loadScenario(std::filesystem::path(TRAVON_SCENARIOS_DIR) / (name + ".toml"));
}

double lerp(double x, double x0, double x1, double y0, double y1) {
  return y0 + (y1 - y0) * (x - x0) / (x1 - x0);
}

// The engine's work goes to the pump shaft and into its inertia, and the loss account closes with
// the engine's work as its input.
void expectAccountsClose(const Summary& s) {
  ASSERT_TRUE(s.engine.has_value());
  ASSERT_TRUE(s.balance.has_value());
  const double engine = s.engine->energy;
  const double pumpShaft = s.balance->energy[static_cast<std::size_t>(LossTerm::pumpShaft)];
  EXPECT_NEAR(engine, pumpShaft + s.engine->kineticChange, 2e-3 * engine);
  // The account integrates the engine's power over the steps as it does the others.
  EXPECT_NEAR(s.balance->input, engine, 1e-3 * engine);
  EXPECT_NEAR(s.balance->storedChange.engine, s.engine->kineticChange, 1e-9 * engine);
  EXPECT_NEAR(s.balance->residual, 0.0, 1e-3 * engine);
}

// The shipped fan drive at its end, steady: the droop governor at u = (T + T_drag) / (T_full +
// T_drag) sits 110 rpm (1 - u) above its set speed of 2000 rpm, the fan at 1500 rpm takes its
// 30 kW, and the fuel flow is the map's consumption times the engine's power.
TEST(FanDriveWithEngine, SettlesOnItsGovernorsDroopAndDrawsTheFansRatedPower) {
  const EngineRun run(shipped("fan_drive"));
  ASSERT_TRUE(run.summary().ok) << run.summary().error;
  const auto [low, high] = run.range("pump_speed", 11.0, 12.0);
  ASSERT_LT(high - low, 0.5) << "not steady";
  const double n = run.last("pump_speed");
  const double torque = run.last("engine_torque");
  ASSERT_GT(n, 2000.0);
  ASSERT_LT(n, 2200.0);
  // The curves of fan_drive.toml between their points by hand.
  const double full = lerp(n, 2000.0, 2200.0, 262.0, 245.0);
  const double drag = lerp(n, 800.0, 2200.0, 12.0, 28.0);
  const double u = (torque + drag) / (full + drag);
  EXPECT_NEAR(n, 2000.0 + 110.0 * (1.0 - u), 0.05);
  EXPECT_NEAR(run.last("engine_load"), 100.0 * u, 1e-6);
  // Steady: the engine's torque is what the pump and the charge pump take.
  EXPECT_NEAR(torque, -run.last("pump_torque"), 0.002 * torque);

  const double fan = run.last("motor_speed");
  ASSERT_NEAR(fan, 1500.0, 0.01 * 1500.0);
  EXPECT_NEAR(run.last("motor_power"), 30.0 * std::pow(fan / 1500.0, 3), 0.005 * 30.0);

  // Fuel: b(n, T) bilinear between 2000 and 2400 rpm and 150 and 250 N m, g/kWh.
  ASSERT_GT(torque, 150.0);
  ASSERT_LT(torque, 250.0);
  const double at2000 = lerp(torque, 150.0, 250.0, 232.0, 222.0);
  const double at2400 = lerp(torque, 150.0, 250.0, 250.0, 240.0);
  const double b = lerp(n, 2000.0, 2400.0, at2000, at2400);
  const double kw = torque * n * 2.0 * M_PI / 60.0 * 1e-3;
  EXPECT_NEAR(run.last("engine_power"), kw, 1e-9 * kw);
  EXPECT_NEAR(run.last("fuel_flow"), b * kw * 1e-3, 1e-9 * b * kw);  // kg/h
  // The cycle's fuel is the flow over the run (trapezoidal over the rows, g).
  const std::vector<double>& t = run.column("time");
  const std::vector<double>& flow = run.column("fuel_flow");
  double grams = 0.0;
  for (std::size_t i = 1; i < t.size(); ++i) grams += 0.5 * (flow[i] + flow[i - 1]) * (t[i] - t[i - 1]) / 3.6;
  ASSERT_TRUE(run.summary().engine && run.summary().engine->fuel);
  EXPECT_NEAR(*run.summary().engine->fuel, grams, 0.002 * grams);
  EXPECT_EQ(run.summary().engine->minSpeed, 1200.0);
  expectAccountsClose(run.summary());
}

// The shipped wheel loader with its engine: the pile stalls the loader, and the cut-off holds line
// A within its band below the relief valves (450 bar on this machine), which stay closed, with the
// motor at full displacement; the engine keeps its speed.
TEST(LoaderWithEngine, HoldsTheStallAtTheCutoffPressureWithTheReliefClosed) {
  const EngineRun run(shipped("loading_cycle_engine"));
  ASSERT_TRUE(run.summary().ok) << run.summary().error;
  const auto speed = run.range("vehicle_speed", 11.0, 13.0);
  EXPECT_LT(std::max(-speed.first, speed.second), 0.01);  // km/h: stalled in the pile
  const auto pressure = run.range("line_a_pressure", 11.0, 13.0);
  EXPECT_GE(pressure.first, 400.0);
  EXPECT_LE(pressure.second, 420.0);
  EXPECT_LT(run.range("line_a_pressure", 0.0, 36.0).second, 481.0);
  EXPECT_LE(run.range("reliefAFlowLagState", 11.0, 13.0).second, 1e-9);  // m^3/s
  EXPECT_EQ(run.range("motor_displacement", 11.0, 13.0).first, 100.0);
  EXPECT_EQ(run.range("pressure_cutoff", 11.0, 13.0).first, 1.0);
  EXPECT_GT(run.range("pump_speed", 11.0, 13.0).first, 2100.0);
  ASSERT_TRUE(run.summary().tracking && run.summary().tracking->cutoffTime &&
              run.summary().tracking->antiStallTime);
  EXPECT_GT(*run.summary().tracking->cutoffTime, 3.0);
  EXPECT_LT(*run.summary().tracking->cutoffTime, 4.5);
  expectAccountsClose(run.summary());
}

// A loader held by a pile it cannot push, its engine of 90 kW at 2100 rpm: with nothing to hold
// the pressure the relief valve takes the pump's flow until the engine stalls; the engine-load
// limit holds the engine in its band (the relief still open); the cut-off closes the relief.
const char* const stallFixture = R"(
[time]
stop = 20.0
output_interval = 0.01
[inputs]
pump_displacement = { control = true }
motor_displacement = { control = true }
[engine]
inertia = 3.0
rated_speed = 2100.0
idle_speed = 850.0
torque_curve = { table = [[850.0, 350.0], [1400.0, 520.0], [1800.0, 480.0], [2100.0, 410.0]] }
drag_torque = { table = [[850.0, 25.0], [2100.0, 55.0]] }
droop = 6.0
%s
[load]
kind = "vehicle"
mass = 10000.0
wheel_radius = 0.7
ratio = 40.0
axle_efficiency = 0.92
rotating_inertia = 1.2
rolling_resistance = 0.04
pile = { table = [[0.0, 0.0], [3.0, 0.0], [3.5, 60000.0]] }
[control]
target_speed = { table = [[0.0, 0.0], [0.5, 0.0], [2.5, 3.0], [3.0, 2.0]] }
motor_min_displacement = 35.0
displacement_rate = 40.0
%s
)";

Scenario stallCase(const std::string& engine, const std::string& control) {
  std::string text = stallFixture;
  text.replace(text.find("%s"), 2, engine);
  text.replace(text.find("%s"), 2, control);
  return parseScenario(text, "stall.toml", {});
}

TEST(EngineStall, EndsTheRunSayingWhen) {
  const EngineRun run(stallCase("", ""));
  ASSERT_FALSE(run.summary().ok);
  const std::string& error = run.summary().error;
  const std::string prefix = "the engine stalled at t = ";
  ASSERT_EQ(error.rfind(prefix, 0), 0u) << error;
  const double at = std::strtod(error.c_str() + prefix.size(), nullptr);
  EXPECT_GT(at, 7.0);
  EXPECT_LT(at, 12.0);
  EXPECT_NEAR(at, run.summary().stats.endTime, 1e-5 * at);  // %g of the step's time
  EXPECT_NE(error.find("below its stall speed of 425 rpm"), std::string::npos) << error;
  // The relief valve took the pump's flow at full engine load on the way.
  EXPECT_GT(run.range("main_relief_a_loss", 6.0, 7.0).first, 70.0);  // kW
  EXPECT_EQ(run.range("engine_load", 6.5, 8.0).first, 100.0);
}

TEST(EngineStall, AllowedTheRunGoesOnWithTheEngineStopped) {
  const EngineRun run(stallCase("allow_stall = true", ""));
  ASSERT_TRUE(run.summary().ok) << run.summary().error;
  const auto& warnings = run.summary().warnings;
  EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(), [](const std::string& w) {
    return w.rfind("the engine stalled at t = ", 0) == 0;
  }));
  EXPECT_LT(run.last("pump_speed"), 212.5);  // below half the stall speed: no fuel
}

TEST(EngineStall, TheEngineLoadLimitHoldsTheEngineInItsBand) {
  const EngineRun run(stallCase("", "anti_stall_speed = 1900.0\nanti_stall_band = 150.0"));
  ASSERT_TRUE(run.summary().ok) << run.summary().error;
  const auto engine = run.range("pump_speed", 10.0, 20.0);
  EXPECT_GE(engine.first, 1750.0);
  EXPECT_LE(engine.second, 1900.0);
  EXPECT_EQ(run.range("anti_stall", 10.0, 20.0).first, 1.0);
  ASSERT_TRUE(run.summary().tracking && run.summary().tracking->antiStallTime);
  EXPECT_GT(*run.summary().tracking->antiStallTime, 10.0);
  EXPECT_FALSE(run.summary().tracking->cutoffTime.has_value());
  // It limits the engine's load, not the pressure: the relief valve still takes flow.
  EXPECT_GT(run.range("main_relief_a_loss", 10.0, 20.0).first, 10.0);
  expectAccountsClose(run.summary());
}

TEST(EngineStall, TheCutoffClosesTheReliefAndSparesTheEngine) {
  const EngineRun run(stallCase("", "pressure_cutoff = 420.0\nanti_stall_speed = 1900.0"));
  ASSERT_TRUE(run.summary().ok) << run.summary().error;
  const auto pressure = run.range("line_a_pressure", 6.0, 20.0);
  EXPECT_GE(pressure.first, 400.0);
  EXPECT_LE(pressure.second, 420.0);
  EXPECT_LE(run.range("reliefAFlowLagState", 6.0, 20.0).second, 1e-9);
  EXPECT_EQ(run.range("motor_displacement", 6.0, 20.0).first, 100.0);
  EXPECT_GT(run.range("pump_speed", 6.0, 20.0).first, 2000.0);
  EXPECT_EQ(*run.summary().tracking->antiStallTime, 0.0);
}

// An isochronous governor holds its set speed under load; a droop governor sits (1 - u) of its
// droop above it. The pump at 60 % drives an inertia against 150 N m and its viscous friction.
struct GovernorCase {
  const char* what;
  std::string keys;
  double droopRpm;  // d n_rated, 0 for the isochronous governor
};

void PrintTo(const GovernorCase& c, std::ostream* os) { *os << c.what; }

class Governors : public ::testing::TestWithParam<GovernorCase> {};

TEST_P(Governors, SettleWhereTheirLawPutsThem) {
  const Scenario s = parseScenario(R"([time]
stop = 10.0
output_interval = 0.01
[inputs]
pump_displacement = { table = [[0, 0], [1, 0], [2, 60]] }
[engine]
inertia = 2.0
rated_speed = 2200
idle_speed = 800
torque_curve = 250
drag_torque = 20
speed = 1800
)" + GetParam().keys + R"(
[load]
inertia = 2.0
torque = 150.0
)",
                                   "governor.toml", {});
  const EngineRun run(s);
  ASSERT_TRUE(run.summary().ok) << run.summary().error;
  const auto [low, high] = run.range("pump_speed", 9.0, 10.0);
  ASSERT_LT(high - low, 0.2) << "not steady";
  const double u = (run.last("engine_torque") + 20.0) / (250.0 + 20.0);
  ASSERT_GT(u, 0.2);
  ASSERT_LT(u, 0.95);
  EXPECT_NEAR(run.last("pump_speed"), 1800.0 + GetParam().droopRpm * (1.0 - u), 0.1);
  expectAccountsClose(run.summary());
}

INSTANTIATE_TEST_SUITE_P(
    Table, Governors,
    ::testing::Values(GovernorCase{"droop 5 %", "", 110.0},
                      GovernorCase{"droop 10 %", "droop = 10", 220.0},
                      GovernorCase{"isochronous", "governor = \"isochronous\"", 0.0},
                      GovernorCase{"isochronous stiff", "governor = \"isochronous\"\nkp = 40\nki = 400", 0.0}),
    test_support::NamedByWhat());

// The 6 t vehicle of vehicle_ramp.toml with a 63 kW engine in place of its pump speed: climbing the
// 10 % grade at full power the engine lugs down towards its stall speed; the engine-load limit
// holds it in its band without swinging (the lines stay on one side); braking to rest, the drive
// pushes the engine above its overspeed, which is said.
Scenario rampWithEngine(const std::string& control) {
  std::ifstream in(std::filesystem::path(TRAVON_SCENARIOS_DIR) / "vehicle_ramp.toml");
  std::string text, line;
  while (std::getline(in, line)) {
    if (line.rfind("pump_speed", 0) != 0) text += line + "\n";
  }
  text += control + R"(
[engine]
inertia = 1.5
rated_speed = 2000.0
idle_speed = 800.0
torque_curve = { table = [[800.0, 250.0], [1400.0, 330.0], [2000.0, 300.0]] }
drag_torque = { table = [[800.0, 15.0], [2000.0, 30.0]] }
)";
  return parseScenario(text, "ramp_engine.toml", {});
}

TEST(RampWithEngine, TheEngineLoadLimitHoldsTheClimbAndBrakingOverspeedsTheEngine) {
  const EngineRun lugging(rampWithEngine(""));
  ASSERT_TRUE(lugging.summary().ok) << lugging.summary().error;
  EXPECT_LT(lugging.range("pump_speed", 25.0, 36.0).first, 900.0);
  const EngineRun held(rampWithEngine("anti_stall_speed = 1800.0\nanti_stall_band = 150.0"));
  ASSERT_TRUE(held.summary().ok) << held.summary().error;
  EXPECT_GE(held.range("pump_speed", 22.0, 36.0).first, 1650.0);
  EXPECT_LT(held.range("line_b_pressure", 25.0, 33.0).second, 50.0);  // bar: no swing
  EXPECT_GT(*held.summary().tracking->antiStallTime, 5.0);
  for (const EngineRun* run : {&lugging, &held}) {
    const auto& w = run->summary().warnings;
    EXPECT_TRUE(std::any_of(w.begin(), w.end(), [](const std::string& text) {
      return text.rfind("the engine overspeeds at t = ", 0) == 0 &&
             text.find("above its overspeed of 2400 rpm") != std::string::npos;
    }));
    EXPECT_GT(run->summary().engine->maxSpeed, 2400.0);
    expectAccountsClose(run->summary());
  }
}

TEST(EngineOverspeed, IsWarnedOnce) {
  const Scenario s = parseScenario(R"([time]
stop = 5.0
[engine]
inertia = 2.0
rated_speed = 2000
idle_speed = 800
torque_curve = 250
drag_torque = 20
initial_speed = 2500
overspeed = 2400
)",
                                   "overspeed.toml", {});
  const EngineRun run(s);
  ASSERT_TRUE(run.summary().ok) << run.summary().error;
  int said = 0;
  for (const std::string& w : run.summary().warnings) {
    if (w.rfind("the engine overspeeds at t = 0 s (2500 rpm, above its overspeed of 2400 rpm)", 0) == 0) ++said;
  }
  EXPECT_EQ(said, 1);
  EXPECT_LT(run.last("pump_speed"), 2100.0);  // the drag brings it back to its no-load speed
}

// The shipped hill start: the parking brake holds the vehicle on the 10 % grade against
// m g sin(atan 0.1), and released as the drive takes up the load it lets it drive off uphill
// without rolling back.
TEST(HillStart, TheParkingBrakeHoldsTheGradeForceAndTheVehicleDoesNotRollBack) {
  const EngineRun run(shipped("hill_start"));
  ASSERT_TRUE(run.summary().ok) << run.summary().error;
  const double grade = 6000.0 * 9.80665 * std::sin(std::atan(0.1)) * 1e-3;  // kN
  const auto held = run.range("brake_force", 1.0, 2.9);
  EXPECT_NEAR(held.first, -grade, 1e-6 * grade);
  EXPECT_NEAR(held.second, -grade, 1e-6 * grade);
  EXPECT_EQ(run.range("distance", 0.0, 3.0).second, 0.0);
  EXPECT_GE(run.range("distance", 0.0, 14.0).first, -1e-3);  // m
  EXPECT_NEAR(run.last("vehicle_speed"), 12.0, 0.5);
}

// Every shipped scenario with an engine, a pile or a parking brake completes with every
// variable-step method from rel_tol 5e-3 to 1e-5.
struct MethodCase {
  std::string scenario;
  engine::Method method;
  double relTol;
};

void PrintTo(const MethodCase& c, std::ostream* os) {
  *os << c.scenario << " " << engine::methodName(c.method) << " " << c.relTol;
}

std::vector<MethodCase> methodCases() {
  std::vector<MethodCase> cases;
  for (const char* name : {"fan_drive", "hill_start", "loading_cycle_engine"}) {
    for (engine::Method m : engine::allMethods) {
      if (m == engine::Method::Fixed) continue;
      for (double tol : {5e-3, 1e-3, 1e-5}) cases.push_back({name, m, tol});
    }
  }
  return cases;
}

class ShippedMachines : public ::testing::TestWithParam<MethodCase> {};

TEST_P(ShippedMachines, CompleteWithEveryVariableStepMethod) {
  Scenario s = shipped(GetParam().scenario);
  s.solver.method = GetParam().method;
  s.solver.relTol = GetParam().relTol;
  // bogacki-shampine and bdf stop where a check valve chatters on every drive cycle (bench/
  // README.md); they are run past it here.
  s.solver.chatterStepOver =
      s.solver.method == engine::Method::BogackiShampine || s.solver.method == engine::Method::Bdf;
  const EngineRun run(s);
  ASSERT_TRUE(run.summary().ok) << run.summary().error;
  EXPECT_EQ(run.summary().stats.endTime, s.stopTime);
  if (GetParam().scenario == "loading_cycle_engine") {
    EXPECT_LE(run.range("line_a_pressure", 11.0, 13.0).second, 420.0);
  }
  if (GetParam().scenario == "hill_start") {
    EXPECT_GE(run.range("distance", 0.0, 14.0).first, -1e-3);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ShippedMachines, ::testing::ValuesIn(methodCases()),
                         [](const auto& info) {
                           return test_support::testName(
                               info.param.scenario + "_" +
                               std::string(engine::methodName(info.param.method)) + "_" +
                               std::to_string(static_cast<int>(-std::log10(info.param.relTol) * 10)));
                         });

}  // namespace
}  // namespace travon::scenario
