// travon report DIR: the interactive page of an existing results folder: the report page of a run,
// also of one that failed or was stopped (the page shows the rows it has), or the page of a sweep.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "commands.h"
#include "travon/report.h"
#include "travon/sweep.h"

namespace travon::app {

namespace {

namespace fs = std::filesystem;

struct ReportOptions {
  std::string results;
  std::string output;
};

int writeReport(const ReportOptions& options) {
  std::error_code ec;
  const fs::path dir(options.results);
  if (!fs::exists(dir, ec))
    throw report::ReportError("no such results folder: '" + options.results + "'");
  if (!fs::is_directory(dir, ec))
    throw report::ReportError("'" + options.results +
                              "' is not a folder: give the results folder of a run or a sweep");
  // A sweep's folder holds sweep.json, a run's signals.csv.
  if (fs::exists(dir / "sweep.json", ec)) {
    const fs::path page = studies::writeSweepPage(dir, options.output);
    std::printf("%s\n", page.string().c_str());
    return 0;
  }
  if (!fs::exists(dir / "signals.csv", ec))
    throw report::ReportError("the folder '" + options.results +
                              "' holds neither a run's results (signals.csv) nor a sweep's "
                              "(sweep.json)");
  const std::string output =
      options.output.empty() ? (dir / "report.html").string() : options.output;
  report::writeReportPage(options.results, output);
  std::printf("%s\n", output.c_str());
  return 0;
}

}  // namespace

void addReportCommand(CLI::App& app, CommandRunner& run) {
  auto options = std::make_shared<ReportOptions>();
  auto* cmd = app.add_subcommand(
      "report", "Write the interactive page of a results folder: report.html of a run, "
                "sweep.html of a sweep");
  cmd->add_option("results", options->results, "results folder of a run or a sweep")->required();
  cmd->add_option("-o,--output", options->output,
                  "page to write (default: report.html or sweep.html in the results folder)");
  cmd->callback([&run, options] { run = [options] { return writeReport(*options); }; });
}

}  // namespace travon::app
