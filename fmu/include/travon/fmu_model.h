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
  unsigned valueReference;  // the variable's column in the run's rows (time is column 0)
};

// Throws std::invalid_argument naming what the FMU cannot take: a unit module, a load, a vehicle
// or a speed controller (the FMU's inputs are the block's four).
void checkExportable(const Scenario& scenario);

// The FMU's variables, one per column of the run's rows after time: the block's inputs, then its
// outputs, the continuous states (local) and the derived pressures and powers (outputs).
std::vector<Variable> variables(const Scenario& scenario);

}  // namespace travon::fmu
