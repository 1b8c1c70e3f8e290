// travon plot
#include <CLI/CLI.hpp>

#include <cstdio>

#include "commands.h"

namespace travon::app {

void addPlotCommand(CLI::App& app, CommandRunner& run) {
  auto* cmd = app.add_subcommand("plot", "(not yet available)");
  cmd->callback([&run] {
    run = [] {
      std::fprintf(stderr, "travon: 'plot' is not available yet\n");
      return 2;
    };
  });
}

}  // namespace travon::app
