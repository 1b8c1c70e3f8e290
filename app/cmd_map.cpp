// travon map
#include <CLI/CLI.hpp>

#include <cstdio>

#include "commands.h"

namespace travon::app {

void addMapCommand(CLI::App& app, CommandRunner& run) {
  auto* cmd = app.add_subcommand("map", "(not yet available)");
  cmd->callback([&run] {
    run = [] {
      std::fprintf(stderr, "travon: 'map' is not available yet\n");
      return 2;
    };
  });
}

}  // namespace travon::app
