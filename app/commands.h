// The commands of the `travon` application. Each command adds its subcommand to the application
// and, when it is the one chosen, sets `run` to the function that carries it out; that function
// returns the process exit code. Commands report bad input by throwing std::exception (the message
// goes to standard error, exit code 1) or by returning a non-zero code themselves.
#pragma once

#include <filesystem>
#include <functional>

namespace CLI {
class App;
}

namespace travon::app {

using CommandRunner = std::function<int()>;

void addSizesCommand(CLI::App& app, CommandRunner& run);
void addUnitCommand(CLI::App& app, CommandRunner& run);
void addFitCommand(CLI::App& app, CommandRunner& run);
void addRunCommand(CLI::App& app, CommandRunner& run);
void addPlotCommand(CLI::App& app, CommandRunner& run);
void addMapCommand(CLI::App& app, CommandRunner& run);
void addReportCommand(CLI::App& app, CommandRunner& run);
void addSweepCommand(CLI::App& app, CommandRunner& run);
void addEfficiencyMapCommand(CLI::App& app, CommandRunner& run);
void addFmuCommand(CLI::App& app, CommandRunner& run);
void addMachineCommand(CLI::App& app, CommandRunner& run);

// The processors this process may run on (a batch system's allocation, not the whole machine).
int availableCores();
// The path of the running executable.
std::filesystem::path ownExecutable();
// lib/travon beside the travon executable's bin/: the commands library, the host library and the
// case worker.
std::filesystem::path libraryFolder();
// The case worker executable that the sweeps start (travon-case-worker in libraryFolder()).
std::filesystem::path caseWorker();
// Writes the page of the sweep in `dir` (sweep.html) from the cases that finished; a page that
// cannot be written is said on stderr and gives false, the sweep's other files standing.
bool writeSweepPageOf(const std::filesystem::path& dir);

}  // namespace travon::app
