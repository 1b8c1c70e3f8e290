// travon run [SCENARIO]: simulates a scenario (the built-in one when none is given) and writes
// signals.csv, summary.json, signals.mat, an overview plot and the report page into the results
// folder.
#include <CLI/CLI.hpp>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "travon/loader.h"
#include "travon/report.h"
#include "travon/scenario.h"
#include "travon/scenario_run.h"

namespace travon::app {
namespace {

namespace fs = std::filesystem;

struct RunArguments {
  std::string scenarioFile;
  std::string outputDir;
  std::optional<double> stopTime;
  std::string method;
  std::optional<double> relTol;
  bool quiet = false;
  std::string modulePath;
  std::string matVersion = "7.3";
  std::string plotFormat = "png";
  bool noPlot = false;
  bool noReport = false;
};

scenario::Scenario chosenScenario(const RunArguments& a) {
  scenario::Scenario s =
      a.scenarioFile.empty() ? scenario::defaultScenario() : scenario::loadScenario(a.scenarioFile);
  if (a.stopTime) {
    if (!(*a.stopTime > 0.0)) {
      throw std::invalid_argument("--stop-time must be greater than 0");
    }
    s.stopTime = *a.stopTime;
  }
  if (!a.method.empty()) {
    s.solver.method = engine::parseMethod(a.method);
  }
  if (a.relTol) {
    if (!(*a.relTol > 0.0 && *a.relTol < 1.0)) {
      throw std::invalid_argument("--rel-tol must lie between 0 and 1");
    }
    s.solver.relTol = *a.relTol;
  }
  return s;
}

// signals.mat, the plot and the report page; a part that fails is reported and makes the command
// fail.
bool writeReport(const RunArguments& a, const scenario::Scenario& s, const fs::path& dir,
                 const fs::path& csv) {
  const std::vector<std::string> failures = report::writeRunReport(
      csv.string(), dir.string(), s.kind == scenario::ModuleKind::Transmission,
      a.matVersion == "5" ? report::MatVersion::V5 : report::MatVersion::V73,
      a.noPlot ? std::nullopt
               : std::optional(a.plotFormat == "svg" ? report::PlotFormat::Svg
                                                     : report::PlotFormat::Png),
      !a.noReport);
  for (const std::string& text : failures)
    std::fprintf(stderr, "travon: results of %s: %s\n", s.name.c_str(), text.c_str());
  return failures.empty();
}

int runCommand(const RunArguments& a) {
  if (!a.modulePath.empty()) {
    setModulePath({a.modulePath});
  }
  const scenario::Scenario s = chosenScenario(a);
  scenario::RunOptions options;
  options.outputDir = a.outputDir.empty() ? fs::path("results") / s.name : fs::path(a.outputDir);
  options.showProgress = !a.quiet && isatty(STDERR_FILENO) == 1;
  options.printWarnings = !a.quiet;

  const scenario::RunResult result = scenario::runScenario(s, options);
  const scenario::Summary& summary = result.summary;
  const bool reportWritten = writeReport(a, s, options.outputDir, result.csvFile);
  if (!summary.ok) {
    std::fprintf(stderr, "travon: %s failed at t = %g s: %s\n", s.name.c_str(),
                 summary.stats.endTime, summary.error.c_str());
    std::fprintf(stderr, "travon: results up to the failure are in %s\n",
                 options.outputDir.string().c_str());
    if (summary.error.find(" chatters at t = ") != std::string::npos) {
      std::fprintf(stderr,
                   "travon: to go past chattering events, set on_chatter = \"step_over\" in the "
                   "scenario's [solver] section, or choose another --method\n");
    }
    return 1;
  }
  if (!a.quiet) {
    std::printf("%s: %g s simulated in %.3g s (%.0fx real time, %s, %ld steps); results in %s\n",
                s.name.c_str(), summary.stats.endTime, summary.wallTime,
                summary.wallTime > 0.0 ? summary.stats.endTime / summary.wallTime : 0.0,
                std::string(engine::methodName(summary.method)).c_str(), summary.stats.steps,
                options.outputDir.string().c_str());
  }
  return reportWritten ? 0 : 1;
}

}  // namespace

void addRunCommand(CLI::App& app, CommandRunner& run) {
  auto args = std::make_shared<RunArguments>();
  auto* cmd = app.add_subcommand(
      "run", "Simulate a scenario (the built-in one when none is given) and write its results");
  cmd->add_option("scenario", args->scenarioFile, "Scenario file (TOML)")->check(CLI::ExistingFile);
  cmd->add_option("-o,--output", args->outputDir, "Results folder (default: results/<scenario>)");
  cmd->add_option("--stop-time", args->stopTime, "Stop time (s), instead of the scenario's");
  cmd->add_option("--method", args->method,
                  "Integration method: dormand-prince, bogacki-shampine, trbdf2, esdirk, rosenbrock, "
                  "bdf, fixed");
  cmd->add_option("--rel-tol", args->relTol, "Relative tolerance, instead of the scenario's");
  cmd->add_flag("-q,--quiet", args->quiet, "No progress bar, no warnings, no closing line");
  cmd->add_option("--module-path", args->modulePath, "Folder searched first for the modules");
  cmd->add_option("--mat-version", args->matVersion, "MAT file version of signals.mat")
      ->check(CLI::IsMember({"5", "7.3"}));
  cmd->add_option("--plot-format", args->plotFormat, "Format of the overview plot")
      ->check(CLI::IsMember({"png", "svg"}));
  cmd->add_flag("--no-plot", args->noPlot, "Write no overview plot");
  cmd->add_flag("--no-report", args->noReport, "Write no report page (report.html)");
  cmd->callback([&run, args] { run = [args] { return runCommand(*args); }; });
}

}  // namespace travon::app
