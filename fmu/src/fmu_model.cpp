// The FMU's variables and the scenarios it takes.
#include "travon/fmu_model.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "block_signals.h"
#include "travon/catalogue.h"
#include "travon/machine.h"
#include "travon/results.h"
#include "travon/scenario_environment.h"
#include "travon/simstruct.h"

namespace travon::fmu {

void checkExportable(const Scenario& s) {
  const auto refuse = [&](const std::string& what) {
    throw std::invalid_argument("scenario " + s.name + ": " + what +
                                ": an FMU takes the transmission with its four inputs, or with a "
                                "load on the motor shaft and the load's torque as an input");
  };
  if (s.kind != ModuleKind::Transmission) refuse("module " + s.module + " is a unit, not the transmission");
  if (s.primeMover) refuse("it has an engine on the pump shaft ([engine])");
}

namespace {
constexpr std::string_view loadTorqueKey = "load.torque";
constexpr std::string_view gradeKey = "load.grade";
constexpr std::string_view resistanceKey = "load.resistance";
constexpr std::string_view targetSpeedKey = "control.target_speed";
}  // namespace

const std::vector<Flow>& flows() {
  static const std::vector<Flow> all = [] {
    using catalogue::Role;
    namespace out = catalogue::unit_output;
    const auto units = catalogue::outputsOf(ModuleKind::Unit);
    const auto flow = [&](std::string name, Role role, const char* unit, int port,
                          const char* note) {
      const catalogue::Quantity& q = units[static_cast<std::size_t>(port)];
      return Flow{std::move(name), std::string(q.unit),
                  std::string(unit) + " (" + std::string(catalogue::moduleFor(role).name) +
                      "): " + std::string(q.meaning) + note,
                  role, port};
    };
    return std::vector<Flow>{
        flow("pump_flow_a", Role::Pump, "pump unit", out::flowA, ""),
        flow("pump_flow_b", Role::Pump, "pump unit", out::flowB, ""),
        flow("motor_flow_a", Role::Motor, "motor unit", out::flowA, ""),
        flow("motor_flow_b", Role::Motor, "motor unit", out::flowB, ""),
        flow("charge_pump_flow", Role::ChargePump, "charge pump unit", out::flowA,
             "; its line is the charge volume"),
    };
  }();
  return all;
}

void appendFlows(HostedBlock& block, std::vector<double>& row) {
  const auto* data = static_cast<const TransmissionLocalData*>(ssGetUserData(block.simstruct()));
  const double* s = data->signals->value;
  for (const Flow& f : flows()) {
    int first = sig::pumpOut;
    if (f.role == catalogue::Role::Motor) first = sig::motorOut;
    if (f.role == catalogue::Role::ChargePump) first = sig::chargeOut;
    row.push_back(s[first + f.port]);
  }
}

std::vector<Variable> variables(const Scenario& s) {
  const scenario::ScenarioEnvironment environment(s);
  const scenario::ResultRows rows(s, environment);
  const auto states = catalogue::statesOf(s.kind);
  const std::size_t inputs = scenario::inputChannels(s.kind).size();
  std::vector<Variable> result;
  for (std::size_t c = 1; c < rows.columns().size(); ++c) {
    const Channel& column = rows.columns()[c];
    Causality causality = Causality::Output;
    std::string key;
    if (c <= inputs && !environment.setsInput(c - 1)) {
      causality = Causality::Input;
      key = "inputs." + column.name;
    } else if (s.vehicle && column.name == "grade") {
      causality = Causality::Input;  // the environment's column of the vehicle's grade signal
      key = gradeKey;
    } else if (s.control && column.name == "target_speed") {
      causality = Causality::Input;
      key = targetSpeedKey;
    } else if (std::any_of(states.begin(), states.end(),
                           [&](const catalogue::Quantity& q) { return q.name == column.name; })) {
      causality = Causality::Local;
    }
    result.push_back({column.name, column.unit, causality, static_cast<unsigned>(c), key, {}});
  }
  unsigned next = static_cast<unsigned>(rows.columns().size());
  for (const Flow& f : flows())
    result.push_back({f.name, f.unit, Causality::Output, next++, {}, f.description});
  if (s.load) {
    result.push_back({"load_torque", std::string(scenario::keyUnit(loadTorqueKey, s.kind)),
                      Causality::Input, next++,
                      std::string(loadTorqueKey),
                      "torque the load takes from the motor shaft beside its friction and inertia "
                      "(the scenario's [load] torque)"});
  }
  if (s.vehicle) {
    result.push_back({"resistance", std::string(scenario::keyUnit(resistanceKey, s.kind)),
                      Causality::Input, next++, std::string(resistanceKey),
                      "force against forward travel beyond the road's (the scenario's [load] "
                      "resistance: a pile on the bucket, a towed load)"});
  }
  return result;
}

ExchangeVariables exchangeVariables(const Scenario& s) {
  const std::vector<Variable> all = variables(s);
  ExchangeVariables result;
  unsigned next = all.back().valueReference + 1;
  for (const catalogue::Quantity& q : catalogue::statesOf(s.kind)) {
    const auto v = std::find_if(all.begin(), all.end(), [&](const Variable& x) { return x.name == q.name; });
    result.states.push_back(*v);
  }
  // The environment's states, in its order: an inertia's speed; a vehicle's and the controller's
  // states under their names (their units are theirs to say: none given here).
  const std::vector<std::string> names = scenario::ScenarioEnvironment(s).stateNames();
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (s.load && i == 0) {
      result.states.push_back({"load_speed", "rad/s", Causality::Local, next++, {},
                               "shaft speed of the load on the motor shaft (the state of its "
                               "inertia; motor_speed in rpm)"});
    } else {
      result.states.push_back({"environment." + names[i], "", Causality::Local, next++, {},
                               "state " + names[i] + " of the scenario's vehicle or controller"});
    }
  }
  for (const Variable& x : result.states) {
    const std::string unit = x.unit.empty() ? "" : x.unit == "-" ? "1/s" : x.unit + "/s";
    result.derivatives.push_back({"der(" + x.name + ")", unit,
                                  Causality::Local, next++, {},
                                  "rate of " + x.name});
  }
  for (int i = 0; i < zc::count; ++i) {
    result.indicators.push_back({"zero_crossing_" + std::to_string(i), "-", Causality::Local, next++,
                                 {}, "zero-crossing signal " + std::to_string(i) + " of the block"});
  }
  return result;
}

std::vector<Variable> machineParameters(const Scenario& s) {
  const ExchangeVariables exchange = exchangeVariables(s);
  unsigned next = exchange.indicators.back().valueReference + 1;
  const scenario::Machine machine = s.machine ? *s.machine : scenario::builtInMachine();
  std::vector<Variable> result;
  for (const scenario::MachineEntry& entry : scenario::describeMachine(machine)) {
    const auto keys = scenario::machineKeys();
    const auto key = std::find_if(keys.begin(), keys.end(),
                                  [&](const scenario::MachineKey& k) { return k.path == entry.path; });
    if (key == keys.end() || !entry.number) continue;  // a table, a characteristic, the discharge
    const double value = *entry.number;
    Variable v{"machine." + entry.path, std::string(key->unit), Causality::Parameter, next++,
               "machine." + entry.path, std::string(key->meaning) + " (the machine's " + entry.path + ")"};
    v.start = value;
    result.push_back(std::move(v));
  }
  return result;
}

const scenario::Signal& inputSignal(const Scenario& s, const Variable& input) {
  if (input.scenarioKey == loadTorqueKey) return s.load->torque;
  if (input.scenarioKey == gradeKey) return s.vehicle->grade;
  if (input.scenarioKey == resistanceKey) return s.vehicle->resistance;
  if (input.scenarioKey == targetSpeedKey) return s.control->targetSpeed;
  return s.inputs.at(input.valueReference - 1);
}

scenario::Signal& inputSignal(Scenario& s, const Variable& input) {
  return const_cast<scenario::Signal&>(inputSignal(static_cast<const Scenario&>(s), input));
}

std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string exactNumber(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

}  // namespace travon::fmu
