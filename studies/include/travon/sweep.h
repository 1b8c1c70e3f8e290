// Running a sweep: the cases of a plan in N worker processes, one case at a time in each, with a record per
// case (ok, error, timeout, crashed) kept on disk so that a sweep that was stopped resumes where
// it left off; the result table, the sweep's summary and its plot; shards of one plan merged.
//
// May call: the scenario library (one run at a time per worker process), report (plots), POSIX processes.
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "travon/report.h"
#include "travon/sweep_plan.h"

namespace travon::studies {

// Shard K of N: the cases whose index modulo N is K.
struct Shard {
  std::size_t index = 0, count = 1;
};

// Parses "K/N" (0 <= K < N). Throws std::invalid_argument.
Shard parseShard(const std::string& text);

// The shard of a job-array task: SLURM_ARRAY_TASK_ID of SLURM_ARRAY_TASK_COUNT, when both are
// set. The ID is taken relative to SLURM_ARRAY_TASK_MIN when that is set (arrays need not start
// at 0). Throws std::invalid_argument for values that do not make a shard.
std::optional<Shard> shardFromEnvironment();

// How a case ended: its run completed or failed with a message of its own, or its process
// outlived the time limit, or died without a record.
enum class CaseStatus { Ok, Error, Timeout, Crashed };

// "ok", "error", "timeout", "crashed": the name in sweep.csv and the records.
std::string_view statusName(CaseStatus status);
// The status of a name; nullopt for any other text.
std::optional<CaseStatus> parseStatus(std::string_view name);

// What is known of one case once it has finished.
struct CaseRecord {
  std::size_t id = 0;
  std::string hash;
  CaseStatus status = CaseStatus::Ok;
  std::string error;
  double endTime = 0.0;   // s simulated; NaN when unknown
  double wallTime = 0.0;  // s of the case's process
  long steps = -1;        // -1 when unknown
  std::vector<double> metrics;  // in the order of metricColumns; empty when the run failed
};

struct SweepOptions {
  std::filesystem::path outputDir;
  int jobs = 1;  // worker processes
  Shard shard;
  bool progress = false;  // progress bar on standard error
  bool quiet = false;     // no closing lines
  std::filesystem::path executable;  // the case worker (travon-case-worker) that runs the cases
  bool plot = true;                  // sweep.png
  // A case an earlier run recorded as error, timeout or crashed runs again; false keeps its
  // record, as that of an ok case is kept.
  bool rerunFailed = true;
  // Whether the sweep takes SIGINT and SIGTERM itself (the command line); without, only
  // `interruption` stops it (Python, whose own handler takes Ctrl-C).
  bool takeStopSignals = true;
  // A request to stop from its caller, taken as a signal is: the signal's number, 0 while none.
  const std::atomic<int>* interruption = nullptr;
  // Called from the sweep's loop when a case has ended and at least every 0.1 s while cases run:
  // the cases of this run that have ended, and those it runs in all.
  std::function<void(std::size_t done, std::size_t total)> onProgress;
};

struct SweepOutcome {
  std::size_t selected = 0;  // cases of this shard
  std::size_t resumed = 0;   // finished by an earlier run, not run again
  std::size_t rerun = 0;     // recorded as failed by an earlier run and run again
  std::size_t ok = 0, error = 0, timeout = 0, crashed = 0;
  std::size_t notRun = 0;    // left when the sweep was interrupted
  bool interrupted = false;
  int signal = 0;            // that interrupted it (SIGINT, SIGTERM; the caller's interruption)
  double wallTime = 0.0;     // s
  std::vector<CaseRecord> records;  // of the finished cases, by id
};

// Runs the cases of the shard that have no record with their hash in outputDir/cases/<id>/ yet
// (nor one of a failed case, unless options.rerunFailed is false), `jobs` at a time, in `jobs`
// worker processes (`executable PARENT`) that each run many cases. A case that
// outlives the plan's timeout (by default 10 x the median wall time of the cases finished
// so far, at least 5 s, and 300 s while none has finished) is killed with its worker and recorded
// as a timeout;
// one whose worker dies or ends without a record is recorded as crashed; the next case runs in a
// fresh worker. SIGINT and SIGTERM stop the
// workers: finished cases are kept, the others run on the next call. Writes sweep.csv (rows as
// cases finish, sorted by case at the end), sweep.json and sweep.png. Throws std::runtime_error
// when the output folder cannot be written or no process can be started.
SweepOutcome runSweep(const Plan& plan, const SweepOptions& options);

// The report files of a kept case, as travon run writes them: report::writeRunReport, or that
// function reached through the commands library, which a case worker loads only when a case
// keeps its results (the worker starts without the report files' libraries). Throws
// std::runtime_error when it cannot be had.
using RunReportWriter = std::vector<std::string> (*)(const report::ResultsSource& table,
                                                     const std::string& dir, bool transmission,
                                                     report::MatVersion version,
                                                     std::optional<report::PlotFormat> plot,
                                                     bool page);
using RunReportSource = std::function<RunReportWriter()>;

// A case's run (in a worker, or alone as `travon sweep-case DIR`): reads caseDir/case.json, runs
// the case and writes caseDir/result.json (summary.json beside it, naming the plan, the case and
// its axis values under "sweep"; with keep = "all", and with keep = "failed" for a failed case,
// the full results of travon run: signals.csv, and through `reportFiles` signals.mat, for the
// transmission overview.png, and report.html).
// Returns the exit code: 0 when a record was written.
int runCaseProcess(const std::filesystem::path& caseDir, const RunReportSource& reportFiles);

// The case worker (`travon-case-worker PARENT`, which travon sweep and travon.sweep start): runs,
// one after another, the cases whose folders the sweep sends on `channel` (each as
// runCaseProcess, its output in the case's log file), says when each is done, and ends when the
// channel closes. Dies with the process `parent`. Returns the exit code: 1 when a case could not
// be run at all (the sweep records it as crashed and runs the next case in another worker).
int runCaseWorker(int channel, int parent, const RunReportSource& reportFiles);

struct MergeOutcome {
  std::size_t cases = 0;              // in the plan
  std::vector<std::size_t> missing;   // ids no folder holds
};

// Combines the sweep.csv of shard folders of one plan into outDir/sweep.csv, sweep.json and
// sweep.png. Throws std::runtime_error for a folder without a sweep, folders of different plans.
MergeOutcome mergeSweeps(const std::vector<std::filesystem::path>& dirs,
                         const std::filesystem::path& outDir, bool plot = true);

// Writes the page of the sweep in `dir` (report::writeSweepPage) from its sweep.json and
// sweep.csv, into outPath or, when that is empty, dir/sweep.html; each case whose folder holds its
// own report.html (a file of the folder's own, not a link) is linked to it. Returns the page's
// path. Throws std::runtime_error for a folder without a sweep or with a malformed one (as a
// merge reads it), or a page that cannot be written.
std::filesystem::path writeSweepPage(const std::filesystem::path& dir,
                                     const std::filesystem::path& outPath = {});

// "0-3, 7, 9-10".
std::string idRanges(const std::vector<std::size_t>& ids);

}  // namespace travon::studies
