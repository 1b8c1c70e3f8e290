// travon map: efficiency maps of a unit module over speed and pressure difference.
#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "commands.h"
#include "number_options.h"
#include "travon/catalogue.h"
#include "travon/loader.h"
#include "travon/report.h"
#include "travon/unit_map.h"
#include "travon/unit_tables.h"

namespace travon::app {

namespace {

struct MapOptions {
  std::string module;
  std::string configuration;
  std::optional<double> displacement;
  std::string speed, pressure;
  std::string output;
  std::string modulePath;
  std::string format = "png";
  std::string table;
};

int parseConfiguration(const std::string& text) {
  if (text == "0" || text == "asPUMP" || text == "pump") return 0;
  if (text == "1" || text == "asMOTOR" || text == "motor") return 1;
  throw studies::MapError("--config '" + text + "': expected 0 (asPUMP) or 1 (asMOTOR)");
}

int map(const MapOptions& options) {
  if (!options.modulePath.empty()) setModulePath({options.modulePath});
  std::optional<catalogue::UnitTable> table;
  if (!options.table.empty()) table = catalogue::readUnitTable(options.table);
  studies::UnitMapSettings settings;
  const bool explicitGrid =
      !options.configuration.empty() && !options.speed.empty() && !options.pressure.empty();
  if (explicitGrid) {
    settings.module = options.module;
    settings.table = table;
  } else {
    settings = studies::defaultUnitMapSettings(options.module, table ? &*table : nullptr);
  }
  if (!options.configuration.empty()) settings.configuration = parseConfiguration(options.configuration);
  if (options.displacement) settings.displacement = *options.displacement;
  if (!options.speed.empty()) settings.speed = studies::parseGridRange(options.speed, "--n");
  if (!options.pressure.empty()) settings.pressure = studies::parseGridRange(options.pressure, "--dp");
  const std::string dir =
      options.output.empty() ? "results/" + options.module + "_map" : options.output;
  studies::writeUnitMap(settings, dir,
                        options.format == "svg" ? report::PlotFormat::Svg : report::PlotFormat::Png);
  std::printf("%s\n", (std::filesystem::path(dir) / "map.csv").c_str());
  return 0;
}

}  // namespace

void addMapCommand(CLI::App& app, CommandRunner& run) {
  auto options = std::make_shared<MapOptions>();
  auto* cmd = app.add_subcommand(
      "map", "Efficiency map of a unit module over speed and pressure difference");
  cmd->add_option("module", options->module,
                  "unit module: " + catalogue::moduleNames(catalogue::ModuleKind::Unit) + ", or another")
      ->required();
  cmd->add_option("--config", options->configuration,
                  "0 or asPUMP, 1 or asMOTOR (default: as the transmission uses the unit)");
  cmd->add_option("--bt", options->displacement, "displacement setting in % (default 100)")
      ->check(finiteNumber());
  cmd->add_option("--n", options->speed,
                  "speeds FROM:TO:STEP in rpm (default 200 to the unit's normalising speed)");
  cmd->add_option("--dp", options->pressure,
                  "pressure differences FROM:TO:STEP in bar (default 20 to the unit's "
                  "normalising pressure)");
  cmd->add_option("-o,--output", options->output,
                  "folder for map.csv and map.png (default results/<module>_map)");
  cmd->add_option("--table", options->table,
                  "coefficient table data file to run the unit on (default: its own; the default grid "
                  "then spans the table's fitted range)");
  cmd->add_option("--module-path", options->modulePath, "folder searched first for the module");
  cmd->add_option("--plot-format", options->format, "png or svg (default png)")
      ->check(CLI::IsMember({"png", "svg"}));
  cmd->callback([&run, options] { run = [options] { return map(*options); }; });
}

}  // namespace travon::app
