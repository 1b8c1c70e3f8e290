// The run of one case: its scenario run, its metrics and its record; the case worker that runs
// the cases a sweep hands it one after another.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <stdexcept>

#include "case_record.h"
#include "table.h"
#include "travon/user_files.h"
#include "travon/report.h"
#include "travon/scenario_run.h"
#include "travon/sweep.h"
#include "travon/sweep_metrics.h"
#include "worker_pool.h"

namespace travon::studies {
namespace {

namespace fs = std::filesystem;

// signals.csv as the run wrote it: names from the header, one column each.
struct Columns {
  std::vector<scenario::Channel> channels;
  std::vector<std::vector<double>> values;
};

Columns readSignals(const fs::path& file) {
  report::ResultsColumns table = report::readResultsTable(file.string());
  Columns c;
  for (std::size_t k = 0; k < table.names.size(); ++k) c.channels.push_back({table.names[k], table.units[k]});
  c.values = std::move(table.values);
  return c;
}

}  // namespace

int runCaseProcess(const fs::path& dir, const RunReportSource& reportFiles) {
  const CaseInput input = readCaseInput(dir / "case.json");
  CaseRecord record;
  record.id = input.id;
  record.hash = input.hash;
  record.endTime = std::nan("");
  const double start = monotonicSeconds();
  try {
    const scenario::Scenario s =
        scenario::parseScenario(input.baseText, input.baseSource, input.baseDir, input.overrides);
    // The files the case read must hold what the sweep hashed: a result of other contents must not
    // be kept under the hash of these.
    std::vector<std::string> inputs;
    std::string names;
    for (const auto& file : s.inputFiles) {
      inputs.push_back(fileHash(file));
      names += (names.empty() ? "" : ", ") + file.string();
    }
    if (caseHash(input.baseText, input.baseDir, input.metrics, input.overrides, inputs) != input.hash) {
      throw std::runtime_error("a file the case reads (" + names +
                               ") changed after the sweep began; run the sweep again");
    }
    scenario::Summary summary;
    std::vector<scenario::Channel> columns;
    std::vector<std::vector<double>> values;
    if (input.keep == Keep::Summary) {
      // The metrics need only the rows of their window at the end: a long case keeps no more.
      scenario::MemoryRunOptions memory;
      memory.keepLastSeconds = input.metrics.window;
      if (!input.metrics.energy.empty()) memory.energyWindow = input.metrics.window;
      scenario::ColumnRun run = scenario::runScenarioInMemory(s, memory);
      summary = std::move(run.summary);
      columns = std::move(run.columns);
      values = std::move(run.values);
      scenario::writeSummary(dir / "summary.json", summary);
      addSweepCase(dir / "summary.json", input.sweep);
    } else {
      scenario::RunOptions options;
      options.outputDir = dir;
      options.printWarnings = false;
      if (!input.metrics.energy.empty()) options.energyWindow = input.metrics.window;
      const scenario::RunResult run = scenario::runScenario(s, options);
      summary = run.summary;
      addSweepCase(run.summaryFile, input.sweep);
      if (summary.ok) {
        Columns read = readSignals(run.csvFile);
        columns = std::move(read.channels);
        values = std::move(read.values);
      }
      if (summary.ok && input.keep == Keep::Failed) {
        fs::remove(run.csvFile);
      } else {
        // The rest of a full results folder, as travon run writes it, its report page naming
        // the case; a file that cannot be made is reported in the case's log and changes
        // nothing of its record.
        const bool transmission = s.kind == scenario::ModuleKind::Transmission;
        std::vector<std::string> failures;
        try {
          failures = reportFiles()(report::ResultsSource(run.csvFile.string()), dir.string(), transmission,
                              report::MatVersion::V73,
                              transmission ? std::optional(report::PlotFormat::Png) : std::nullopt, true);
        } catch (const std::exception& e) {
          failures.emplace_back(e.what());
        }
        for (const std::string& failure : failures) {
          std::fprintf(stderr, "results of case %zu: %s\n", record.id, failure.c_str());
        }
      }
    }
    record.status = summary.ok ? CaseStatus::Ok : CaseStatus::Error;
    record.error = summary.error;
    record.endTime = summary.stats.endTime;
    record.steps = summary.stats.steps;
    if (summary.ok) {
      record.metrics = computeMetrics(input.metrics, columns, values, summary.windowBalance);
    }
  } catch (const std::exception& e) {
    record.status = CaseStatus::Error;
    record.error = e.what();
  }
  record.wallTime = monotonicSeconds() - start;
  writeRecord(dir / "result.json", record);
  return 0;
}

namespace {

// The next message of the sweep: the case folder and its log file, each ended by a NUL. False at
// the end of the channel.
bool nextCase(int channel, std::string& buffer, fs::path& dir, fs::path& log) {
  for (;;) {
    const auto first = buffer.find('\0');
    const auto second = first == std::string::npos ? first : buffer.find('\0', first + 1);
    if (second != std::string::npos) {
      dir = buffer.substr(0, first);
      log = buffer.substr(first + 1, second - first - 1);
      buffer.erase(0, second + 1);
      return true;
    }
    char chunk[4096];
    const ssize_t n = read(channel, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
}

// Standard output and error into `file` (O_NOFOLLOW: a link there is not written through).
void redirectOutput(const char* file, int flags) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::cout.flush();
  std::cerr.flush();
  const int fd = open(file, flags | O_CLOEXEC, 0644);
  if (fd < 0) return;
  dup2(fd, STDOUT_FILENO);
  dup2(fd, STDERR_FILENO);
  close(fd);
}

}  // namespace

int runCaseWorker(int channel, pid_t parent, const RunReportSource& reportFiles) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) return 127;  // the sweep ended before the worker could follow it
  std::string buffer;
  fs::path dir, log;
  while (nextCase(channel, buffer, dir, log)) {
    redirectOutput(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW);
    try {
      runCaseProcess(dir, reportFiles);
    } catch (const std::exception& e) {
      // The case has no record: the sweep records it as crashed with this line, and the next
      // case runs in another worker.
      std::fprintf(stderr, "travon: %s\n", e.what());
      return 1;
    }
    redirectOutput("/dev/null", O_WRONLY);
    const char done = '\n';
    ssize_t n;
    while ((n = send(channel, &done, 1, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
    }
    if (n != 1) return 1;
  }
  return 0;
}

}  // namespace travon::studies
