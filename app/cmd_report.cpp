// travon report RESULTS_DIR: the interactive report page of an existing results folder, also of a
// run that failed or was stopped (the page shows the rows it has).
#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "commands.h"
#include "travon/report.h"

namespace travon::app {

namespace {

struct ReportOptions {
  std::string results;
  std::string output;
};

int writeReport(const ReportOptions& options) {
  namespace fs = std::filesystem;
  if (!fs::exists(options.results))
    throw report::ReportError("no such results folder: '" + options.results + "'");
  if (!fs::is_directory(options.results))
    throw report::ReportError("'" + options.results +
                              "' is not a folder: give the results folder of a run");
  const std::string output =
      options.output.empty() ? (fs::path(options.results) / "report.html").string() : options.output;
  report::writeReportPage(options.results, output);
  std::printf("%s\n", output.c_str());
  return 0;
}

}  // namespace

void addReportCommand(CLI::App& app, CommandRunner& run) {
  auto options = std::make_shared<ReportOptions>();
  auto* cmd = app.add_subcommand(
      "report", "Write the interactive report page (report.html) of a results folder");
  cmd->add_option("results", options->results, "results folder of a run")->required();
  cmd->add_option("-o,--output", options->output,
                  "page to write (default: report.html in the results folder)");
  cmd->callback([&run, options] { run = [options] { return writeReport(*options); }; });
}

}  // namespace travon::app
