// travon efficiency-map: the steady-state efficiency map of the whole transmission over motor
// speed and torque, from a built-in sweep run on every core.
#include <CLI/CLI.hpp>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "commands.h"
#include "number_options.h"
#include "travon/efficiency_map.h"
#include "travon/output.h"
#include "travon/report.h"
#include "travon/sweep.h"
#include "travon/unit_map.h"

namespace travon::app {
namespace {

namespace fs = std::filesystem;

struct MapArguments {
  std::string outputDir = "results/efficiency_map";
  int jobs = 0;
  double pumpSpeed = 1800.0;
  std::string displacements = "20:100:10";
  std::string torques = "20:820:100";
  std::string scenario;
  bool quiet = false;
};

int efficiencyMapCommand(const MapArguments& a) {
  studies::EfficiencyMapSettings settings = studies::defaultEfficiencyMapSettings();
  settings.pumpSpeed = a.pumpSpeed;
  settings.pumpDisplacements = studies::parseGridRange(a.displacements, "--displacements").values();
  settings.loadTorques = studies::parseGridRange(a.torques, "--torques").values();
  settings.machineScenario = a.scenario;
  for (double d : settings.pumpDisplacements) {
    if (!(d > 0.0 && d <= 100.0)) {
      throw std::invalid_argument("--displacements: pump displacements lie above 0 and up to 100 %");
    }
  }
  for (double t : settings.loadTorques) {
    if (!(t >= 0.0)) throw std::invalid_argument("--torques: brake torques must not be negative");
  }
  const studies::Plan plan = studies::efficiencyMapPlan(settings);
  studies::SweepOptions options;
  {
    // The sweep's folder is one of the map's own, never a link to somewhere else.
    const output::Folder top(a.outputDir);
    options.outputDir = output::Folder(top, "sweep").path();
  }
  options.jobs = a.jobs > 0 ? a.jobs : availableCores();
  options.progress = !a.quiet && isatty(STDERR_FILENO) == 1;
  options.quiet = a.quiet;
  options.executable = caseWorker();
  const studies::SweepOutcome outcome = studies::runSweep(plan, options);
  // The inner sweep gets its page as any sweep does, also when interrupted.
  const bool page = writeSweepPageOf(options.outputDir);
  if (outcome.interrupted) {
    std::fprintf(stderr,
                 "travon: efficiency map interrupted: %zu of %zu points finished; run the same "
                 "command again to run the others\n",
                 outcome.records.size(), outcome.selected);
    return 128 + outcome.signal;
  }
  const auto points = studies::operatingPoints(settings, plan, outcome.records);
  studies::writeTransmissionMap(settings, points, a.outputDir);
  std::size_t settled = 0;
  double best = 0.0;
  for (const auto& p : points) {
    if (!p.settled) continue;
    ++settled;
    best = std::max(best, p.efficiency);
  }
  if (!a.quiet) {
    std::printf("efficiency map: %zu operating points, %zu settled, best overall efficiency %.3f; "
                "results in %s\n",
                points.size(), settled, best, a.outputDir.c_str());
  }
  return page ? 0 : 1;
}

}  // namespace

void addEfficiencyMapCommand(CLI::App& app, CommandRunner& run) {
  auto args = std::make_shared<MapArguments>();
  auto* cmd = app.add_subcommand(
      "efficiency-map",
      "Steady-state efficiency of the whole transmission over motor speed and torque");
  cmd->add_option("-o,--output", args->outputDir, "Results folder (default: results/efficiency_map)");
  cmd->add_option("-j,--jobs", args->jobs, "Worker processes (default: the cores available)")
      ->check(positiveCount());
  cmd->add_option("--pump-speed", args->pumpSpeed, "Pump speed (rpm, default 1800)")
      ->check(positiveNumber());
  cmd->add_option("--displacements", args->displacements,
                  "Pump displacements, FROM:TO:STEP (%, default 20:100:10)");
  cmd->add_option("--torques", args->torques,
                  "Brake torques on the motor shaft, FROM:TO:STEP (N·m, default 20:820:100)");
  cmd->add_option("--scenario", args->scenario,
                  "Scenario whose machine the map is of (default: the built-in machine)")
      ->check(CLI::ExistingFile);
  cmd->add_flag("-q,--quiet", args->quiet, "No progress bar, no closing line");
  cmd->callback([&run, args] { run = [args] { return efficiencyMapCommand(*args); }; });
}

}  // namespace travon::app
