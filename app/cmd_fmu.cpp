// travon fmu: the scenario's transmission as an FMI 2.0 co-simulation FMU.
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
};

int writeFmu(const FmuOptions& options) {
  setModulePath(options.modulePath);
  if (options.scenarioFile.empty()) {
    const std::string text(scenario::defaultScenarioText());
    fmu::writeFmu(scenario::defaultScenario(), text, options.output);
  } else {
    const std::string text = input::readTextFile(options.scenarioFile, "scenario");
    fmu::writeFmu(scenario::loadScenario(options.scenarioFile), text, options.output);
  }
  std::fprintf(stderr, "travon: wrote %s\n", options.output.c_str());
  return 0;
}

}  // namespace

void addFmuCommand(CLI::App& app, CommandRunner& run) {
  auto options = std::make_shared<FmuOptions>();
  CLI::App* cmd = app.add_subcommand(
      "fmu", "export the scenario's transmission as an FMI 2.0 co-simulation FMU");
  cmd->add_option("scenario", options->scenarioFile,
                  "scenario file (default: the built-in scenario); its inputs become the FMU's "
                  "inputs' start values");
  cmd->add_option("-o,--output", options->output, "the FMU file to write")->required();
  cmd->add_option("--module-path", options->modulePath,
                  "folder searched first for the modules the FMU takes in");
  cmd->callback([&run, options] { run = [options] { return writeFmu(*options); }; });
}

}  // namespace travon::app
