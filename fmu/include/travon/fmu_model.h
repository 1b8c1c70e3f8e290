// What an exported FMU holds of a scenario: which scenarios can be exported, the FMU's variables
// with their value references, and the names of the files inside it. The exporter (travon fmu)
// and the FMU's own library read them here, so the two agree on every value reference.
//
// May call: the scenario (travon/scenario.h, travon/results.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "travon/scenario.h"

namespace travon::fmu {

using scenario::Scenario;
using scenario::ModuleKind;
using scenario::Channel;

// The FMU's model identifier: the name of its library in binaries/linux64/ and of its
// co-simulation element.
inline constexpr std::string_view modelIdentifier = "Travon";
// Files under resources/: the scenario's text, the FMU's own facts (its GUID and the inputs'
// start values, JSON), and the folder of the modules.
inline constexpr std::string_view scenarioResource = "scenario.toml";
inline constexpr std::string_view factsResource = "fmu.json";
inline constexpr std::string_view modulesResource = "modules";

enum class Causality { Input, Output, Local };

struct Variable {
  std::string name;
  std::string unit;
  Causality causality;
  // The variable's column in the run's rows (time is column 0); an input that is no column (the
  // load torque) comes after the last one.
  unsigned valueReference;
  std::string scenarioKey;  // an input's: the scenario key its start value overrides
  std::string description;  // an input's that is no column; empty for the others
};

// Throws std::invalid_argument naming what the FMU cannot take: a unit module, a vehicle or a
// speed controller.
void checkExportable(const Scenario& scenario);

// The FMU's variables: one per column of the run's rows after time, the block's inputs (except
// the motor speed where a load on the motor shaft sets it: an output then), its outputs, the
// continuous states (local), the derived pressures and powers and the loss powers (outputs); with
// a load, the load's torque beside its friction as an input.
std::vector<Variable> variables(const Scenario& scenario);

// The signal of the scenario that an input variable replaces.
scenario::Signal& inputSignal(Scenario& scenario, const Variable& input);
const scenario::Signal& inputSignal(const Scenario& scenario, const Variable& input);

}  // namespace travon::fmu
