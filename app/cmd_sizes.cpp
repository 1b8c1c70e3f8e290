// travon sizes
#include <CLI/CLI.hpp>

#include <cstdio>

#include "commands.h"

namespace travon::app {

void addSizesCommand(CLI::App& app, CommandRunner& run) {
  auto* cmd = app.add_subcommand("sizes", "(not yet available)");
  cmd->callback([&run] {
    run = [] {
      std::fprintf(stderr, "travon: 'sizes' is not available yet\n");
      return 2;
    };
  });
}

}  // namespace travon::app
