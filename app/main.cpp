// travon: the command-line application of the transmission simulator.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>

#include "commands.h"

int main(int argc, char** argv) {
  CLI::App app{"travon - simulate a hydrostatic transmission", "travon"};
  app.require_subcommand(1);
  travon::app::CommandRunner run;
  travon::app::addRunCommand(app, run);
  travon::app::addSizesCommand(app, run);
  travon::app::addUnitCommand(app, run);
  travon::app::addMapCommand(app, run);
  travon::app::addFitCommand(app, run);
  travon::app::addPlotCommand(app, run);
  travon::app::addReportCommand(app, run);
  travon::app::addSweepCommand(app, run);
  travon::app::addEfficiencyMapCommand(app, run);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version end well; every other parse error is a usage error, exit status 2,
    // whichever check of the parser found it.
    return app.exit(e) == 0 ? 0 : 2;
  }
  try {
    return run ? run() : 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "travon: %s\n", e.what());
    return 1;
  }
}
