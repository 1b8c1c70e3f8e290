// travon: the command-line application of the transmission simulator.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "command_line.h"
#include "commands.h"
#include "commands_library.h"
#include "travon/version.h"

int main(int argc, char** argv) {
  CLI::App app{"travon - simulate a hydrostatic transmission", "travon"};
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("travon ") + travon::version);
  travon::app::CommandRunner run;
  travon::app::addRunCommand(app, run);
  // `travon run` needs none of the other commands: it starts without their library (and the
  // report files' libraries), which it loads while it simulates.
  if (argc < 2 || std::string_view(argv[1]) != "run") {
    try {
      travon::app::commandsLibrary().addCommands(app, run);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "travon: %s\n", e.what());
      return 1;
    }
  }
  if (const auto unknown = travon::app::unknownArgument(app, argc, argv)) {
    std::fprintf(stderr, "travon: %s\n", unknown->c_str());
    return 2;
  }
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
