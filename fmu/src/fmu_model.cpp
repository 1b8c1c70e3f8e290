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
                                ": an FMU takes the block's four inputs (pump displacement, pump "
                                "speed, motor speed, motor displacement) and nothing around it yet");
  };
  if (s.kind != ModuleKind::Transmission) refuse("module " + s.module + " is a unit, not the transmission");
  if (s.load) refuse("it has a load on the motor shaft ([load])");
  if (s.vehicle) refuse("it has a vehicle on the motor shaft ([vehicle])");
  if (s.control) refuse("it has a speed controller ([control])");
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
    if (c <= inputs) {
      causality = Causality::Input;
    } else if (std::any_of(states.begin(), states.end(),
                           [&](const catalogue::Quantity& q) { return q.name == column.name; })) {
      causality = Causality::Local;
    }
    result.push_back({column.name, column.unit, causality, static_cast<unsigned>(c)});
  }
  return result;
}

}  // namespace travon::fmu
