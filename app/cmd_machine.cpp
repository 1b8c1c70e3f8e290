// travon machine: the machine a scenario runs, in the figures an engineer checks.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>

#include "commands.h"
#include "travon/machine_json.h"
#include "travon/scenario.h"
#include "travon/user_text.h"

namespace travon::app {
namespace {

struct MachineOptions {
  std::filesystem::path scenarioFile;
  bool json = false;
};

// `text` padded with spaces to `width` characters (not bytes: "cm³" is three).
std::string padded(const std::string& text, std::size_t width) {
  std::size_t characters = 0;
  for (const char c : text) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return characters >= width ? text + " " : text + std::string(width - characters, ' ');
}

std::string range(double low, double high, const char* unit) {
  return input::numberText(low) + "-" + input::numberText(high) + " " + unit;
}

void printText(const scenario::Scenario& s, const scenario::Machine& m) {
  const std::string name = s.source.empty() ? "the built-in scenario" : s.source.string();
  if (!s.machine) {
    std::printf("Machine of %s: the built-in machine (the scenario has no [machine])\n", name.c_str());
  } else if (std::error_code ignored; !m.file.empty() && std::filesystem::equivalent(s.source, m.file, ignored)) {
    std::printf("Machine file %s\n", name.c_str());
  } else if (!m.file.empty()) {
    // The scenario's own keys (or overrides) over the file's, if it set any.
    bool keysOver = false;
    for (const scenario::MachineEntry& e : scenario::describeMachine(m)) {
      keysOver = keysOver || e.origin.starts_with(scenario::originName(scenario::MachineOrigin::Scenario));
    }
    std::printf("Machine of %s: %s%s\n", name.c_str(), m.file.lexically_normal().string().c_str(),
                keysOver ? ", with the scenario's keys over it" : "");
  } else {
    std::printf("Machine of %s: its [machine]\n", name.c_str());
  }
  std::printf("\n%s\n", (padded("unit", 13) + padded("module", 8) + padded("displacement", 24) +
                          padded("speed", 15) + padded("pressure", 12) + padded("setting", 10) +
                          "table").c_str());
  for (const scenario::MachineUnitFigures& u : scenario::unitFigures(m)) {
    const std::string size = input::numberText(u.displacement) + " cm³/rev" +
                             (u.displacementOrigin == "table" ? "" : " (scaled)");
    std::printf("%s\n", (padded(u.part, 13) + padded(u.module, 8) + padded(size, 24) +
                         padded(range(u.speedMin, u.speedMax, "rpm"), 15) +
                         padded(range(u.pressureMin, u.pressureMax, "bar"), 12) +
                         padded(range(u.settingMin, u.settingMax, "%"), 10) + u.table)
                            .c_str());
  }
  std::printf("  (displacement at full setting from the table the unit runs with; speed, pressure "
              "and setting: the range of the table's data)\n");
  std::printf("\nline A %s L, line B %s L\n", input::numberText(m.lineA.volume()).c_str(),
              input::numberText(m.lineB.volume()).c_str());
  std::printf("\n%s\n", (padded("key", 33) + padded("value", 16) + padded("unit", 14) + "from").c_str());
  for (const scenario::MachineEntry& e : scenario::describeMachine(m)) {
    std::printf("%s\n", (padded(e.path, 33) + padded(e.value, 16) + padded(e.unit, 14) + e.origin).c_str());
  }
}

int showMachine(const MachineOptions& options, const scenario::Scenario& s) {
  if (s.kind != scenario::ModuleKind::Transmission) {
    throw std::runtime_error(s.module + " is a unit module: a machine is the transmission's");
  }
  const scenario::Machine m = s.machine ? *s.machine : scenario::builtInMachine();
  if (options.json) {
    nlohmann::ordered_json j = {{"scenario", s.name}, {"built_in", !s.machine.has_value()}};
    j.update(scenario::machineJson(m));
    std::printf("%s\n", j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
  } else {
    printText(s, m);
  }
  return 0;
}

int runMachine(const MachineOptions& options) {
  // A machine file alone is shown as a scenario that names it would run it.
  if (!options.scenarioFile.empty() && scenario::isMachineFile(options.scenarioFile)) {
    scenario::Scenario s;
    s.name = options.scenarioFile.stem().string();
    s.source = options.scenarioFile;
    s.machine = scenario::loadMachineFile(options.scenarioFile);
    return showMachine(options, s);
  }
  const scenario::Scenario s = options.scenarioFile.empty()
                                   ? scenario::defaultScenario()
                                   : scenario::loadScenario(options.scenarioFile);
  return showMachine(options, s);
}

}  // namespace

void addMachineCommand(CLI::App& app, CommandRunner& run) {
  auto options = std::make_shared<MachineOptions>();
  auto* cmd = app.add_subcommand(
      "machine", "Show the machine a scenario runs: its units, lines, valves and oil");
  cmd->add_option("scenario", options->scenarioFile,
                  "scenario TOML file, or a machine file (default: the built-in scenario)")
      ->check(CLI::ExistingFile);
  cmd->add_flag("--json", options->json, "print one JSON object");
  cmd->callback([&run, options] { run = [options] { return runMachine(*options); }; });
}

}  // namespace travon::app
