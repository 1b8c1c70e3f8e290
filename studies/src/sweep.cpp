// The sweep: the cases of a shard run in persistent worker processes, their records kept on disk, the
// result table and summary written as they finish.
#include "travon/sweep.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <sys/wait.h>

#include "case_record.h"
#include "signal_pipe.h"
#include "table.h"
#include "travon/output.h"
#include "travon/progress.h"
#include "travon/report.h"
#include "worker_pool.h"

namespace travon::studies {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr double minimumTimeout = 5.0;   // s
constexpr double timeoutFactor = 10.0;   // x the median wall time of the finished cases
constexpr double firstCaseTimeout = 300.0;  // s, while no case has finished
constexpr double refreshSeconds = 0.1;   // progress bar

// Locks DIR for as long as a sweep writes into it: two sweeps in one folder (two shards given the
// same -o, or the same command started twice) would overwrite each other's table and records. The
// lock is that of a results folder, so a `travon run` into the folder is refused as well.
void lockFolder(std::optional<output::FolderLock>& lock, const fs::path& dir) {
  try {
    lock.emplace(dir);
  } catch (const output::FolderInUse& e) {
    throw std::runtime_error(std::string(e.what()) + "; give each shard a folder of its own");
  }
}

std::string lastLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line, last;
  while (std::getline(in, line)) {
    if (line.find_first_not_of(" \t\r") != std::string::npos) last = line;
  }
  return last;
}

void removeIfEmpty(const fs::path& file) {
  std::error_code ec;
  if (fs::exists(file, ec) && fs::file_size(file, ec) == 0) fs::remove(file, ec);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// The record of a case whose process ended without writing one.
CaseRecord recordOfLostCase(const EndedCase& w, const fs::path& log) {
  CaseRecord record;
  record.id = w.id;
  record.endTime = std::nan("");
  if (w.timedOut) {
    record.status = CaseStatus::Timeout;
    char text[96];
    std::snprintf(text, sizeof text, "no result after %.3g s: the case was stopped", w.limit);
    record.error = text;
    return record;
  }
  record.status = CaseStatus::Crashed;
  if (WIFSIGNALED(w.status)) {
    const int sig = WTERMSIG(w.status);
    record.error = "killed by signal " + std::to_string(sig) + " (" + strsignal(sig) + ")";
    if (sig == SIGKILL) record.error += ", perhaps for want of memory";
  } else {
    record.error = "ended with exit code " + std::to_string(WEXITSTATUS(w.status)) + " and no result";
  }
  const std::string tail = lastLine(log);
  if (!tail.empty()) record.error += ": " + tail;
  return record;
}

// The progress bar on standard error: cases done and failed, the rate and the time left.
class ProgressLine {
 public:
  ProgressLine(bool shown, std::size_t total) : shown_(shown && total > 0), total_(total) {}
  ~ProgressLine() {
    if (drawn_) std::fputc('\n', stderr);
  }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void draw(std::size_t done, std::size_t failed, bool last) {
    if (!shown_) return;
    const double t = monotonicSeconds();
    if (!last && t - lastDraw_ < refreshSeconds) return;
    lastDraw_ = t;
    const double elapsed = t - start_;
    const double rate = elapsed > 0 ? static_cast<double>(done) / elapsed : 0.0;
    const double left = rate > 0 ? static_cast<double>(total_ - done) / rate : NAN;
    std::fprintf(stderr, "\r%s %zu/%zu cases, %zu failed, %.1f cases/s, %s left   ",
                 output::progressBar(static_cast<double>(done) / static_cast<double>(total_)).c_str(),
                 done, total_, failed, rate, output::formatDuration(left).c_str());
    std::fflush(stderr);
    drawn_ = true;
  }

 private:
  bool shown_;
  std::size_t total_;
  double start_ = monotonicSeconds();
  double lastDraw_ = 0.0;
  bool drawn_ = false;
};

class SweepRun {
 public:
  SweepRun(const Plan& plan, const SweepOptions& options)
      : plan_(plan),
        options_(options),
        workers_(options.executable, static_cast<std::size_t>(std::max(1, options.jobs))) {}

  SweepOutcome run() {
    const double start = monotonicSeconds();
    std::optional<output::FolderLock> lock;
    lockFolder(lock, options_.outputDir);
    const output::Folder folder(options_.outputDir);
    cases_.emplace(folder, "cases");
    // Until the sweep has written its last file: a Ctrl-C stops the cases, and the sweep still
    // writes its table, summary and plot of those that finished.
    const SignalPipe signals(options_.takeStopSignals);
    std::vector<std::size_t> pending;
    for (const Case& c : plan_.cases) {
      if (c.id % options_.shard.count != options_.shard.index) continue;
      ++outcome_.selected;
      const auto record = readCaseRecord(c.id);
      const bool current = record && record->hash == c.hash && record->id == c.id;
      if (current && record->status != CaseStatus::Ok && options_.rerunFailed) {
        ++outcome_.rerun;
        pending.push_back(c.id);
      } else if (current) {
        records_[c.id] = *record;
        ++outcome_.resumed;
        if (record->status == CaseStatus::Ok) okWallTimes_.push_back(record->wallTime);
      } else {
        pending.push_back(c.id);
      }
    }
    writeTable();
    // The plot driver is made ready while the cases run.
    std::optional<report::PlotPreparation> plotPreparation;
    if (options_.plot && !pending.empty()) plotPreparation.emplace();
    // The table just written, never a link put in its place since; not inherited by the cases.
    const int tableFd = open((options_.outputDir / "sweep.csv").c_str(),
                             O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    tableFile_ = tableFd >= 0 ? fdopen(tableFd, "a") : nullptr;
    if (tableFile_ == nullptr) {
      if (tableFd >= 0) close(tableFd);
      throw std::runtime_error("cannot write " + (options_.outputDir / "sweep.csv").string());
    }
    {
      ProgressLine progress(options_.progress, pending.size());
      loop(pending, signals, progress);
    }
    std::fclose(tableFile_);
    tableFile_ = nullptr;

    outcome_.wallTime = monotonicSeconds() - start;
    outcome_.notRun = outcome_.selected - records_.size();
    for (const auto& [id, r] : records_) {
      outcome_.records.push_back(r);
      switch (r.status) {
        case CaseStatus::Ok: ++outcome_.ok; break;
        case CaseStatus::Error: ++outcome_.error; break;
        case CaseStatus::Timeout: ++outcome_.timeout; break;
        case CaseStatus::Crashed: ++outcome_.crashed; break;
      }
    }
    writeTable();
    writeSummary();
    if (plotPreparation) plotPreparation->wait();
    if (options_.plot) plotSweepFolder(options_.outputDir);
    return outcome_;
  }

 private:
  fs::path caseDir(std::size_t id) const { return cases_->path() / std::to_string(id); }

  // The record in a case's folder; none where a link stands instead of the folder.
  std::optional<CaseRecord> readCaseRecord(std::size_t id) const {
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(caseDir(id), ec))) return std::nullopt;
    return readRecord(caseDir(id) / "result.json");
  }

  // SIGINT or SIGTERM, taken by the sweep or asked for by its caller; 0 while none is.
  int stopRequest(const SignalPipe& signals) const {
    if (const int signal = signals.stopSignal()) return signal;
    return options_.interruption != nullptr ? options_.interruption->load() : 0;
  }

  void loop(const std::vector<std::size_t>& cases, const SignalPipe& signals, ProgressLine& progress) {
    std::deque<std::size_t> pending(cases.begin(), cases.end());
    std::vector<pollfd> fds;
    const auto report = [&] {
      if (options_.onProgress) options_.onProgress(doneThisRun_, cases.size());
    };
    while ((!pending.empty() && stopRequest(signals) == 0) || workers_.running() > 0) {
      while (stopRequest(signals) == 0 && !pending.empty() && workers_.canTake()) {
        start(pending.front());
        pending.pop_front();
      }
      fds.assign(1, pollfd{signals.fd(), POLLIN, 0});
      workers_.addPollFds(fds);
      poll(fds.data(), fds.size(),
           static_cast<int>(std::ceil(workers_.untilNextLimit(refreshSeconds) * 1000.0)));
      signals.drain();
      const bool stopping = stopRequest(signals) != 0;
      if (stopping) workers_.killAll();
      for (const EndedCase& w : workers_.reap()) {
        // A case held by a worker that died before taking it up runs in another.
        if (w.notStarted) pending.push_front(w.id);
        else finish(w, stopping);
      }
      workers_.enforceLimits();
      progress.draw(doneThisRun_, failedThisRun_, false);
      report();
    }
    outcome_.signal = stopRequest(signals);
    outcome_.interrupted = outcome_.signal != 0;
    progress.draw(doneThisRun_, failedThisRun_, true);
    report();
  }

  double currentLimit() const {
    if (plan_.timeout) return *plan_.timeout;
    if (okWallTimes_.empty()) return firstCaseTimeout;
    return std::max(minimumTimeout, timeoutFactor * median(okWallTimes_));
  }

  void start(std::size_t id) {
    // What an earlier run left in the case's folder goes, without following a link out of it.
    const std::string name = std::to_string(id);
    cases_->remove(name);
    const fs::path dir = output::Folder(*cases_, name).path();
    writeCaseInput(dir / "case.json", caseInput(plan_, plan_.cases[id]));
    workers_.start(id, dir, dir / "log.txt", currentLimit());
  }

  void finish(const EndedCase& w, bool stopping) {
    const Case& c = plan_.cases[w.id];
    const fs::path dir = caseDir(w.id);
    // The case's own record, written whole (through a rename) once its run has ended: the case
    // finished, even if its process was stopped on its way out.
    const auto written = readCaseRecord(w.id);
    const bool finished = written && written->hash == c.hash && written->id == w.id;
    if (stopping && !w.timedOut && !finished) {
      return;  // stopped by the user: runs again next time
    }
    CaseRecord record = finished ? *written : recordOfLostCase(w, dir / "log.txt");
    record.hash = c.hash;
    record.wallTime = w.wallTime;
    writeRecord(dir / "result.json", record);
    removeIfEmpty(dir / "log.txt");
    if (record.status == CaseStatus::Ok) okWallTimes_.push_back(w.wallTime);
    else ++failedThisRun_;
    records_[w.id] = record;
    ++doneThisRun_;
    std::fputs((csvLine(tableRow(plan_, record)) + "\n").c_str(), tableFile_);
    std::fflush(tableFile_);
  }

  void writeTable() {
    SweepTable table;
    table.header = tableHeader(plan_);
    for (const auto& [id, r] : records_) table.rows.push_back(tableRow(plan_, r));
    writeSweepTable(options_.outputDir / "sweep.csv", table);
  }

  void writeSummary() {
    json j;
    j["plan"] = planJson(plan_);
    j["shard"] = {{"index", options_.shard.index}, {"count", options_.shard.count}};
    j["selected"] = outcome_.selected;
    j["finished"] = records_.size();
    j["resumed"] = outcome_.resumed;
    j["rerun"] = outcome_.rerun;
    j["ok"] = outcome_.ok;
    j["error"] = outcome_.error;
    j["timeout"] = outcome_.timeout;
    j["crashed"] = outcome_.crashed;
    j["not_run"] = outcome_.notRun;
    j["interrupted"] = outcome_.interrupted;
    j["jobs"] = options_.jobs;
    j["wall_time"] = outcome_.wallTime;
    j["cases_per_second"] =
        outcome_.wallTime > 0 ? static_cast<double>(doneThisRun_) / outcome_.wallTime : 0.0;
    writeJsonFile(options_.outputDir / "sweep.json", j);
  }

  const Plan& plan_;
  const SweepOptions& options_;
  WorkerPool workers_;
  std::optional<output::Folder> cases_;  // outputDir/cases, never a link
  SweepOutcome outcome_;
  std::map<std::size_t, CaseRecord> records_;
  std::vector<double> okWallTimes_;
  std::FILE* tableFile_ = nullptr;
  std::size_t doneThisRun_ = 0, failedThisRun_ = 0;
};

}  // namespace

Shard parseShard(const std::string& text) {
  const auto slash = text.find('/');
  Shard s;
  const auto number = [&](std::string_view part, std::size_t& value) {
    const auto r = std::from_chars(part.data(), part.data() + part.size(), value);
    return !part.empty() && r.ec == std::errc() && r.ptr == part.data() + part.size();
  };
  const std::string_view all(text);
  if (slash == std::string::npos || !number(all.substr(0, slash), s.index) ||
      !number(all.substr(slash + 1), s.count) || s.count == 0 || s.index >= s.count) {
    throw std::invalid_argument("shard '" + text + "': expected K/N with 0 <= K < N");
  }
  return s;
}

std::optional<Shard> shardFromEnvironment() {
  const char* id = std::getenv("SLURM_ARRAY_TASK_ID");
  const char* count = std::getenv("SLURM_ARRAY_TASK_COUNT");
  if (id == nullptr || count == nullptr) return std::nullopt;
  const char* min = std::getenv("SLURM_ARRAY_TASK_MIN");
  const auto value = [](const char* name, const char* text) {
    std::size_t v = 0;
    const std::string_view s(text);
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size()) {
      throw std::invalid_argument(std::string(name) + "='" + text + "' is not a whole number");
    }
    return v;
  };
  const std::size_t task = value("SLURM_ARRAY_TASK_ID", id);
  const std::size_t first = min != nullptr ? value("SLURM_ARRAY_TASK_MIN", min) : 0;
  const std::size_t n = value("SLURM_ARRAY_TASK_COUNT", count);
  if (task < first || n == 0 || task - first >= n) {
    throw std::invalid_argument("SLURM_ARRAY_TASK_ID=" + std::string(id) + " of SLURM_ARRAY_TASK_COUNT=" +
                                count + " makes no shard");
  }
  return Shard{task - first, n};
}

SweepOutcome runSweep(const Plan& plan, const SweepOptions& options) {
  SweepRun run(plan, options);
  return run.run();
}

}  // namespace travon::studies
