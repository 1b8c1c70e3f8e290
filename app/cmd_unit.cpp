// travon unit: runs one unit module (Kesmar, Lundor, Pirsel) as a block of its own at one
// operating point and prints its ten outputs.
//
// The module is hosted as a top block of its own (travon/unit_points.h), called once for its
// outputs and terminated. The outputs carry the names and units of the catalogue, those of a unit
// run's signals.csv and of map.csv.
#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "number_options.h"
#include "travon/catalogue.h"
#include "travon/entry.h"
#include "travon/hosted_block.h"
#include "travon/loader.h"
#include "travon/unit_points.h"
#include "travon/unit_tables.h"

namespace travon::app {

namespace {

struct UnitOptions {
  std::string module;
  double bt = 0.0;
  double n = 0.0;
  double dp = 0.0;
  std::optional<double> modeSign;  // empty: the sign the transmission gives a unit so configured
  double bulkModulus = catalogue::defaultBulkModulus;
  std::string configuration;  // empty: as the transmission passes it
  bool json = false;
  std::vector<std::string> modulePath;
  std::string table;  // empty: the unit's own
};

// Unit_configuration: asPUMP, asMOTOR or a number; by default what the transmission gives the
// module (asMOTOR to the motor, asPUMP to the pumps).
double unitConfiguration(const UnitOptions& o) {
  if (o.configuration.empty()) return catalogue::transmissionConfiguration(o.module);
  if (o.configuration == "asPUMP") return catalogue::asPump;
  if (o.configuration == "asMOTOR") return catalogue::asMotor;
  const std::optional<double> value = finiteDecimal(o.configuration);
  if (!value) {
    throw std::invalid_argument("--config must be asPUMP, asMOTOR or a number, not '" +
                                o.configuration + "'");
  }
  return *value;
}

// The mode sign the transmission hands a unit: -1 to one configured as a motor (the loss torque
// then takes from its shaft torque), +1 to a pump.
double unitModeSign(const UnitOptions& o, double configuration) {
  if (o.modeSign) return *o.modeSign;
  return catalogue::ownModeSign(std::trunc(configuration));
}

// `text` padded with spaces to `width` characters (UTF-8: "N·m" is three).
std::string padded(std::string_view text, std::size_t width) {
  std::size_t characters = 0;
  for (const char c : text) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return std::string(text) + std::string(width > characters ? width - characters : 0, ' ');
}

void printText(const UnitOptions& o, double configuration, const double* inputs, const double* outputs,
               const std::vector<std::string>& warnings) {
  std::printf("%s  Unit_configuration %g%s%s\n", o.module.c_str(), configuration, o.table.empty() ? "" : "  table ",
              o.table.c_str());
  std::string line = "inputs:";
  const auto unitInputs = catalogue::inputsOf(catalogue::ModuleKind::Unit);
  for (std::size_t i = 0; i < unitInputs.size(); ++i) {
    char value[32];
    std::snprintf(value, sizeof value, " %g", inputs[i]);
    line.append(i == 0 ? " " : ", ").append(unitInputs[i].name).append(value);
    if (unitInputs[i].unit != "-") line.append(" ").append(unitInputs[i].unit);
  }
  std::printf("%s\n", line.c_str());
  const auto unitOutputs = catalogue::outputsOf(catalogue::ModuleKind::Unit);
  for (std::size_t i = 0; i < unitOutputs.size(); ++i) {
    const catalogue::Quantity& q = unitOutputs[i];
    std::printf("%2zu  %-18.*s %16.9g %s  %.*s\n", i, static_cast<int>(q.name.size()), q.name.data(),
                outputs[i], padded(q.unit, 5).c_str(), static_cast<int>(q.meaning.size()),
                q.meaning.data());
  }
  for (const std::string& w : warnings) std::fprintf(stderr, "Warning: %s\n", w.c_str());
}

void printJson(const UnitOptions& o, double configuration, const double* inputs, const double* outputs,
               const std::vector<std::string>& warnings) {
  nlohmann::json j;
  j["module"] = o.module;
  j["configuration"] = configuration;
  j["inputs"] = std::vector<double>(inputs, inputs + catalogue::unitInputCount);
  j["outputs"] = std::vector<double>(outputs, outputs + catalogue::unitOutputCount);
  std::vector<std::string> inputNames, inputUnits, names, units;
  for (const catalogue::Quantity& q : catalogue::inputsOf(catalogue::ModuleKind::Unit)) {
    inputNames.emplace_back(q.name);
    inputUnits.emplace_back(q.unit);
  }
  for (const catalogue::Quantity& q : catalogue::outputsOf(catalogue::ModuleKind::Unit)) {
    names.emplace_back(q.name);
    units.emplace_back(q.unit);
  }
  j["input_names"] = inputNames;
  j["input_units"] = inputUnits;
  j["names"] = names;
  j["units"] = units;
  j["warnings"] = warnings;
  j["table"] = o.table.empty() ? "built-in" : o.table;
  std::printf("%s\n", j.dump().c_str());
}

int runUnit(const UnitOptions& o) {
  if (!o.modulePath.empty()) setModulePath(o.modulePath);
  const double configuration = unitConfiguration(o);
  const double inputs[catalogue::unitInputCount] = {o.bt, o.n, o.dp, unitModeSign(o, configuration),
                                                    o.bulkModulus};

  std::optional<catalogue::UnitTable> table;
  if (!o.table.empty()) table = catalogue::readUnitTable(o.table);

  std::vector<std::string> warnings;
  const WarningSinkScope collect([&](const std::string& text) { warnings.push_back(text); });
  double outputs[catalogue::unitOutputCount] = {};
  try {
    scenario::UnitEvaluator unit(o.module, configuration, table ? &*table : nullptr);
    unit.evaluate(inputs, outputs);
    unit.terminate();
  } catch (const BlockError& e) {
    for (const std::string& w : warnings) std::fprintf(stderr, "Warning: %s\n", w.c_str());
    std::fprintf(stderr, "travon: %s\n", e.what());
    return 1;
  }

  if (o.json) {
    printJson(o, configuration, inputs, outputs, warnings);
  } else {
    printText(o, configuration, inputs, outputs, warnings);
  }
  return 0;
}

}  // namespace

void addUnitCommand(CLI::App& app, CommandRunner& run) {
  auto options = std::make_shared<UnitOptions>();
  auto* cmd = app.add_subcommand("unit", "Run one unit module at one operating point");
  cmd->add_option("module", options->module,
                  "Unit module: " + catalogue::moduleNames(catalogue::ModuleKind::Unit) + ", or another")
      ->required();
  cmd->add_option("--bt", options->bt, "Displacement setting Bt (%)")->required()->check(finiteNumber());
  cmd->add_option("--n", options->n, "Shaft speed n (rpm)")->required()->check(finiteNumber());
  cmd->add_option("--dp", options->dp, "Pressure difference, port A minus port B (bar)")->required()->check(finiteNumber());
  cmd->add_option("--mode", options->modeSign,
                  "Operating-mode sign (+1 pump, -1 motor; default: -1 with configuration asMOTOR, +1 otherwise)")
      ->check(finiteNumber());
  cmd->add_option("--bulk", options->bulkModulus, "Effective bulk modulus of the oil (Pa)")
      ->capture_default_str()
      ->check(finiteNumber());
  cmd->add_option("--config", options->configuration,
                  "Unit_configuration: asPUMP, asMOTOR or a number (default: as the transmission uses the unit)");
  cmd->add_option("--table", options->table, "Coefficient table data file to run the unit on (default: its own)");
  cmd->add_flag("--json", options->json, "Print one JSON object");
  cmd->add_option("--module-path", options->modulePath, "Folder to search for modules first");
  cmd->callback([&run, options] { run = [options] { return runUnit(*options); }; });
}

}  // namespace travon::app
