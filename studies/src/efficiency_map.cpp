// The transmission's steady-state efficiency map: a built-in sweep and what is made of its cases.
#include "travon/efficiency_map.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <toml++/toml.h>

#include "table.h"
#include "travon/catalogue.h"
#include "travon/hosted_block.h"
#include "travon/machine.h"
#include "travon/output.h"
#include "travon/scenario.h"
#include "travon/user_files.h"
#include "travon/sweep_metrics.h"
#include "travon/study_plots.h"

namespace travon::studies {
namespace {

namespace fs = std::filesystem;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double speedFloor = 1.0;     // rpm, added to the speed tolerance
constexpr double pressureFloor = 1.0;  // bar, added to the pressure tolerance
constexpr int envelopePoints = 60;

namespace out = catalogue::unit_output;

// Pump at constant speed after a one-second ramp from rest, motor at full displacement turning a
// brake: a Coulomb torque (swept; zero at rest, so the start is gentle) and a small viscous part
// with a light inertia, which together damp the oscillation of the load on the oil springs of
// the lines within the first seconds.
std::string baseScenario(const EfficiencyMapSettings& s) {
  char text[1024];
  std::snprintf(text, sizeof text,
                "[time]\nstop = %.17g\noutput_interval = 0.005\n"
                "[inputs]\npump_speed = { table = [[0.0, 0.0], [1.0, %.17g]] }\n"
                "pump_displacement = 50.0\nmotor_displacement = 100.0\n"
                "motor_speed = { load = true }\n"
                "[load]\ninertia = 0.03\nviscous = 0.4\ncoulomb = 0.0\ntorque = 0.0\n",
                s.stopTime, s.pumpSpeed);
  return text;
}

// Signals averaged, and those whose spread over the window judges steady state.
const std::vector<std::string> averaged = {"motor_speed",     "motor_torque",   "pump_power",
                                           "motor_power",     "line_a_pressure", "line_b_pressure",
                                           "pump_unit_loss",  "motor_unit_loss", "charge_pump_loss",
                                           "charge_pump_delivered_power"};
const std::vector<std::string> judged = {"motor_speed", "line_a_pressure"};

// The machine of the map's scenario, read as that scenario reads it; none for the built-in one.
std::optional<scenario::Machine> machineOf(const EfficiencyMapSettings& s) {
  if (s.machineScenario.empty()) return std::nullopt;
  try {
    return scenario::loadScenario(s.machineScenario).machine;
  } catch (const scenario::ScenarioError& e) {
    throw PlanError(e.what());
  }
}

// The scenario's machine as the text that stands first in the map's base scenario: its
// `machine = "FILE"` or its [machine] table, as the scenario's text holds it.
std::string machineText(const EfficiencyMapSettings& s) {
  if (s.machineScenario.empty()) return {};
  const std::string text = input::readTextFile(s.machineScenario, "the scenario");
  const toml::table root = toml::parse(text, s.machineScenario.string());
  const toml::node* machine = root.get("machine");
  if (machine == nullptr) return {};
  toml::table holder;
  holder.insert("machine", *machine);
  std::ostringstream out;
  out << holder << "\n";
  return out.str();
}

Axis numberAxis(const std::string& key, const std::vector<double>& values) {
  Axis a;
  a.key = key;
  for (double v : values) a.values.push_back({numberCell(v), v});
  return a;
}

// A unit module evaluated through its outputs method at operating points.
class Unit {
 public:
  // The unit of `role` as the transmission runs it: its parameters, its own mode sign.
  // With the machine's table for the unit, when it has one of its own.
  Unit(catalogue::Role role, const std::optional<scenario::Machine>& machine)
      : block_(std::string(catalogue::moduleFor(role).name), parameters(role, machine)),
        modeSign_(catalogue::ownModeSign(
            catalogue::transmissionConfiguration(catalogue::moduleFor(role).name))) {
    block_.start();
    block_.initializeConditions();
  }
  const double* at(double setting, double speed, double pressureDifference) {
    const double u[catalogue::unitInputCount] = {setting, speed, pressureDifference, modeSign_,
                                                 catalogue::defaultBulkModulus};
    std::copy(u, u + catalogue::unitInputCount, block_.input(0));
    block_.outputs();
    return block_.output(0);
  }

 private:
  static std::vector<std::vector<double>> parameters(catalogue::Role role,
                                                     const std::optional<scenario::Machine>& machine) {
    std::vector<std::vector<double>> values;
    for (const catalogue::Parameter& p : catalogue::moduleFor(role).parameters)
      values.push_back({p.defaultValue});
    if (machine) {
      const scenario::MachineUnit& unit =
          role == catalogue::Role::Motor ? machine->motor
          : role == catalogue::Role::Pump ? machine->pump
                                          : machine->chargePump;
      if (unit.data != nullptr) values.push_back(unit.data->cells);
    }
    return values;
  }

  HostedBlock block_;
  double modeSign_;
};

}  // namespace

EfficiencyMapSettings defaultEfficiencyMapSettings() {
  EfficiencyMapSettings s;
  for (int d = 20; d <= 100; d += 10) s.pumpDisplacements.push_back(d);
  for (int t = 20; t <= 820; t += 100) s.loadTorques.push_back(t);
  return s;
}

Plan efficiencyMapPlan(const EfficiencyMapSettings& s) {
  if (s.pumpDisplacements.empty() || s.loadTorques.empty()) {
    throw PlanError("the efficiency map needs pump displacements and load torques");
  }
  if (!(s.window > 0.0 && s.window < s.stopTime)) {
    throw PlanError("the efficiency map's window must be shorter than its stop time");
  }
  Plan plan;
  plan.baseLabel = "built-in efficiency map";
  plan.baseSource = "efficiency_map.toml";
  plan.baseText = baseScenario(s);
  if (!s.machineScenario.empty()) {
    machineOf(s);  // the scenario's errors, before anything runs
    plan.baseLabel += " of the machine of " + s.machineScenario.string();
    plan.baseText = machineText(s) + plan.baseText;
    plan.baseDir = s.machineScenario.parent_path();
  }
  plan.axes = {numberAxis("inputs.pump_displacement", s.pumpDisplacements),
               numberAxis("load.coulomb", s.loadTorques)};
  plan.metrics.window = s.window;
  plan.metrics.mean = averaged;
  plan.metrics.max = judged;
  plan.metrics.min = judged;
  plan.metrics.efficiency = true;
  finishPlan(plan);
  return plan;
}

std::vector<OperatingPoint> operatingPoints(const EfficiencyMapSettings& settings,
                                            const Plan& plan,
                                            const std::vector<CaseRecord>& records) {
  const std::optional<scenario::Machine> machine = machineOf(settings);
  Unit motor(catalogue::Role::Motor, machine);
  Unit pump(catalogue::Role::Pump, machine);
  const std::size_t n = averaged.size(), k = judged.size();
  std::vector<OperatingPoint> points;
  for (const Case& c : plan.cases) {
    OperatingPoint p{};
    p.pumpDisplacement = *c.values[0].number;
    p.loadTorque = *c.values[1].number;
    const auto record = std::find_if(records.begin(), records.end(),
                                     [&](const CaseRecord& r) { return r.id == c.id; });
    const bool ok = record != records.end() && record->status == CaseStatus::Ok &&
                    record->metrics.size() == n + 2 * k + 1;
    const auto metric = [&](std::size_t i) { return ok ? record->metrics[i] : nan; };
    p.motorSpeed = metric(0);
    p.motorTorque = metric(1);
    p.pumpPower = metric(2);
    p.motorPower = metric(3);
    p.lineAPressure = metric(4);
    p.lineBPressure = metric(5);
    const double chargeDrive = metric(8) + metric(9);  // kW, the charge pump's shaft power
    const double pumpUnitDrive = p.pumpPower - chargeDrive;
    p.pumpUnitEfficiency = (pumpUnitDrive - metric(6)) / pumpUnitDrive;
    p.motorUnitEfficiency = p.motorPower / (p.motorPower + metric(7));
    p.chargeCircuitShare = chargeDrive / p.pumpPower;
    p.efficiency = metric(n + 2 * k);
    const double speedSpread = metric(n) - metric(n + k);
    const double pressureSpread = metric(n + 1) - metric(n + k + 1);
    p.settled = ok && std::isfinite(p.efficiency) &&
                speedSpread <= settings.speedTolerance * std::fabs(p.motorSpeed) + speedFloor &&
                pressureSpread <= settings.pressureTolerance * std::fabs(p.lineAPressure) + pressureFloor;
    p.volumetricEfficiency = nan;
    p.hydromechanicalEfficiency = nan;
    if (ok) {
      const double dp = p.lineAPressure - p.lineBPressure;
      const double motorDisplacement = motor.at(100.0, p.motorSpeed, dp)[out::displacement];
      const double pumpDisplacement =
          pump.at(p.pumpDisplacement, settings.pumpSpeed, dp)[out::displacement];
      p.volumetricEfficiency =
          p.motorSpeed * motorDisplacement / (settings.pumpSpeed * pumpDisplacement);
      p.hydromechanicalEfficiency = p.efficiency / p.volumetricEfficiency;
    }
    points.push_back(p);
  }
  return points;
}

void writeTransmissionMap(const EfficiencyMapSettings& settings,
                        const std::vector<OperatingPoint>& points, const fs::path& dir) {
  fs::create_directories(dir);
  std::string text = csvLine({"pump_displacement [%]", "load_torque [N·m]", "motor_speed [rpm]",
                              "motor_torque [N·m]", "pump_power [kW]", "motor_power [kW]",
                              "efficiency [-]", "volumetric_efficiency [-]",
                              "hydromechanical_efficiency [-]", "settled [-]",
                              "line_a_pressure [bar]", "line_b_pressure [bar]",
                              "pump_unit_efficiency [-]", "motor_unit_efficiency [-]",
                              "charge_circuit_share [-]"}) +
                     "\n";
  for (const auto& p : points) {
    text += csvLine({numberCell(p.pumpDisplacement), numberCell(p.loadTorque),
                     numberCell(p.motorSpeed), numberCell(p.motorTorque), numberCell(p.pumpPower),
                     numberCell(p.motorPower), numberCell(p.efficiency),
                     numberCell(p.volumetricEfficiency), numberCell(p.hydromechanicalEfficiency),
                     p.settled ? "1" : "0", numberCell(p.lineAPressure),
                     numberCell(p.lineBPressure), numberCell(p.pumpUnitEfficiency),
                     numberCell(p.motorUnitEfficiency), numberCell(p.chargeCircuitShare)}) +
            "\n";
  }
  output::replaceFile(dir / "efficiency_map.csv", text);

  const std::size_t nx = settings.pumpDisplacements.size(), ny = settings.loadTorques.size();
  report::OperatingMap map;
  char title[160];
  std::snprintf(title, sizeof title,
                "Steady-state efficiency of the transmission: pump at %.0f rpm, motor at full "
                "displacement",
                settings.pumpSpeed);
  map.title = title;
  map.speed.assign(nx, std::vector<double>(ny, nan));
  map.torque = map.speed;
  map.settled.assign(nx, std::vector<bool>(ny, false));
  map.panels = {{"overall efficiency", map.speed},
                {"volumetric efficiency", map.speed},
                {"hydromechanical efficiency", map.speed}};
  double lowSide = 0.0, lowest = INFINITY, highest = 0.0;
  std::size_t settled = 0;
  for (std::size_t i = 0; i < nx; ++i) {
    for (std::size_t j = 0; j < ny; ++j) {
      const OperatingPoint& p = points.at(i * ny + j);
      map.speed[i][j] = p.motorSpeed;
      map.torque[i][j] = p.motorTorque;
      map.settled[i][j] = p.settled;
      if (!p.settled) continue;
      map.panels[0].z[i][j] = p.efficiency;
      map.panels[1].z[i][j] = p.volumetricEfficiency;
      map.panels[2].z[i][j] = p.hydromechanicalEfficiency;
      lowSide += p.lineBPressure;
      lowest = std::min(lowest, p.motorSpeed);
      highest = std::max(highest, p.motorSpeed);
      ++settled;
    }
  }
  if (settled > 0 && highest > lowest) {
    lowSide /= static_cast<double>(settled);
    const std::optional<scenario::Machine> machine = machineOf(settings);
    const double reliefSetting = (machine ? *machine : scenario::builtInMachine()).reliefSetting.value;
    Unit motor(catalogue::Role::Motor, machine);
    for (int e = 0; e <= envelopePoints; ++e) {
      const double n = lowest + (highest - lowest) * e / envelopePoints;
      map.envelopeSpeed.push_back(n);
      map.envelopeTorque.push_back(
          motor.at(100.0, std::max(n, 1.0), reliefSetting - lowSide)[out::shaftTorque]);
    }
  }
  report::plotOperatingMap(map, (dir / "efficiency_map.png").string());
}

}  // namespace travon::studies
