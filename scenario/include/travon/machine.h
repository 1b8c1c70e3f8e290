// The machine a scenario runs: the transmission's hardware (the three units' coefficient tables and
// sizes, the main lines, the valves' settings, the oil), as a user describes it.
//
// A scenario describes it in [machine] (and its sub-tables), or names a machine file, a TOML file
// whose top level is such a table:
//
//     machine = "machines/loader.toml"        # relative to the scenario
//     # or
//     [machine]
//     file = "machines/loader.toml"           # optional; the keys below override the file's
//     pump = { table = "my_pump.toml", displacement = 100 }
//     relief = { setting = 450, to = "low_side" }
//
// Every value the machine does not set is the built-in machine's (today's compiled-in one), and
// records where it came from: built in, the machine file or the scenario (with its file and line).
// A scenario without a machine has none (Scenario::machine empty), and its transmission block gets
// no parameter at all.
//
// Owns: the machine keys (names, units, ranges: machineKeys()), their reading with errors that name
// the file, the line and the key, and where each value came from.
//
// May call: the C++ standard library and the unit tables of the catalogue (travon/unit_tables.h);
// the reader (scenario/src/machine.cpp) uses toml++ and the input library.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "travon/unit_tables.h"

namespace travon::scenario {

// Where a value of a machine came from.
enum class MachineOrigin { BuiltIn, MachineFile, Scenario };

// "built-in", "machine file", "scenario".
std::string_view originName(MachineOrigin origin);

// A value with where it came from: `where` is "file:line" (or "override KEY" for a value an
// override set), empty for a built-in value.
template <typename T>
struct Sourced {
  T value{};
  MachineOrigin origin = MachineOrigin::BuiltIn;
  std::string where;
};

// Where the main reliefs let their flow off.
enum class ReliefDischarge {
  Tank,     // out of the circuit (the built-in machine's)
  LowSide,  // into the other main line (cross-port): oil stays in the circuit
};

// One of the three units: its coefficient table and its size.
struct MachineUnit {
  // The table file (the format `travon fit` writes); empty: the unit module's built-in table.
  Sourced<std::filesystem::path> table;
  // cm^3/rev at full setting: the table is scaled to it by the similarity law. Empty: the table's
  // own size.
  std::optional<Sourced<double>> displacement;
  // The table the block gets: the file's, scaled to the displacement; null when the unit keeps its
  // module's built-in table (no file, no displacement).
  std::shared_ptr<const catalogue::UnitTable> data;
  // The table the unit runs with: `data`, or its module's built-in one.
  const catalogue::UnitTable& tableInUse(std::string_view module) const;
};

// A main line: a pipe of that length and bore.
struct MachineLine {
  Sourced<double> length;  // m
  Sourced<double> bore;    // mm
  double volume() const;   // L
};

struct Machine {
  // The machine file the scenario named; empty when its machine is all in the scenario.
  std::filesystem::path file;
  MachineUnit pump;
  MachineUnit motor;
  MachineUnit chargePump;
  MachineLine lineA;
  MachineLine lineB;
  Sourced<double> reliefSetting;  // bar (gauge), where the main reliefs open
  // The main reliefs' flow over their pressure above the setting: 1 to 8 (bar, l/min) points with
  // increasing pressures above 0; the flow is 0 at the setting, linear between the points and
  // beyond the last.
  Sourced<std::vector<std::pair<double, double>>> reliefCharacteristic;
  Sourced<ReliefDischarge> reliefTo;
  Sourced<double> chargeReliefSetting;     // bar (gauge), where the charge relief opens
  Sourced<std::vector<std::pair<double, double>>> chargeReliefCharacteristic;  // as the main ones
  Sourced<double> checkCrackingPressure;   // bar, the check valves' cracking pressure
  Sourced<double> oilDensity;              // kg/m^3
  Sourced<double> oilKinematicViscosity;   // mm^2/s
  Sourced<double> oilAirContent;           // %, volume of air at atmospheric pressure
  Sourced<double> oilTemperature;          // degC, of the bulk-modulus table
  // The files the machine was read from (the machine file, the table files), in the order read.
  std::vector<std::filesystem::path> files;
};

// The built-in machine: every value built in.
Machine builtInMachine();

// Whether `file` is a machine file: TOML whose top level holds machine tables only (pump, lines,
// relief, ...), not a scenario's sections.
bool isMachineFile(const std::filesystem::path& file);

// The machine of a machine file, as a scenario that names it (machine = "FILE") has it. Throws
// ScenarioError naming the file, the line and the key.
Machine loadMachineFile(const std::filesystem::path& file);

// The transmission block's parameter for the machine (transmission/machine_parameters.h): the
// built-in machine's slots with every value the machine sets in their place. Throws ScenarioError
// when the block would refuse the vector.
std::vector<double> machineParameter(const Machine& machine);

// A number key of a machine: its path below [machine] ("relief.setting"), unit, range and
// one-line meaning. `low`/`high` are closed ends unless `lowOpen`/`highOpen`.
struct MachineKey {
  std::string_view path;
  std::string_view unit;
  std::string_view meaning;
  double low;
  bool lowOpen;
  double high;
  bool highOpen;
};

// Every number key, in the order of the machine's description.
std::span<const MachineKey> machineKeys();

// The unit of a machine key "pump.displacement" ("cm³/rev"), "-" for a key without one (or one that
// is not a machine key).
std::string_view machineKeyUnit(std::string_view path);

// One line of a machine's description: a key's path, its value as text (numbers as %g writes them),
// its unit and where it came from ("built-in", or the file and line).
struct MachineEntry {
  std::string path;
  std::string value;
  std::string unit;
  std::string origin;
  std::optional<double> number;  // a number key's value itself (`value` is its %g text)
};

// What a unit of the machine is, from the table it runs with.
struct MachineUnitFigures {
  std::string part;    // "pump", "motor", "charge_pump"
  std::string module;  // "Lundor", "Kesmar", "Pirsel"
  std::string table;   // "built-in" or the table file
  std::string tableOrigin;  // where the table was named ("built-in", "scenario (case.toml:4)")
  double displacement;      // cm^3/rev at full setting (catalogue::displacementAtFullSetting)
  std::string displacementOrigin;  // where a size was given, "table" when the table's own
  // The table's fitted range of its data (magnitudes).
  double speedMin, speedMax;        // rpm
  double pressureMin, pressureMax;  // bar
  double settingMin, settingMax;    // %
};

// The three units, pump, motor and charge pump.
std::vector<MachineUnitFigures> unitFigures(const Machine& machine);

// The machine's values, every key of it, in the order of machineKeys() with the tables, the
// characteristic and the discharge among them.
std::vector<MachineEntry> describeMachine(const Machine& machine);

}  // namespace travon::scenario
