// The module catalogue: what the host side knows of the four modules of the transmission. For each
// module its name, kind and role, its block parameters with their defaults, its inputs, outputs and
// states (one name, one unit spelling and a one-line meaning each) and, for a unit, the normalising
// values of its coefficient tables.
//
// Owns: those facts. The scenario reader, the result files, signals.mat's descriptions, `travon
// unit`, `travon map`, the studies and the Octave and Python bindings read them here; the build's
// list of modules (TRAVON_MODULES, catalogue/CMakeLists.txt) holds the same names, which the build
// checks. The normalising values are read from the units' generated table sources
// (unit_model/tables/), the states' names and units from the transmission's block signals
// (transmission/block_signals.h), not restated.
//
// May call: the standard library only (it includes those two module sources for their constants).
// The modules themselves do not use it: each carries its own
// facts, and a module of the same port layout that the catalogue does not name can still be run.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace travon::catalogue {

// The two port layouts of a module.
enum class ModuleKind {
  Transmission,  // four scalar inputs, two torque outputs, twelve continuous states
  Unit,          // one input port of five, one output port of ten
};

// The part a module plays in the transmission.
enum class Role { Transmission, Motor, Pump, ChargePump };

// A named value with its unit, as a result column's header cell shows it ("name [unit]").
struct Quantity {
  std::string_view name;
  std::string_view unit;
  std::string_view meaning;  // one line, as signals.mat's `description` gives it
};

// A block parameter, each a 1 x 1 value.
struct Parameter {
  std::string_view name;
  std::string_view unit;
  std::string_view meaning;
  double defaultValue;  // what a scenario that names no parameters passes
};

struct Module {
  std::string_view name;  // the S-function name, also the module's file name
  ModuleKind kind;
  Role role;
  std::string_view description;
  std::span<const Parameter> parameters;
  std::span<const Quantity> inputs;        // in the order of the block's input elements
  std::span<const double> inputDefaults;   // one per input: what a scenario that sets none feeds
  std::span<const Quantity> outputs;       // in the order of the block's output elements
  std::span<const Quantity> states;        // the continuous states, in the block's order
};

// Unit_configuration values.
inline constexpr int asPump = 0;
inline constexpr int asMotor = 1;

inline constexpr int unitInputCount = 5;
inline constexpr double defaultBulkModulus = 1.5e9;  // Pa, the oil's, a unit's fifth input
inline constexpr int unitOutputCount = 10;

// Output indices of a unit block.
namespace unit_output {
inline constexpr int lossFlow = 0;           // Qs
inline constexpr int lossTorque = 1;         // Ms
inline constexpr int powerLoss = 2;          // Ps
inline constexpr int displacement = 3;       // Vi
inline constexpr int leakageFlow = 4;        // QL
inline constexpr int theoreticalFlow = 5;
inline constexpr int theoreticalTorque = 6;
inline constexpr int flowA = 7;
inline constexpr int flowB = 8;
inline constexpr int shaftTorque = 9;
}  // namespace unit_output

// Every module of the catalogue, the transmission first.
std::span<const Module> modules();

// The module of that name; null for a name the catalogue does not hold.
const Module* findModule(std::string_view name);

// The module that plays `role`.
const Module& moduleFor(Role role);

// The names of the modules (of one kind, when given), as a message lists them: "Travon_sf,
// Kesmar, Lundor, Pirsel".
std::string moduleNames(std::optional<ModuleKind> kind = std::nullopt);

// The inputs, outputs and continuous states of a port layout (a unit has no states). The
// transmission's states are those of its block (transmission/block_signals.h), with their meanings.
std::span<const Quantity> inputsOf(ModuleKind kind);
std::span<const Quantity> outputsOf(ModuleKind kind);
std::span<const Quantity> statesOf(ModuleKind kind);

// The input, output or state of any module with that name; null for another name.
const Quantity* findQuantity(std::string_view name);

// The names `travon unit` and the bindings gave the unit outputs before they took the names of
// the result columns: "Qs", "Ms", "Ps", "Vi", "QL", "Qt", "Mt", "QA", "QB", "M", by output index.
std::string_view formerUnitOutputName(int index);

// What a sizes query of `module` with `given` parameters instead of the `expected` ones is told:
// "Kesmar expects 2 parameters, 0 given: sample_time (sample time of the unit, s) and ...; for
// example: travon sizes Kesmar 0.002 1", the example being the call with the defaults: `call`,
// then each default after `separator`, then `close` (`travon.sizes("Kesmar"`, ", " and ")" for
// Python). Without the parameters and the example for a module the catalogue does not hold.
std::string parameterCountMessage(std::string_view module, double expected, double given,
                                  std::string_view call, std::string_view separator,
                                  std::string_view close);

// The Unit_configuration the transmission gives a unit module: asMOTOR to the motor, asPUMP to
// every other module (also one the catalogue does not hold).
int transmissionConfiguration(std::string_view module);

// The mode sign the transmission hands a unit turning forward with a positive setting against a
// positive pressure difference: +1 for a pump, -1 for a motor (any configuration other than
// asMOTOR counts as a pump). With it the loss torque adds to a pump's shaft torque and takes from
// a motor's.
double ownModeSign(double configuration);

// The normalising values of a unit's coefficient tables in the mode the transmission runs it in
// (table quadrant 0): the displacement setting (%), speed (rpm) and pressure difference (bar) at
// which its polynomials reach their factors.
struct Normalisation {
  double bt;
  double n;
  double dp;
};

// Empty for the transmission and for a module the catalogue does not hold.
std::optional<Normalisation> normalisation(std::string_view module);

}  // namespace travon::catalogue
