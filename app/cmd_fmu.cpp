// travon fmu: the scenario's transmission as an FMI 2.0 or 3.0 FMU (co-simulation, model exchange).
#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "travon/fmu_export.h"
#include "travon/loader.h"
#include "travon/scenario.h"
#include "travon/user_files.h"

namespace travon::app {
namespace {

struct FmuOptions {
  std::filesystem::path scenarioFile;
  std::filesystem::path output;
  std::vector<std::string> modulePath;
  std::string fmi = "2";
  std::string kind = "cs";
};

int writeFmu(const FmuOptions& options) {
  setModulePath(options.modulePath);
  const fmu::FmiVersion fmi = options.fmi == "3" ? fmu::FmiVersion::Three : fmu::FmiVersion::Two;
  const fmu::FmuKind kind = options.kind == "me"     ? fmu::FmuKind::ModelExchange
                            : options.kind == "both" ? fmu::FmuKind::Both
                                                     : fmu::FmuKind::CoSimulation;
  if (options.scenarioFile.empty()) {
    const std::string text(scenario::defaultScenarioText());
    fmu::writeFmu(scenario::defaultScenario(), text, {}, options.output, fmi, kind);
  } else {
    const std::string text = input::readTextFile(options.scenarioFile, "scenario");
    fmu::writeFmu(scenario::loadScenario(options.scenarioFile), text,
                  options.scenarioFile.parent_path(), options.output, fmi, kind);
  }
  std::fprintf(stderr, "travon: wrote %s\n", options.output.c_str());
  return 0;
}

}  // namespace

void addFmuCommand(CLI::App& app, CommandRunner& run) {
  auto options = std::make_shared<FmuOptions>();
  CLI::App* cmd = app.add_subcommand(
      "fmu", "export the scenario's transmission as an FMI 2.0 or 3.0 FMU (co-simulation, model exchange)");
  cmd->add_option("scenario", options->scenarioFile,
                  "scenario file (default: the built-in scenario); its inputs become the FMU's "
                  "inputs' start values");
  cmd->add_option("-o,--output", options->output, "the FMU file to write")->required();
  cmd->add_option("--fmi", options->fmi, "the FMI version of the FMU: 2 (2.0) or 3 (3.0)")
      ->check(CLI::IsMember({"2", "3"}))
      ->capture_default_str();
  cmd->add_option("--kind", options->kind,
                  "the FMU's interfaces: cs (co-simulation), me (model exchange) or both")
      ->check(CLI::IsMember({"cs", "me", "both"}))
      ->capture_default_str();
  cmd->add_option("--module-path", options->modulePath,
                  "folder searched first for the modules the FMU takes in");
  cmd->callback([&run, options] { run = [options] { return writeFmu(*options); }; });
}

}  // namespace travon::app
