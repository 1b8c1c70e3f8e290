// What an exported FMU holds of a scenario: which scenarios can be exported, the FMU's variables
// with their value references, and the names of the files inside it. The exporter (travon fmu)
// and the FMU's own library read them here, so the two agree on every value reference.
//
// May call: the scenario (travon/scenario.h, travon/results.h), the catalogue, and the
// transmission block's signal vector (block_signals.h) for the flows.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "travon/catalogue.h"
#include "travon/hosted_block.h"
#include "travon/scenario.h"

namespace travon::fmu {

using scenario::Scenario;
using scenario::ModuleKind;
using scenario::Channel;

// The FMU's model identifier: the name of its library in binaries/linux64/ and of its
// co-simulation element.
inline constexpr std::string_view modelIdentifier = "Travon";
// Files under resources/: the scenario's text, the FMU's own facts (its GUID, the inputs' start
// values and the scenario's folder below the scenario's files, JSON), the folder of the modules,
// and the folder of the files the scenario reads (machine and unit table files, CSV series), laid
// out as they lie relative to the scenario's folder.
inline constexpr std::string_view scenarioResource = "scenario.toml";
inline constexpr std::string_view factsResource = "fmu.json";
inline constexpr std::string_view modulesResource = "modules";
inline constexpr std::string_view scenarioFilesResource = "scenario_files";

enum class Causality { Input, Output, Local, Parameter };

struct Variable {
  std::string name;
  std::string unit;
  Causality causality;
  // The variable's column in the run's rows (time is column 0); the flows come after the last
  // column, then an input that is no column (the load torque).
  unsigned valueReference;
  std::string scenarioKey;  // an input's: the scenario key its start value overrides
  std::string description;  // a flow's or an input's that is no column; empty for the others
  double start = 0.0;       // a parameter's value in the scenario
};

// A flow the FMU gives besides the run's columns, read at each row from the transmission block: a
// unit's flow at one of its ports, as the unit module gives it (name, unit and meaning from the
// module catalogue's unit outputs).
struct Flow {
  std::string name;
  std::string unit;
  std::string description;
  catalogue::Role role;
  int port;  // catalogue::unit_output::flowA or flowB
};
const std::vector<Flow>& flows();

// Appends the flows' values (in flows() order) at the block's last evaluation to `row`.
void appendFlows(HostedBlock& block, std::vector<double>& row);

// Throws std::invalid_argument naming what the FMU cannot take: a unit module or an engine on the
// pump shaft.
void checkExportable(const Scenario& scenario);

// The FMU's variables: one per column of the run's rows after time, the block's inputs (those the
// scenario's loop sets, an output then: the motor speed with a load or a vehicle on the motor
// shaft, the displacements with the speed controller), its outputs, the continuous states
// (local), the derived pressures and powers, the vehicle's and the controller's columns and the
// loss powers (outputs, but for the vehicle's grade and the controller's target speed: inputs);
// then the flows (outputs); then the loop's free inputs that are no column: with a load the load's
// torque beside its friction, with a vehicle the resistance beyond the road's.
std::vector<Variable> variables(const Scenario& scenario);

// What a model-exchange FMU declares besides variables(): the continuous states the importer
// integrates (the block's twelve, whose variables are their columns, then the environment's, each
// a variable of its own after the others: with a load on the motor shaft its speed in rad/s, with
// a vehicle and the speed controller their states), one derivative
// variable per state after those, and the block's zero-crossing signals as event indicators (a
// variable each after the derivatives: FMI 3.0 names them).
struct ExchangeVariables {
  std::vector<Variable> states;       // in the order of the state vector
  std::vector<Variable> derivatives;  // one per state, the same order
  std::vector<Variable> indicators;
};
ExchangeVariables exchangeVariables(const Scenario& scenario);

// The machine's values as parameters the importer may set before the initialisation ends, after
// every other variable: one per number key of the machine the scenario describes (the built-in
// machine's where it has none; a unit's displacement where the machine sets it), named
// "machine.<key>" as the scenario key it overrides, with the key's unit and meaning; its start
// is the machine's own value.
std::vector<Variable> machineParameters(const Scenario& scenario);

// The signal of the scenario that an input variable replaces.
scenario::Signal& inputSignal(Scenario& scenario, const Variable& input);
const scenario::Signal& inputSignal(const Scenario& scenario, const Variable& input);

// The whole content of `file` (a text or a library); throws std::runtime_error "cannot read FILE".
std::string readFile(const std::filesystem::path& file);

// `value` as %.17g writes it, which reads back as the same double: for the model description's
// numbers and the scenario keys an instance sets.
std::string exactNumber(double value);

}  // namespace travon::fmu
