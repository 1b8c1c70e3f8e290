// The FMU's variables and the scenarios it takes.
#include "travon/fmu_model.h"

#include <algorithm>
#include <stdexcept>

#include "travon/catalogue.h"
#include "travon/results.h"
#include "travon/scenario_environment.h"

namespace travon::fmu {

void checkExportable(const Scenario& s) {
  const auto refuse = [&](const std::string& what) {
    throw std::invalid_argument("scenario " + s.name + ": " + what +
                                ": an FMU takes the transmission with its four inputs, or with a "
                                "load on the motor shaft and the load's torque as an input");
  };
  if (s.kind != ModuleKind::Transmission) refuse("module " + s.module + " is a unit, not the transmission");
  if (s.vehicle) refuse("it has a vehicle on the motor shaft ([load] with a mass)");
  if (s.control) refuse("it has a speed controller ([control])");
}

namespace {
constexpr std::string_view motorSpeed = "motor_speed";
constexpr std::string_view loadTorqueKey = "load.torque";
}  // namespace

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
    if (c <= inputs && !(s.load && column.name == motorSpeed)) {
      causality = Causality::Input;
      key = "inputs." + column.name;
    } else if (std::any_of(states.begin(), states.end(),
                           [&](const catalogue::Quantity& q) { return q.name == column.name; })) {
      causality = Causality::Local;
    }
    result.push_back({column.name, column.unit, causality, static_cast<unsigned>(c), key, {}});
  }
  if (s.load) {
    result.push_back({"load_torque", std::string(scenario::keyUnit(loadTorqueKey, s.kind)),
                      Causality::Input, static_cast<unsigned>(rows.columns().size()),
                      std::string(loadTorqueKey),
                      "torque the load takes from the motor shaft beside its friction and inertia "
                      "(the scenario's [load] torque)"});
  }
  return result;
}

const scenario::Signal& inputSignal(const Scenario& s, const Variable& input) {
  if (input.scenarioKey == loadTorqueKey) return s.load->torque;
  return s.inputs.at(input.valueReference - 1);
}

scenario::Signal& inputSignal(Scenario& s, const Variable& input) {
  return const_cast<scenario::Signal&>(inputSignal(static_cast<const Scenario&>(s), input));
}

}  // namespace travon::fmu
