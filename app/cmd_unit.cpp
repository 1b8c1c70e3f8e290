// travon unit
#include <CLI/CLI.hpp>

#include <cstdio>

#include "commands.h"

namespace travon::app {

void addUnitCommand(CLI::App& app, CommandRunner& run) {
  auto* cmd = app.add_subcommand("unit", "(not yet available)");
  cmd->callback([&run] {
    run = [] {
      std::fprintf(stderr, "travon: 'unit' is not available yet\n");
      return 2;
    };
  });
}

}  // namespace travon::app
