// The entry of libtravon_commands.so: the commands it holds and the report of `travon run`.
#include "commands_library.h"

#include <CLI/CLI.hpp>

namespace travon::app {
namespace {

void addCommands(CLI::App& app, CommandRunner& run) {
  addSizesCommand(app, run);
  addUnitCommand(app, run);
  addMapCommand(app, run);
  addFitCommand(app, run);
  addPlotCommand(app, run);
  addReportCommand(app, run);
  addSweepCommand(app, run);
  addEfficiencyMapCommand(app, run);
  addFmuCommand(app, run);
  addMachineCommand(app, run);
}

std::shared_ptr<void> preparePlots() { return std::make_shared<report::PlotPreparation>(); }

void waitForPlots(void* preparation) { static_cast<report::PlotPreparation*>(preparation)->wait(); }

const CommandsLibrary library = {addCommands, report::writeRunReport, preparePlots, waitForPlots};

}  // namespace
}  // namespace travon::app

extern "C" const travon::app::CommandsLibrary* travon_commands_library() {
  return &travon::app::library;
}
