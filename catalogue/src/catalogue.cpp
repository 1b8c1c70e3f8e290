// The catalogue's tables.
#include "travon/catalogue.h"

#include <array>
#include <cstdio>

#include "block_signals.h"  // transmission/: the states' positions, names and units
#include "table_values.h"

namespace travon::catalogue {

namespace {

constexpr Quantity transmissionInputs[] = {
    {"pump_displacement", "%", "pump displacement setting"},
    {"pump_speed", "rpm", "pump shaft speed (the charge pump turns on the same shaft)"},
    {"motor_speed", "rpm", "motor shaft speed"},
    {"motor_displacement", "%", "motor displacement setting"},
};
constexpr double transmissionInputDefaults[] = {0.0, 1500.0, 0.0, 100.0};

constexpr Quantity transmissionOutputs[] = {
    {"pump_torque", "N·m", "torque at the pump shaft, pump and charge pump together"},
    {"motor_torque", "N·m", "motor shaft torque"},
};

// The states' meanings, by position (state:: of block_signals.h).
constexpr std::string_view stateMeanings[state::count] = {
    "pressure of working line A (gauge)",
    "pressure of working line B (gauge)",
    "lagged motor mode sign (the sign is 100 times the state)",
    "lagged pump mode sign (the sign is 100 times the state)",
    "charge pressure (gauge)",
    "lagged charge-pump mode sign (the sign is 100 times the state)",
    "lagged flow of the relief valve of line A",
    "second lag of the relief flow of line A",
    "lagged flow of the relief valve of line B",
    "second lag of the relief flow of line B",
    "lagged flow of the charge relief valve",
    "second lag of the charge relief flow",
};

constexpr std::array<Quantity, state::count> transmissionStates = [] {
  std::array<Quantity, state::count> states{};
  for (int i = 0; i < state::count; ++i)
    states[i] = {state::descriptions[i].name, state::descriptions[i].unit, stateMeanings[i]};
  return states;
}();

constexpr Quantity unitInputs[unitInputCount] = {
    {"bt", "%", "displacement setting of the unit"},
    {"n", "rpm", "shaft speed of the unit"},
    {"dp", "bar", "pressure difference, port A minus port B"},
    {"mode_sign", "-", "operating-mode sign"},
    {"bulk_modulus", "Pa", "effective bulk modulus of the oil"},
};

// A unit run alone turns in its own mode: operating-mode sign -1 for the motor, +1 for a pump.
constexpr double motorInputDefaults[] = {100.0, 1000.0, 100.0, -1.0, defaultBulkModulus};
constexpr double pumpInputDefaults[] = {100.0, 1000.0, 100.0, 1.0, defaultBulkModulus};
constexpr double chargePumpInputDefaults[] = {100.0, 1000.0, 20.0, 1.0, defaultBulkModulus};

constexpr Quantity unitOutputs[unitOutputCount] = {
    {"Qs", "l/min", "internal loss flow between the two ports"},
    {"Ms", "N·m", "loss torque"},
    {"Ps", "-", "power loss (not computed by the units, always 0)"},
    {"Vi", "cm³", "displacement per revolution at the operating point"},
    {"QL", "l/min", "leakage flow leaving the unit"},
    {"theoretical_flow", "l/min", "theoretical flow, speed times displacement"},
    {"theoretical_torque", "N·m", "theoretical torque, pressure difference times displacement"},
    {"flow_a", "l/min", "flow at port A, positive out of the unit into the line"},
    {"flow_b", "l/min", "flow at port B, positive out of the unit into the line"},
    {"shaft_torque", "N·m", "effective shaft torque"},
};

constexpr std::string_view formerUnitOutputNames[unitOutputCount] = {"Qs", "Ms", "Ps", "Vi", "QL",
                                                                     "Qt", "Mt", "QA", "QB", "M"};

constexpr double unitSampleTime = 0.002;  // s, the rate at which the transmission runs its units

constexpr std::size_t unitConfigurationParameter = 1;
constexpr Parameter motorParameters[] = {
    {"sample_time", "s", "sample time of the unit", unitSampleTime},
    {"configuration", "-", "Unit_configuration: 0 asPUMP, 1 asMOTOR", asMotor},
};
constexpr Parameter pumpParameters[] = {
    {"sample_time", "s", "sample time of the unit", unitSampleTime},
    {"configuration", "-", "Unit_configuration: 0 asPUMP, 1 asMOTOR", asPump},
};

constexpr Module catalogue[] = {
    {"Travon_sf", ModuleKind::Transmission, Role::Transmission,
     "the hydrostatic transmission: pump with charge pump, two main lines, motor",
     {}, transmissionInputs, transmissionInputDefaults, transmissionOutputs, transmissionStates},
    {"Kesmar", ModuleKind::Unit, Role::Motor, "the hydraulic motor (variable displacement)",
     motorParameters, unitInputs, motorInputDefaults, unitOutputs, {}},
    {"Lundor", ModuleKind::Unit, Role::Pump, "the main pump (variable displacement)",
     pumpParameters, unitInputs, pumpInputDefaults, unitOutputs, {}},
    {"Pirsel", ModuleKind::Unit, Role::ChargePump,
     "the charge pump on the main pump's shaft (fixed displacement)", pumpParameters, unitInputs,
     chargePumpInputDefaults, unitOutputs, {}},
};

// The build makes exactly the modules the catalogue names (TRAVON_MODULES).
constexpr bool namesTheBuiltModules() {
  std::string_view built = TRAVON_BUILT_MODULES;
  for (const Module& m : catalogue) {
    if (!built.starts_with(m.name)) return false;
    built.remove_prefix(m.name.size());
    if (!built.empty()) {
      if (built.front() != ',') return false;
      built.remove_prefix(1);
    }
  }
  return built.empty();
}
static_assert(namesTheBuiltModules(),
              "the catalogue's modules differ from TRAVON_MODULES (catalogue/CMakeLists.txt)");

}  // namespace

std::span<const Module> modules() { return catalogue; }

const Module* findModule(std::string_view name) {
  for (const Module& m : catalogue)
    if (m.name == name) return &m;
  return nullptr;
}

const Module& moduleFor(Role role) {
  for (const Module& m : catalogue)
    if (m.role == role) return m;
  return catalogue[0];  // every role has its module
}

std::string moduleNames(std::optional<ModuleKind> kind) {
  std::string names;
  for (const Module& m : catalogue) {
    if (kind && m.kind != *kind) continue;
    if (!names.empty()) names += ", ";
    names += m.name;
  }
  return names;
}

std::string parameterCountMessage(std::string_view module, double expected, double given,
                                  std::string_view call, std::string_view separator,
                                  std::string_view close) {
  char counts[96];
  std::snprintf(counts, sizeof counts, " expects %g parameters, %g given", expected, given);
  std::string text = std::string(module) + counts;
  const Module* known = findModule(module);
  if (known == nullptr) return text;
  std::string example(call);
  if (known->parameters.empty()) text += " (it takes none)";
  for (std::size_t i = 0; i < known->parameters.size(); ++i) {
    const Parameter& p = known->parameters[i];
    const std::string unit = p.unit == "-" ? "" : ", " + std::string(p.unit);
    text += (i == 0 ? ": " : i + 1 == known->parameters.size() ? " and " : ", ") + std::string(p.name) +
            " (" + std::string(p.meaning) + unit + ")";
    char value[32];
    std::snprintf(value, sizeof value, "%g", p.defaultValue);
    example += std::string(separator) + value;
  }
  return text + "; for example: " + example + std::string(close);
}

std::span<const Quantity> inputsOf(ModuleKind kind) {
  return kind == ModuleKind::Transmission ? std::span<const Quantity>(transmissionInputs)
                                          : std::span<const Quantity>(unitInputs);
}

std::span<const Quantity> outputsOf(ModuleKind kind) {
  return kind == ModuleKind::Transmission ? std::span<const Quantity>(transmissionOutputs)
                                          : std::span<const Quantity>(unitOutputs);
}

std::span<const Quantity> statesOf(ModuleKind kind) {
  return kind == ModuleKind::Transmission ? std::span<const Quantity>(transmissionStates)
                                          : std::span<const Quantity>();
}

const Quantity* findQuantity(std::string_view name) {
  for (const ModuleKind kind : {ModuleKind::Transmission, ModuleKind::Unit}) {
    for (const auto quantities : {inputsOf(kind), outputsOf(kind), statesOf(kind)}) {
      for (const Quantity& q : quantities)
        if (q.name == name) return &q;
    }
  }
  return nullptr;
}

std::string_view formerUnitOutputName(int index) {
  return index >= 0 && index < unitOutputCount ? formerUnitOutputNames[index] : std::string_view();
}

int transmissionConfiguration(std::string_view module) {
  const Module* m = findModule(module);
  if (m == nullptr || m->kind != ModuleKind::Unit) return asPump;
  return static_cast<int>(m->parameters[unitConfigurationParameter].defaultValue);
}

double ownModeSign(double configuration) { return configuration == asMotor ? -1.0 : 1.0; }

std::optional<Normalisation> normalisation(std::string_view module) {
  const Module* m = findModule(module);
  if (m == nullptr) return std::nullopt;
  switch (m->role) {
    case Role::Motor: return kesmarTableNormalisations().modes[motorMode];
    case Role::Pump: return lundorTableNormalisations().modes[pumpMode];
    case Role::ChargePump: return pirselTableNormalisations().modes[pumpMode];
    case Role::Transmission: break;
  }
  return std::nullopt;
}

}  // namespace travon::catalogue
