// travon fit
#include <CLI/CLI.hpp>

#include <cstdio>

#include "commands.h"

namespace travon::app {

void addFitCommand(CLI::App& app, CommandRunner& run) {
  auto* cmd = app.add_subcommand("fit", "(not yet available)");
  cmd->callback([&run] {
    run = [] {
      std::fprintf(stderr, "travon: 'fit' is not available yet\n");
      return 2;
    };
  });
}

}  // namespace travon::app
