// The commands that need the report files' libraries (MAT files and HDF5, plots, PNG) live in a
// library of their own, libtravon_commands.so beside the executable (in ../lib/travon), which the
// application loads only when a command needs it: `travon run` starts without those libraries
// and the forty-odd more they pull in, and loads them while it simulates.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "travon/report.h"

namespace travon::app {

// What the library gives the application.
struct CommandsLibrary {
  // Adds every command but run, in the order `travon --help` lists them.
  void (*addCommands)(CLI::App& app, CommandRunner& run);
  // report::writeRunReport.
  std::vector<std::string> (*writeRunReport)(const report::ResultsSource& table,
                                             const std::string& dir, bool transmission,
                                             report::MatVersion version,
                                             std::optional<report::PlotFormat> plot, bool page);
  // A report::PlotPreparation, and its wait(); the preparation ends with the last owner.
  std::shared_ptr<void> (*preparePlots)();
  void (*waitForPlots)(void* preparation);
};

// The library, loaded on the first call (its references bound as each is first called: a command
// calls few of them); a call from another thread meanwhile waits for it. Throws
// std::runtime_error naming the file and the reason when it cannot be loaded (a later call tries
// again).
const CommandsLibrary& commandsLibrary();
// The same, from `folder` (the case worker's own, which holds the library in an installed Python
// package as in lib/travon). One library per process: the first call's folder holds.
const CommandsLibrary& commandsLibraryIn(const std::filesystem::path& folder);

}  // namespace travon::app

// The library's one entry.
extern "C" const travon::app::CommandsLibrary* travon_commands_library();
