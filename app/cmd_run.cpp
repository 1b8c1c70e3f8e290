// travon run
#include <CLI/CLI.hpp>

#include <cstdio>

#include "commands.h"

namespace travon::app {

void addRunCommand(CLI::App& app, CommandRunner& run) {
  auto* cmd = app.add_subcommand("run", "(not yet available)");
  cmd->callback([&run] {
    run = [] {
      std::fprintf(stderr, "travon: 'run' is not available yet\n");
      return 2;
    };
  });
}

}  // namespace travon::app
