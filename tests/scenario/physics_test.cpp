// The transmission in its scenarios: what its pressures, speeds and powers must show at steady
// operating points and with the motor blocked.
#include <ostream>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "test_support.h"
#include "travon/scenario.h"
#include "travon/scenario_run.h"

namespace travon::scenario {
namespace {

using test_support::ScratchFolder;

constexpr double pumpVmax = 82.0;    // cm3 at 100 %
constexpr double motorVmax = 117.0;  // cm3 at 100 %

class TransmissionRun {
 public:
  TransmissionRun(const Scenario& s, const ScratchFolder& dir)
      : result_(runScenario(s, RunOptions{dir.path() / s.name, false, false})) {}

  const Summary& summary() const { return result_.summary; }

  // Mean and extremes of a column over [from, end].
  struct Stats {
    double mean, min, max;
  };
  Stats over(const std::string& column, double from) const {
    const Series s = readCsvSeries(result_.csvFile, column);
    Stats st{0.0, 1e300, -1e300};
    int n = 0;
    for (std::size_t i = 0; i < s.times.size(); ++i) {
      if (s.times[i] >= from) {
        st.mean += s.values[i];
        st.min = std::min(st.min, s.values[i]);
        st.max = std::max(st.max, s.values[i]);
        ++n;
      }
    }
    st.mean /= n;
    return st;
  }

 private:
  RunResult result_;
};

// Pump at 1500 rpm and 80 %, motor at 100 %, driving an inertia with viscous drag near the units'
// design pressure: about 840 rpm ideally, some 300 bar in line A.
const char* steadyLoad = R"(
[time]
stop = 8
[inputs]
pump_speed = { table = [[0, 0], [0.5, 1500]] }
pump_displacement = { table = [[0, 0], [1, 0], [2, 80]] }
motor_displacement = 100
motor_speed = { load = true }
[load]
inertia = 1.0
viscous = 5.5
)";

class SteadyLoad : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new ScratchFolder("steady_load");
    run_ = new TransmissionRun(parseScenario(steadyLoad, "steady_load.toml", dir_->path()), *dir_);
  }
  static void TearDownTestSuite() {
    delete run_;
    delete dir_;
  }
  void SetUp() override { ASSERT_TRUE(run_->summary().ok) << run_->summary().error; }

  static ScratchFolder* dir_;
  static TransmissionRun* run_;
};
ScratchFolder* SteadyLoad::dir_ = nullptr;
TransmissionRun* SteadyLoad::run_ = nullptr;

TEST_F(SteadyLoad, SettlesNearTheKinematicSpeedWithChargePressureHeld) {
  const double idealSpeed = pumpVmax * 0.80 * 1500.0 / motorVmax;  // rpm
  const auto speed = run_->over("motor_speed", 7.0);
  EXPECT_GT(speed.mean, 0.85 * idealSpeed);
  EXPECT_LT(speed.mean, 0.98 * idealSpeed);
  EXPECT_LT(speed.max - speed.min, 0.01 * idealSpeed) << "not settled";

  const auto charge = run_->over("charge_pressure", 7.0);
  EXPECT_GT(charge.min, 25.0);
  EXPECT_LT(charge.max, 27.0);

  // Line A carries the load; line B is held near the charge pressure by its check valve.
  const auto lineA = run_->over("line_a_pressure", 7.0);
  const auto lineB = run_->over("line_b_pressure", 7.0);
  EXPECT_GT(lineA.mean, 200.0);
  EXPECT_LT(lineA.mean, 400.0);
  EXPECT_LT(lineB.mean, 30.0);
}

TEST_F(SteadyLoad, LosesPowerBetweenPumpAndMotorShafts) {
  const double pumpPower = run_->over("pump_power", 7.0).mean;
  const double motorPower = run_->over("motor_power", 7.0).mean;
  EXPECT_GT(motorPower, 0.0);
  EXPECT_GT(pumpPower, motorPower);
  const double efficiency = motorPower / pumpPower;
  EXPECT_GT(efficiency, 0.6);
  EXPECT_LT(efficiency, 0.95);
}

// The pump swivels to full displacement against a motor held at rest, forwards or backwards:
// the loaded line is held by its relief valve (opening at 481 bar), the other near the charge
// pressure, and no line reaches the 2000 bar limit of its state.
struct BlockedCase {
  const char* name;
  double displacement;  // pump, %
  const char* heldLine;
  const char* lowLine;
};

void PrintTo(const BlockedCase& c, std::ostream* os) { *os << c.name; }

class BlockedMotor : public ::testing::TestWithParam<BlockedCase> {};

TEST_P(BlockedMotor, LoadedLineIsHeldByItsReliefValve) {
  ScratchFolder dir;
  Scenario s = loadScenario(std::filesystem::path(TRAVON_SCENARIOS_DIR) / "blocked_motor.toml");
  s.name = GetParam().name;
  s.inputs[0] = Signal({0.0, 1.0, 1.5}, {0.0, 0.0, GetParam().displacement});
  const TransmissionRun run(s, dir);
  ASSERT_TRUE(run.summary().ok) << run.summary().error;

  const auto held = run.over(GetParam().heldLine, s.stopTime - 1.0);
  EXPECT_GT(held.min, 481.0);
  EXPECT_LT(held.max, 600.0);
  EXPECT_LT(run.over(GetParam().heldLine, 0.0).max, 1999.0);
  EXPECT_LT(run.over(GetParam().lowLine, s.stopTime - 1.0).max, 30.0);
}

INSTANTIATE_TEST_SUITE_P(Directions, BlockedMotor,
                         ::testing::Values(BlockedCase{"forward", 100.0, "line_a_pressure",
                                                       "line_b_pressure"},
                                           BlockedCase{"reverse", -100.0, "line_b_pressure",
                                                       "line_a_pressure"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A pump in neutral takes power from its drive, whatever pressure the lines hold and whatever mode
// its relays last saw: on the test bench the motor is driven while the pump stands at 0 % for the
// first second, and loads line B to 500 bar against it.
TEST(PumpInNeutral, NeverGivesPowerToItsDrive) {
  for (const char* name : {"test_bench", "default", "vehicle_ramp", "loading_cycle", "reverse_drive",
                           "blocked_motor"}) {
    SCOPED_TRACE(name);
    ScratchFolder dir;
    const Scenario s = loadScenario(std::filesystem::path(TRAVON_SCENARIOS_DIR) / (std::string(name) + ".toml"));
    const RunResult result = runScenario(s, RunOptions{dir.path() / s.name, false, false});
    ASSERT_TRUE(result.summary.ok) << result.summary.error;
    const Series displacement = readCsvSeries(result.csvFile, "pump_displacement");
    const Series power = readCsvSeries(result.csvFile, "pump_power");
    int neutralRows = 0;
    for (std::size_t i = 0; i < displacement.values.size(); ++i) {
      if (displacement.values[i] != 0.0) continue;
      ++neutralRows;
      EXPECT_GE(power.values[i], 0.0) << "t = " << displacement.times[i];
    }
    if (std::string(name) == "test_bench") {
      EXPECT_GT(neutralRows, 400);
    }
  }
}

}  // namespace
}  // namespace travon::scenario
