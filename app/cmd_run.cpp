// travon run [SCENARIO]: simulates a scenario (the built-in one when none is given) and writes
// signals.csv, summary.json, signals.mat, an overview plot and the report page into the results
// folder, which it locks for as long as it runs. Ctrl-C (SIGINT) or SIGTERM end the run early
// with its report.
#include <CLI/CLI.hpp>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "commands.h"
#include "commands_library.h"
#include "number_options.h"
#include "travon/loader.h"
#include "travon/output.h"
#include "travon/report.h"
#include "travon/scenario.h"
#include "travon/scenario_run.h"
#include "travon/stop_signals.h"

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

// The shortest text that reads back as the same double: a TOML number.
std::string tomlNumber(double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

// A TOML basic string of the text.
std::string tomlString(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      quoted.append(1, '\\').append(1, c);
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(static_cast<unsigned char>(c)));
      quoted += escape;
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

// The options that replace keys of the scenario, as its overrides: the scenario's own checks
// take them, with the messages every interface gives ("override time.stop: [time] stop: ...").
std::vector<scenario::Override> scenarioOverrides(const RunArguments& a) {
  std::vector<scenario::Override> overrides;
  if (a.stopTime) overrides.push_back({"time.stop", tomlNumber(*a.stopTime)});
  if (!a.method.empty()) overrides.push_back({"solver.method", tomlString(a.method)});
  if (a.relTol) overrides.push_back({"solver.rel_tol", tomlNumber(*a.relTol)});
  return overrides;
}

scenario::Scenario chosenScenario(const RunArguments& a) {
  const std::vector<scenario::Override> overrides = scenarioOverrides(a);
  return a.scenarioFile.empty() ? scenario::defaultScenario(overrides)
                                : scenario::loadScenario(a.scenarioFile, overrides);
}

// signals.mat, the plot and the report page, from the report's library (waiting for the plot
// driver made ready beside the run); each part that fails is shown, and what failed is thrown for
// the summary.
void writeReport(const RunArguments& a, const scenario::Scenario& s, const fs::path& dir,
                 const fs::path& csv, const ValueStore* values,
                 const std::shared_ptr<void>& plotPreparation) {
  std::vector<std::string> failures;
  const CommandsLibrary* library = nullptr;
  try {
    library = &commandsLibrary();
  } catch (const std::runtime_error& e) {
    failures.emplace_back(e.what());
  }
  if (library != nullptr) {
    if (plotPreparation) library->waitForPlots(plotPreparation.get());
    failures = library->writeRunReport(
        report::ResultsSource(csv.string(), values), dir.string(),
        s.kind == scenario::ModuleKind::Transmission,
        a.matVersion == "5" ? report::MatVersion::V5 : report::MatVersion::V73,
        a.noPlot ? std::nullopt
                 : std::optional(a.plotFormat == "svg" ? report::PlotFormat::Svg
                                                       : report::PlotFormat::Png),
        !a.noReport);
  }
  for (const std::string& text : failures) {
    std::fprintf(stderr, "travon: results of %s: %s\n", s.name.c_str(), text.c_str());
  }
  report::throwReportFailures(failures);
}

// results/<scenario name>, never outside results/: a name that is empty, "." or ".." (the stem of
// "...toml") or that holds a '/' is made safe.
fs::path defaultOutputDir(const std::string& name) {
  std::string folder = name;
  std::replace(folder.begin(), folder.end(), '/', '_');
  if (folder.empty() || folder == "." || folder == "..") folder = "unnamed";
  return fs::path("results") / folder;
}

int runCommand(const RunArguments& a) {
  if (!a.modulePath.empty()) {
    setModulePath({a.modulePath});
  }
  const scenario::Scenario s = chosenScenario(a);
  scenario::RunOptions options;
  options.outputDir = a.outputDir.empty() ? defaultOutputDir(s.name) : fs::path(a.outputDir);
  options.showProgress = !a.quiet && isatty(STDERR_FILENO) == 1;
  options.printWarnings = !a.quiet;
  // The folder is this run's until it ends: a second run into it stops here, touching nothing.
  const output::FolderLock lock(options.outputDir);
  const scenario::StopSignals stop;
  options.interruption = &stop.requested();
  // The report's library is loaded while the run simulates, once the block has loaded its modules
  // (the dynamic loader serves one thread at a time); then the plot driver is made ready.
  std::shared_ptr<void> plotPreparation;
  std::jthread loading;
  options.firstRow = [&] {
    try {
      loading = std::jthread([&] {
        try {
          if (!a.noPlot) plotPreparation = commandsLibrary().preparePlots();
          else commandsLibrary();
        } catch (const std::exception&) {
          // Loaded again for the report, which then fails with the reason.
        }
      });
    } catch (const std::system_error&) {
      // No thread to spare: the report loads the library itself.
    }
  };
  std::string reportFailure;
  options.writeReport = [&](const fs::path& csv, const ValueStore* values) {
    if (loading.joinable()) loading.join();
    try {
      writeReport(a, s, options.outputDir, csv, values, plotPreparation);
    } catch (const std::exception& e) {
      reportFailure = e.what();
      throw;
    }
  };

  const scenario::RunResult result = scenario::runScenario(s, options);
  const scenario::Summary& summary = result.summary;
  if (summary.signal != 0) {
    std::fprintf(stderr, "travon: %s: %s; the results so far are in %s\n", s.name.c_str(),
                 summary.error.c_str(), options.outputDir.string().c_str());
    return 128 + summary.signal;
  }
  if (!summary.ok && summary.error != reportFailure) {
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
  if (!a.quiet && summary.ok) {
    std::printf("%s: %g s simulated in %.3g s (%.0fx real time, %s, %ld steps); results in %s\n",
                s.name.c_str(), summary.stats.endTime, summary.wallTime,
                summary.wallTime > 0.0 ? summary.stats.endTime / summary.wallTime : 0.0,
                std::string(engine::methodName(summary.method)).c_str(), summary.stats.steps,
                options.outputDir.string().c_str());
  }
  return summary.ok ? 0 : 1;
}

}  // namespace

void addRunCommand(CLI::App& app, CommandRunner& run) {
  auto args = std::make_shared<RunArguments>();
  auto* cmd = app.add_subcommand(
      "run", "Simulate a scenario (the built-in one when none is given) and write its results");
  cmd->add_option("scenario", args->scenarioFile, "Scenario file (TOML)")->check(CLI::ExistingFile);
  cmd->add_option("-o,--output", args->outputDir, "Results folder (default: results/<scenario>)");
  cmd->add_option("--stop-time", args->stopTime, "Stop time (s), instead of the scenario's")
      ->check(finiteNumber());
  cmd->add_option("--method", args->method,
                  "Integration method: dormand-prince, bogacki-shampine, trbdf2, esdirk, rosenbrock, "
                  "bdf, fixed");
  cmd->add_option("--rel-tol", args->relTol, "Relative tolerance, instead of the scenario's")
      ->check(finiteNumber());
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
