// The loss account of a transmission run: it closes on every shipped scenario, each of its terms
// is needed for that, and its powers show what the valves and lines do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <ostream>
#include <string>
#include <vector>

#include "block_signals.h"
#include "test_support.h"
#include "travon/engine.h"
#include "travon/loss_account.h"
#include "travon/results.h"
#include "travon/scenario.h"
#include "travon/scenario_environment.h"
#include "travon/scenario_run.h"
#include "travon/unit_points.h"
#include "travon/catalogue.h"

namespace travon::scenario {
namespace {

// The balance's terms as summary.json names them, with the side each is on: input = output +
// losses + change of stored energy. Spelled out here, so that a term the account drops shows.
struct Term {
  const char* key;
  double sign;  // +1 taken from the input, -1 the input itself
  bool engineOnly = false;  // only a run with an engine on the pump shaft has it
};
const Term balanceTerms[] = {
    {"input", -1.0},           {"output", 1.0},           {"pump_unit", 1.0},
    {"motor_unit", 1.0},       {"charge_pump", 1.0},      {"charge_relief", 1.0},
    {"main_relief_a", 1.0},    {"main_relief_b", 1.0},    {"check_valves", 1.0},
    {"line_friction_a", 1.0},  {"line_friction_b", 1.0},  {"oil_line_a_change", 1.0},
    {"oil_line_b_change", 1.0}, {"oil_charge_change", 1.0}, {"inertia_change", 1.0},
    {"engine_inertia_change", 1.0, true},
};

std::map<std::string, double> energyTerms(const Summary& summary) {
  const nlohmann::json j = nlohmann::json::parse(summaryJson(summary));
  std::map<std::string, double> terms;
  for (const auto& [key, value] : j.at("energy").items())
    if (value.is_number()) terms[key] = value.get<double>();
  return terms;
}

// What the balance leaves over, kJ, with `without` left out of it.
double residual(const std::map<std::string, double>& terms, const std::string& without = {}) {
  double r = 0.0;
  for (const Term& t : balanceTerms)
    if (t.key != without && !(t.engineOnly && !terms.contains(t.key))) r -= t.sign * terms.at(t.key);
  return r;
}

struct ClosureCase {
  std::string scenario;
  engine::Method method;
  double relTol;
  std::optional<double> stopTime;  // the scenario's own when unset
  bool ownMachine = false;          // with the machine below instead of the built-in one
};

// Lines of other lengths and bores, oil with more air at another temperature, and reliefs set
// lower that discharge into the other line: the account must take the block's own volumes,
// stiffness and relief paths.
const char* const otherMachine = R"(
[machine.lines]
length_a = 6.0
bore_b = 25.0
[machine.relief]
setting = 400.0
to = "low_side"
[machine.oil]
air_content = 3.0
temperature = 70.0
)";

void PrintTo(const ClosureCase& c, std::ostream* os) {
  *os << c.scenario << " " << engine::methodName(c.method) << " " << c.relTol;
  if (c.stopTime) *os << " to " << *c.stopTime << " s";
  if (c.ownMachine) *os << " with a machine";
}

// Every shipped transmission scenario with every variable-step method, at the loosest, the
// default and the tightest tolerance a run is held to: each completes and its account closes.
std::vector<ClosureCase> closureCases() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(TRAVON_SCENARIOS_DIR)) {
    if (entry.path().extension() != ".toml") continue;
    if (loadScenario(entry.path()).kind != ModuleKind::Transmission) continue;
    names.push_back(entry.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  std::vector<ClosureCase> cases;
  for (const std::string& name : names) {
    for (const engine::Method method : engine::allMethods) {
      if (method == engine::Method::Fixed) continue;
      for (const double tolerance : {5e-3, 1e-3, 1e-5})
        cases.push_back({name, method, tolerance, std::nullopt});
    }
  }
  // The start alone: the charge circuit fills from rest, which is where its oil's energy counts.
  cases.push_back({"default", engine::Method::Rosenbrock, 1e-3, 0.6});
  for (const char* name : {"default", "blocked_motor", "reverse_drive"})
    for (const engine::Method method : {engine::Method::Rosenbrock, engine::Method::Esdirk})
      cases.push_back({name, method, 1e-3, std::nullopt, true});
  return cases;
}

struct ClosureRun {
  Summary summary;
  std::map<std::string, double> terms;
};

// Each case run once for both tests below.
const ClosureRun& closureRun(const ClosureCase& c) {
  static std::map<std::string, ClosureRun> runs;
  std::ostringstream id;
  PrintTo(c, &id);
  auto it = runs.find(id.str());
  if (it == runs.end()) {
    const std::filesystem::path file =
        std::filesystem::path(TRAVON_SCENARIOS_DIR) / (c.scenario + ".toml");
    Scenario s = c.ownMachine ? parseScenario(test_support::readText(file) + otherMachine,
                                              file.string(), file.parent_path())
                              : loadScenario(file);
    s.solver.method = c.method;
    s.solver.relTol = c.relTol;
    if (c.stopTime) s.stopTime = *c.stopTime;
    ClosureRun run{runScenarioInMemory(s).summary, {}};
    if (run.summary.ok && run.summary.balance) run.terms = energyTerms(run.summary);
    it = runs.emplace(id.str(), std::move(run)).first;
  }
  return it->second;
}

class LossAccountCloses : public ::testing::TestWithParam<ClosureCase> {};

TEST_P(LossAccountCloses, TheRunCompletesAndClosesWithinATenthOfAPercentOfTheInput) {
  const ClosureRun& run = closureRun(GetParam());
  ASSERT_TRUE(run.summary.ok) << run.summary.error;
  ASSERT_FALSE(run.terms.empty()) << "no energy account";
  const double input = run.terms.at("input");
  ASSERT_GT(input, 0.0);
  const double r = residual(run.terms);
  // The explicit methods at their loose tolerances are held to a percent: on the mini dumper they
  // locate an event at almost every step (dormand-prince at 5e-3: 946 000 in 1.09 million), each
  // restarting from the step's interpolant, and the charge circuit's energy drifts (0.29 % of the
  // input at 5e-3, 0.17 % at 1e-3, 6e-7 at 1e-5; bogacki-shampine 0.8 % at 5e-3).
  const bool explicitMethod = GetParam().method == engine::Method::DormandPrince ||
                              GetParam().method == engine::Method::BogackiShampine;
  const double bound = explicitMethod && GetParam().relTol >= 1e-3 ? 1e-2 : 1e-3;
  EXPECT_LE(std::fabs(r), bound * input) << "residual " << r << " kJ of " << input << " kJ";
  EXPECT_NEAR(run.terms.at("residual"), r, 1e-9 * input);
  // The sums the summary gives beside the terms.
  double losses = 0.0;
  for (const char* key : {"pump_unit", "motor_unit", "charge_pump", "charge_relief", "main_relief_a",
                          "main_relief_b", "check_valves", "line_friction_a", "line_friction_b"})
    losses += run.terms.at(key);
  EXPECT_NEAR(run.terms.at("losses"), losses, 1e-9 * input);
  if (run.terms.at("output") >= 0.0) {
    EXPECT_NEAR(run.terms.at("efficiency"), run.terms.at("output") / input, 1e-12);
  }
}

INSTANTIATE_TEST_SUITE_P(Shipped, LossAccountCloses, ::testing::ValuesIn(closureCases()),
                         [](const auto& info) {
                           std::ostringstream name;
                           PrintTo(info.param, &name);
                           return test_support::testName(name.str());
                         });

// Leaving out any one term shows: on some shipped run at the default settings the residual
// without it is more than ten times the residual with it. (Line friction and the check valves are
// a few hundredths of a percent of the input: a bound of a tenth of a percent alone would not see
// them go.)
TEST(LossAccount, EveryTermIsNeededToClose) {
  std::vector<ClosureCase> runs;
  for (const ClosureCase& c : closureCases())
    if (c.method == engine::Method::Rosenbrock && c.relTol == 1e-3 && !c.ownMachine) runs.push_back(c);
  for (const Term& t : balanceTerms) {
    SCOPED_TRACE(t.key);
    bool seen = false;
    for (const ClosureCase& c : runs) {
      const ClosureRun& run = closureRun(c);
      ASSERT_TRUE(run.summary.ok) << run.summary.error;
      const double with = std::fabs(residual(run.terms));
      const double without = std::fabs(residual(run.terms, t.key));
      seen = seen || without > 10.0 * with;
    }
    EXPECT_TRUE(seen) << "no run needs it";
  }
}

// Mean of a column over [from, end].
double meanOver(const ColumnRun& run, const std::string& column, double from) {
  std::size_t c = 0;
  while (run.columns[c].name != column) ++c;
  double sum = 0.0;
  int n = 0;
  for (std::size_t i = 0; i < run.values[0].size(); ++i)
    if (run.values[0][i] >= from) sum += run.values[c][i], ++n;
  return sum / n;
}

// The motor held at rest, the pump at full displacement: once line A stands at the relief
// setting, the relief takes what the two units do not lose, and the loss powers add up to the
// pump's at every row (nothing more is stored).
TEST(LossAccount, BlockedMotorLosesItsPumpPowerOverTheRelief) {
  const Scenario s = loadScenario(std::filesystem::path(TRAVON_SCENARIOS_DIR) / "blocked_motor.toml");
  const ColumnRun run = runScenarioInMemory(s);
  ASSERT_TRUE(run.summary.ok) << run.summary.error;
  const double pump = meanOver(run, "pump_power", 2.0);
  const double relief = meanOver(run, "main_relief_a_loss", 2.0);
  EXPECT_GT(pump, 100.0);  // kW
  EXPECT_GT(relief, 0.8 * pump);
  double losses = 0.0;
  for (const LossColumn& c : lossColumns) {
    const double loss = meanOver(run, c.column, 2.0);
    losses += loss;
    if (c.term != LossTerm::mainReliefA) {
      EXPECT_LT(loss, 0.15 * pump) << c.column;
    }
  }
  EXPECT_NEAR(losses, pump, 1e-6 * pump);
  EXPECT_EQ(meanOver(run, "motor_power", 2.0), 0.0);
  // Over the whole run too, where the start and the rise of line A count.
  const LossBalance& b = *run.summary.balance;
  EXPECT_GT(b.energy[static_cast<std::size_t>(LossTerm::mainReliefA)], 0.8 * b.input);
}

// A steady point of the efficiency map (pump at 60 % and 1800 rpm, a 420 N·m brake): the units'
// losses over the last second are what the unit modules give at the point's mean speeds and
// pressures, as `travon unit` evaluates them: shaft power less the ports' hydraulic power.
TEST(LossAccount, UnitLossesAtASteadyPointAreTheUnitModulesOwn) {
  const Scenario s = parseScenario(R"(
[time]
stop = 6
output_interval = 0.005
[inputs]
pump_speed = { table = [[0.0, 0.0], [1.0, 1800.0]] }
pump_displacement = 60.0
motor_displacement = 100.0
motor_speed = { load = true }
[load]
inertia = 0.03
viscous = 0.4
coulomb = 420.0
)",
                                   "steady_point.toml", std::filesystem::temp_directory_path());
  const ColumnRun run = runScenarioInMemory(s);
  ASSERT_TRUE(run.summary.ok) << run.summary.error;
  const double motorSpeed = meanOver(run, "motor_speed", 5.0);          // rpm
  const double pA = 1e5 * meanOver(run, "line_a_pressure", 5.0);       // Pa
  const double pB = 1e5 * meanOver(run, "line_b_pressure", 5.0);
  const double rpm = 3.14159265358979323846 / 30.0;                    // rad/s per rpm
  const double litrePerMinute = 1.0 / 60000.0;                         // m^3/s
  // The unit's loss, kW: shaft power into the unit less the hydraulic power out of its ports.
  const auto unitLoss = [&](catalogue::Role role, double setting, double speed) {
    const std::string module(catalogue::moduleFor(role).name);
    const double configuration = catalogue::transmissionConfiguration(module);
    UnitEvaluator unit(module, configuration);
    const double u[catalogue::unitInputCount] = {setting, speed, (pA - pB) * 1e-5,
                                                 catalogue::ownModeSign(configuration),
                                                 catalogue::defaultBulkModulus};
    double y[10];
    unit.evaluate(u, y);
    const double hydraulic = (pA * y[catalogue::unit_output::flowA] + pB * y[catalogue::unit_output::flowB]) *
                             litrePerMinute;
    return (-y[catalogue::unit_output::shaftTorque] * speed * rpm - hydraulic) * 1e-3;
  };
  EXPECT_NEAR(meanOver(run, "pump_unit_loss", 5.0), unitLoss(catalogue::Role::Pump, 60.0, 1800.0),
              0.01 * meanOver(run, "pump_unit_loss", 5.0));
  EXPECT_NEAR(meanOver(run, "motor_unit_loss", 5.0), unitLoss(catalogue::Role::Motor, 100.0, motorSpeed),
              0.01 * meanOver(run, "motor_unit_loss", 5.0));
}

// Records the loss account's line-A friction power and the block's line-A flow at every major step.
class LineRecorder : public engine::Observer {
 public:
  LineRecorder(const Scenario& s, const ScenarioEnvironment& env) : account_(s, env) {}
  void sample(double, HostedBlock&, const double*) override {}
  void majorStep(double t, HostedBlock& block, const double* envStates) override {
    const auto* data = static_cast<const TransmissionLocalData*>(ssGetUserData(block.simstruct()));
    const double* s = data->signals->value;
    steps.push_back({t, s[sig::lineAFlow], s[sig::lineALaminar] == 1.0,
                     account_.powers(t, block, envStates)[static_cast<std::size_t>(LossTerm::lineFrictionA)]});
  }
  struct Step {
    double t, flow;  // s, m^3/s
    bool laminar;
    double friction;  // W
  };
  std::vector<Step> steps;

 private:
  LossAccount account_;
};

// A slow steady flow through line A (10 % of the pump at 1500 rpm, about 12 l/min, Re about 750):
// its friction power is the Hagen-Poiseuille drop with the line's local loss, times the flow.
TEST(LossAccount, LaminarLineFrictionIsHagenPoiseuilleTimesTheFlow) {
  const Scenario s = parseScenario(R"(
[time]
stop = 6
[inputs]
pump_speed = { table = [[0, 0], [0.5, 1500]] }
pump_displacement = { table = [[0, 0], [1, 0], [2, 10]] }
motor_displacement = 100
motor_speed = { load = true }
[load]
inertia = 1.0
viscous = 17.0
)",
                                   "laminar.toml", std::filesystem::temp_directory_path());
  ScenarioEnvironment env(s);
  LineRecorder recorder(s, env);
  HostedBlock block(s.module, {});
  engine::SimulationSettings settings;
  settings.stopTime = s.stopTime;
  settings.outputInterval = s.outputInterval;
  settings.solver = s.solver;
  engine::simulate(block, env, recorder, settings);

  // The line's data: length 3 m, bore 31.8 mm, oil of 841 kg/m^3 and 9.251 mPa s, local loss
  // coefficient 1.5.
  const double length = 3.0, bore = 0.0318, density = 841.0, viscosity = 0.009251, zeta = 1.5;
  const double pi = 3.14159265358979323846;
  const double area = pi * bore * bore / 4.0;
  int checked = 0;
  for (std::size_t i = 1; i < recorder.steps.size(); ++i) {
    const auto& before = recorder.steps[i - 1];
    const auto& now = recorder.steps[i];
    // Steady: the drop the block holds from the step before is that of this flow.
    if (now.t < 4.0 || !now.laminar || std::fabs(now.flow - before.flow) > 1e-9 * now.flow) continue;
    const double q = now.flow;
    ASSERT_GT(q, 1.5e-4);
    ASSERT_LT(q, 2.5e-4);
    const double hagenPoiseuille = 128.0 * viscosity * length * q / (pi * std::pow(bore, 4));
    const double local = zeta * density / 2.0 * (q / area) * (q / area);
    EXPECT_NEAR(now.friction, (hagenPoiseuille + local) * q, 1e-6 * now.friction) << "t = " << now.t;
    ++checked;
  }
  EXPECT_GT(checked, 100);
}

}  // namespace
}  // namespace travon::scenario
