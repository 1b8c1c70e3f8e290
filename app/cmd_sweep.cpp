// travon sweep PLAN: runs the cases of a sweep plan in worker processes and writes sweep.csv,
// sweep.json, sweep.png and sweep.html; travon sweep merge combines the folders of shards of one
// plan. travon sweep-case (hidden) runs one case alone; the sweeps' workers are the executable of
// case_worker.cpp.
#include <CLI/CLI.hpp>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "commands.h"
#include "number_options.h"
#include "travon/sweep.h"

namespace travon::app {
namespace {

namespace fs = std::filesystem;

struct SweepArguments {
  std::string planFile;
  std::string outputDir;
  int jobs = 0;
  std::string shard;
  bool quiet = false;
  bool keepFailures = false;
  std::string mergeOutput;
  std::vector<std::string> mergeDirs;
  std::string caseDir;
};

int sweepCommand(const SweepArguments& a) {
  const studies::Plan plan = studies::loadPlan(a.planFile);
  studies::SweepOptions options;
  options.outputDir =
      a.outputDir.empty() ? fs::path("results") / fs::path(a.planFile).stem() : fs::path(a.outputDir);
  options.jobs = a.jobs > 0 ? a.jobs : availableCores();
  if (!a.shard.empty()) {
    options.shard = studies::parseShard(a.shard);
  } else if (const auto shard = studies::shardFromEnvironment()) {
    options.shard = *shard;
  }
  options.progress = !a.quiet && isatty(STDERR_FILENO) == 1;
  options.quiet = a.quiet;
  options.executable = caseWorker();
  options.rerunFailed = !a.keepFailures;

  const studies::SweepOutcome r = studies::runSweep(plan, options);
  const bool page = writeSweepPageOf(options.outputDir);
  const std::string shard = options.shard.count > 1 ? " of shard " + std::to_string(options.shard.index) + "/" +
                                                          std::to_string(options.shard.count)
                                                    : "";
  if (r.interrupted) {
    std::fprintf(stderr,
                 "travon: sweep interrupted by %s: %zu of %zu cases%s finished, kept in %s; run the "
                 "same command again to run the other %zu\n",
                 r.signal == SIGTERM ? "SIGTERM" : "SIGINT",
                 r.records.size(), r.selected, shard.c_str(), options.outputDir.string().c_str(),
                 r.notRun);
    return 128 + r.signal;
  }
  const std::size_t failed = r.error + r.timeout + r.crashed;
  if (!a.quiet) {
    std::printf("sweep: %zu cases%s: %zu ok, %zu error, %zu timeout, %zu crashed (%zu from an "
                "earlier run, %zu that had failed run again) in %.3g s with %d workers; results "
                "in %s\n",
                r.selected, shard.c_str(), r.ok, r.error, r.timeout, r.crashed, r.resumed, r.rerun,
                r.wallTime, options.jobs, options.outputDir.string().c_str());
  }
  if (failed > 0) {
    std::fprintf(stderr, "travon: %zu of %zu cases failed; see the status and error columns of %s%s\n",
                 failed, r.selected, (options.outputDir / "sweep.csv").string().c_str(),
                 a.keepFailures ? " (failed cases of an earlier run kept: run without "
                                  "--keep-failures to run them again)"
                                : "");
    return 1;
  }
  return page ? 0 : 1;
}

int mergeCommand(const SweepArguments& a) {
  std::vector<fs::path> dirs(a.mergeDirs.begin(), a.mergeDirs.end());
  const studies::MergeOutcome r = studies::mergeSweeps(dirs, a.mergeOutput);
  const bool page = writeSweepPageOf(a.mergeOutput);
  if (!r.missing.empty()) {
    std::fprintf(stderr, "travon: %zu of %zu cases are missing from the merged sweep: %s\n",
                 r.missing.size(), r.cases, studies::idRanges(r.missing).c_str());
    return 1;
  }
  if (!a.quiet) {
    std::printf("sweep merge: %zu cases from %zu folders; results in %s\n", r.cases, dirs.size(),
                a.mergeOutput.c_str());
  }
  return page ? 0 : 1;
}

}  // namespace

bool writeSweepPageOf(const fs::path& dir) {
  try {
    studies::writeSweepPage(dir);
    return true;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "travon: the sweep page was not written: %s\n", e.what());
    return false;
  }
}

// The processors this process may run on (a batch system's allocation, not the whole machine).
int availableCores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

void addSweepCommand(CLI::App& app, CommandRunner& run) {
  auto args = std::make_shared<SweepArguments>();
  auto* cmd = app.add_subcommand("sweep", "Run the cases of a sweep plan in parallel processes");
  cmd->add_option("plan", args->planFile, "Sweep plan (TOML)")->check(CLI::ExistingFile);
  cmd->add_option("-o,--output", args->outputDir, "Results folder (default: results/<plan>)");
  cmd->add_option("-j,--jobs", args->jobs, "Worker processes (default: the cores available)")
      ->check(positiveCount());
  cmd->add_option("--shard", args->shard,
                  "Run only the cases whose index modulo N is K (K/N; default from "
                  "SLURM_ARRAY_TASK_ID and SLURM_ARRAY_TASK_COUNT)");
  cmd->add_flag("-q,--quiet", args->quiet, "No progress bar, no closing line");
  cmd->add_flag("--keep-failures", args->keepFailures,
                "Resume without running the cases an earlier run recorded as error, timeout or "
                "crashed again");
  auto* merge = cmd->add_subcommand("merge", "Combine the result folders of shards of one plan");
  merge->add_option("-o,--output", args->mergeOutput, "Folder of the merged sweep")->required();
  merge->add_option("dirs", args->mergeDirs, "Shard folders")->required()->check(CLI::ExistingDirectory);
  merge->add_flag("-q,--quiet", args->quiet, "No closing line");
  merge->callback([&run, args] { run = [args] { return mergeCommand(*args); }; });
  cmd->callback([&run, args, merge] {
    if (merge->parsed()) return;
    if (args->planFile.empty()) throw CLI::RequiredError("plan");
    run = [args] { return sweepCommand(*args); };
  });

  auto* one = app.add_subcommand("sweep-case", "Run one case of a sweep (used by travon sweep)");
  one->group("");
  one->add_option("dir", args->caseDir, "Case folder holding case.json")->required();
  one->callback([&run, args] {
    run = [args] {
      return studies::runCaseProcess(args->caseDir, [] { return &report::writeRunReport; });
    };
  });
}

}  // namespace travon::app
