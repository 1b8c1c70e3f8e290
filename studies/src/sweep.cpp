// The sweep: cases run in worker processes, their records kept on disk, the result files.
#include "travon/sweep.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <fstream>
#include <map>
#include <stdexcept>

#include "table.h"
#include "travon/output.h"
#include "travon/report.h"
#include "travon/scenario_run.h"
#include "travon/sweep_metrics.h"

namespace travon::studies {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr double minimumTimeout = 5.0;   // s
constexpr double timeoutFactor = 10.0;   // x the median wall time of the finished cases
constexpr double firstCaseTimeout = 300.0;  // s, while no case has finished
constexpr int refreshMillis = 100;       // progress bar

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Signals reach the loop through a pipe, so that it can wait for a child, a Ctrl-C or a
// deadline in one poll.
int wakePipe[2] = {-1, -1};
volatile std::sig_atomic_t stopRequested = 0;

void onSignal(int signal) {
  if (signal == SIGINT || signal == SIGTERM) stopRequested = 1;
  const int saved = errno;
  const char byte = 0;
  [[maybe_unused]] const auto written = write(wakePipe[1], &byte, 1);
  errno = saved;
}

// Installs the handlers for as long as the sweep runs and puts the old ones back.
class SignalScope {
 public:
  SignalScope() {
    if (pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
      throw std::runtime_error(std::string("cannot create a pipe: ") + std::strerror(errno));
    }
    stopRequested = 0;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGCHLD, &action, &oldChild_);
    sigaction(SIGINT, &action, &oldInt_);
    sigaction(SIGTERM, &action, &oldTerm_);
  }
  ~SignalScope() {
    sigaction(SIGCHLD, &oldChild_, nullptr);
    sigaction(SIGINT, &oldInt_, nullptr);
    sigaction(SIGTERM, &oldTerm_, nullptr);
    close(wakePipe[0]);
    close(wakePipe[1]);
    wakePipe[0] = wakePipe[1] = -1;
  }
  SignalScope(const SignalScope&) = delete;
  SignalScope& operator=(const SignalScope&) = delete;

 private:
  struct sigaction oldChild_ {}, oldInt_ {}, oldTerm_ {};
};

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

json metricsJson(const MetricSet& m) {
  return {{"window", m.window}, {"mean", m.mean}, {"max", m.max},
          {"min", m.min},       {"final", m.final}, {"efficiency", m.efficiency}};
}

MetricSet metricsFromJson(const json& j) {
  MetricSet m;
  m.window = j.at("window").get<double>();
  m.mean = j.at("mean").get<std::vector<std::string>>();
  m.max = j.at("max").get<std::vector<std::string>>();
  m.min = j.at("min").get<std::vector<std::string>>();
  m.final = j.at("final").get<std::vector<std::string>>();
  m.efficiency = j.at("efficiency").get<bool>();
  return m;
}

json numberJson(double v) { return std::isfinite(v) ? json(v) : json(); }
double numberFromJson(const json& j) {
  return j.is_number() ? j.get<double>() : std::nan("");
}

json recordJson(const CaseRecord& r) {
  json metrics = json::array();
  for (double v : r.metrics) metrics.push_back(numberJson(v));
  return {{"case", r.id},          {"hash", r.hash},
          {"status", r.status},    {"error", r.error},
          {"end_time", numberJson(r.endTime)}, {"wall_time", numberJson(r.wallTime)},
          {"steps", r.steps},      {"metrics", metrics}};
}

std::optional<CaseRecord> readRecord(const fs::path& file) {
  std::error_code ec;
  if (!fs::exists(file, ec)) return std::nullopt;
  try {
    const json j = readJsonFile(file);
    CaseRecord r;
    r.id = j.at("case").get<std::size_t>();
    r.hash = j.at("hash").get<std::string>();
    r.status = j.at("status").get<std::string>();
    r.error = j.at("error").get<std::string>();
    r.endTime = numberFromJson(j.at("end_time"));
    r.wallTime = numberFromJson(j.at("wall_time"));
    r.steps = j.at("steps").get<long>();
    for (const auto& v : j.at("metrics")) r.metrics.push_back(numberFromJson(v));
    return r;
  } catch (const std::exception&) {
    return std::nullopt;  // a record cut short is no record: the case runs again
  }
}

// A small reader of signals.csv as the run wrote it: names from the header, one column each.
struct Columns {
  std::vector<scenario::Channel> channels;
  std::vector<std::vector<double>> values;
};

Columns readSignals(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + file.string());
  Columns c;
  std::string line;
  std::getline(in, line);
  for (const auto& cell : csvFields(line)) {
    const auto open = cell.find(" [");
    c.channels.push_back({cell.substr(0, open), open == std::string::npos
                                                   ? std::string()
                                                   : cell.substr(open + 2, cell.size() - open - 3)});
  }
  c.values.resize(c.channels.size());
  while (std::getline(in, line)) {
    const char* p = line.data();
    const char* end = p + line.size();
    for (std::size_t k = 0; k < c.channels.size(); ++k) {
      double v = std::nan("");
      const auto r = std::from_chars(p, end, v);
      if (r.ec != std::errc()) throw std::runtime_error(file.string() + ": a cell is not a number");
      c.values[k].push_back(v);
      p = r.ptr < end ? r.ptr + 1 : end;
    }
  }
  return c;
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

std::string duration(double seconds) {
  char text[32];
  if (!std::isfinite(seconds)) return "?";
  if (seconds < 60) std::snprintf(text, sizeof text, "%.0f s", seconds);
  else if (seconds < 3600) std::snprintf(text, sizeof text, "%.0f min %02.0f s", std::floor(seconds / 60), std::fmod(seconds, 60));
  else std::snprintf(text, sizeof text, "%.0f h %02.0f min", std::floor(seconds / 3600), std::fmod(seconds / 60, 60));
  return text;
}

struct Running {
  std::size_t id;
  pid_t pid;
  double started;
  double limit;
  bool timedOut = false;
};

class SweepRun {
 public:
  SweepRun(const Plan& plan, const SweepOptions& options) : plan_(plan), options_(options) {}

  SweepOutcome run() {
    const double start = now();
    fs::create_directories(options_.outputDir / "cases");
    std::optional<output::FolderLock> lock;
    lockFolder(lock, options_.outputDir);
    std::vector<std::size_t> pending;
    for (const Case& c : plan_.cases) {
      if (c.id % options_.shard.count != options_.shard.index) continue;
      ++outcome_.selected;
      const auto record = readRecord(caseDir(c.id) / "result.json");
      if (record && record->hash == c.hash && record->id == c.id) {
        records_[c.id] = *record;
        ++outcome_.resumed;
        if (record->status == "ok") okWallTimes_.push_back(record->wallTime);
      } else {
        pending.push_back(c.id);
      }
    }
    writeTable();
    // The plot driver is made ready while the cases run.
    std::optional<report::PlotPreparation> plotPreparation;
    if (options_.plot && !pending.empty()) plotPreparation.emplace();
    tableFile_ = std::fopen((options_.outputDir / "sweep.csv").c_str(), "ae");  // not inherited
    if (tableFile_ == nullptr) {
      throw std::runtime_error("cannot write " + (options_.outputDir / "sweep.csv").string());
    }

    {
      SignalScope signals;
      loop(pending);
    }
    std::fclose(tableFile_);
    tableFile_ = nullptr;
    if (progressShown_) std::fputc('\n', stderr);

    outcome_.wallTime = now() - start;
    outcome_.notRun = outcome_.selected - records_.size();
    for (const auto& [id, r] : records_) {
      outcome_.records.push_back(r);
      if (r.status == "ok") ++outcome_.ok;
      else if (r.status == "error") ++outcome_.error;
      else if (r.status == "timeout") ++outcome_.timeout;
      else ++outcome_.crashed;
    }
    writeTable();
    writeSummary();
    if (plotPreparation) plotPreparation->wait();
    if (options_.plot) plotSweepFolder(options_.outputDir);
    return outcome_;
  }

 private:
  fs::path caseDir(std::size_t id) const { return options_.outputDir / "cases" / std::to_string(id); }

  void loop(const std::vector<std::size_t>& pending) {
    std::size_t next = 0;
    sessionStart_ = now();
    total_ = pending.size();
    while ((next < pending.size() && !stopRequested) || !running_.empty()) {
      while (!stopRequested && next < pending.size() &&
             running_.size() < static_cast<std::size_t>(std::max(1, options_.jobs))) {
        start(pending[next++]);
      }
      double wait = refreshMillis / 1000.0;
      const double t = now();
      for (const auto& r : running_) wait = std::min(wait, std::max(0.0, r.started + r.limit - t));
      pollfd fd{wakePipe[0], POLLIN, 0};
      poll(&fd, 1, static_cast<int>(std::ceil(wait * 1000.0)));
      char drain[64];
      while (read(wakePipe[0], drain, sizeof drain) > 0) {
      }
      if (stopRequested) {
        for (const auto& r : running_) kill(-r.pid, SIGKILL);
      }
      reap();
      enforceTimeouts();
      drawProgress(false);
    }
    interrupted_ = stopRequested != 0;
    outcome_.interrupted = interrupted_;
    drawProgress(true);
  }

  double currentLimit() const {
    if (plan_.timeout) return *plan_.timeout;
    if (okWallTimes_.empty()) return firstCaseTimeout;
    return std::max(minimumTimeout, timeoutFactor * median(okWallTimes_));
  }

  void start(std::size_t id) {
    const Case& c = plan_.cases[id];
    const fs::path dir = caseDir(id);
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir);
    json caseFile;
    caseFile["case"] = id;
    caseFile["hash"] = c.hash;
    caseFile["base_text"] = plan_.baseText;
    caseFile["base_source"] = plan_.baseSource;
    caseFile["base_dir"] = plan_.baseDir.string();
    caseFile["overrides"] = json::array();
    for (const auto& o : caseOverrides(plan_, c)) caseFile["overrides"].push_back({o.key, o.value});
    caseFile["metrics"] = metricsJson(plan_.metrics);
    caseFile["keep"] = plan_.keep == Keep::All ? "all" : plan_.keep == Keep::Failed ? "failed" : "summary";
    writeJsonFile(dir / "case.json", caseFile);

    const std::string exe = options_.executable.string();
    const std::string dirText = dir.string();
    const std::string log = (dir / "log.txt").string();
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error(std::string("cannot start a case: ") + std::strerror(errno));
    if (pid == 0) {
      // Its own process group, so that a Ctrl-C at the terminal reaches only the sweep, which
      // then stops the cases; killed with the sweep should the sweep die.
      setpgid(0, 0);
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(127);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      const int in = open("/dev/null", O_RDONLY);
      const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in >= 0) dup2(in, STDIN_FILENO);
      if (out >= 0) dup2(out, STDOUT_FILENO), dup2(out, STDERR_FILENO);
      const char* argv[] = {exe.c_str(), "sweep-case", dirText.c_str(), nullptr};
      execv(exe.c_str(), const_cast<char* const*>(argv));
      std::fprintf(stderr, "cannot run %s: %s\n", exe.c_str(), std::strerror(errno));
      _exit(127);
    }
    setpgid(pid, pid);
    running_.push_back({id, pid, now(), currentLimit()});
  }

  void reap() {
    for (auto it = running_.begin(); it != running_.end();) {
      int status = 0;
      const pid_t done = waitpid(it->pid, &status, WNOHANG);
      if (done != it->pid) {
        ++it;
        continue;
      }
      finish(*it, status);
      it = running_.erase(it);
    }
  }

  void enforceTimeouts() {
    const double t = now();
    for (auto& r : running_) {
      if (!r.timedOut && t - r.started > r.limit) {
        r.timedOut = true;
        kill(-r.pid, SIGKILL);
      }
    }
  }

  void finish(const Running& r, int status) {
    const Case& c = plan_.cases[r.id];
    const fs::path dir = caseDir(r.id);
    const double wall = now() - r.started;
    // The case's own record, written whole (through a rename) once its run has ended: the case
    // finished, even if its process was stopped on its way out.
    const auto written = readRecord(dir / "result.json");
    const bool finished = written && written->hash == c.hash && written->id == r.id;
    if (stopRequested && !r.timedOut && !finished) {
      return;  // stopped by the user: runs again next time
    }
    CaseRecord record;
    record.id = r.id;
    record.hash = c.hash;
    record.endTime = std::nan("");
    record.wallTime = wall;
    if (finished) {
      record = *written;
      record.wallTime = wall;
    } else if (r.timedOut) {
      record.status = "timeout";
      char text[96];
      std::snprintf(text, sizeof text, "no result after %.3g s: the case was stopped", r.limit);
      record.error = text;
    } else {
      record.status = "crashed";
      const std::string tail = lastLine(dir / "log.txt");
      if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        record.error = "killed by signal " + std::to_string(sig) + " (" + strsignal(sig) + ")";
        if (sig == SIGKILL) record.error += ", perhaps for want of memory";
      } else {
        record.error = "ended with exit code " + std::to_string(WEXITSTATUS(status)) +
                       " and no result";
      }
      if (!tail.empty()) record.error += ": " + tail;
    }
    writeJsonFile(dir / "result.json", recordJson(record));
    removeIfEmpty(dir / "log.txt");
    if (record.status == "ok") okWallTimes_.push_back(wall);
    else ++failedThisRun_;
    records_[r.id] = record;
    ++doneThisRun_;
    std::fputs((csvLine(tableRow(plan_, record)) + "\n").c_str(), tableFile_);
    std::fflush(tableFile_);
  }

  void drawProgress(bool last) {
    if (!options_.progress || total_ == 0) return;
    const double t = now();
    if (!last && t - lastDraw_ < refreshMillis / 1000.0) return;
    lastDraw_ = t;
    const double elapsed = t - sessionStart_;
    const double rate = elapsed > 0 ? static_cast<double>(doneThisRun_) / elapsed : 0.0;
    const double left = rate > 0 ? static_cast<double>(total_ - doneThisRun_) / rate : NAN;
    constexpr int width = 30;
    const int filled = static_cast<int>(width * static_cast<double>(doneThisRun_) / static_cast<double>(total_));
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(width, ' ');
    std::fprintf(stderr, "\r[%s] %zu/%zu cases, %zu failed, %.1f cases/s, %s left   ", bar.c_str(),
                 doneThisRun_, total_, failedThisRun_, rate, duration(left).c_str());
    std::fflush(stderr);
    progressShown_ = true;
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
  SweepOutcome outcome_;
  std::map<std::size_t, CaseRecord> records_;
  std::vector<Running> running_;
  std::vector<double> okWallTimes_;
  std::FILE* tableFile_ = nullptr;
  std::size_t total_ = 0, doneThisRun_ = 0, failedThisRun_ = 0;
  double sessionStart_ = 0, lastDraw_ = 0;
  bool progressShown_ = false;
  bool interrupted_ = false;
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

int runCaseProcess(const fs::path& dir) {
  const json caseFile = readJsonFile(dir / "case.json");
  CaseRecord record;
  record.id = caseFile.at("case").get<std::size_t>();
  record.hash = caseFile.at("hash").get<std::string>();
  record.endTime = std::nan("");
  const MetricSet metrics = metricsFromJson(caseFile.at("metrics"));
  const std::string keep = caseFile.at("keep").get<std::string>();
  std::vector<scenario::Override> overrides;
  for (const auto& o : caseFile.at("overrides")) {
    overrides.push_back({o.at(0).get<std::string>(), o.at(1).get<std::string>()});
  }
  const double start = now();
  try {
    const scenario::Scenario s = scenario::parseScenario(
        caseFile.at("base_text").get<std::string>(), caseFile.at("base_source").get<std::string>(),
        caseFile.at("base_dir").get<std::string>(), overrides);
    scenario::Summary summary;
    std::vector<scenario::Channel> columns;
    std::vector<std::vector<double>> values;
    if (keep == "summary") {
      scenario::ColumnRun run = scenario::runScenarioInMemory(s);
      summary = std::move(run.summary);
      columns = std::move(run.columns);
      values = std::move(run.values);
      scenario::writeSummary(dir / "summary.json", summary);
    } else {
      scenario::RunOptions options;
      options.outputDir = dir;
      options.printWarnings = false;
      const scenario::RunResult run = scenario::runScenario(s, options);
      summary = run.summary;
      if (summary.ok) {
        Columns read = readSignals(run.csvFile);
        columns = std::move(read.channels);
        values = std::move(read.values);
      }
      if (summary.ok && keep == "failed") {
        fs::remove(run.csvFile);
      } else {
        // The rest of a full results folder, as travon run writes it; a file that cannot be
        // made is reported in the case's log and changes nothing of its record.
        try {
          report::writeMatFile(run.csvFile.string(), (dir / "signals.mat").string());
          if (s.kind == scenario::ModuleKind::Transmission) {
            report::plotOverview(run.csvFile.string(), (dir / "overview.png").string());
          }
        } catch (const std::exception& e) {
          std::fprintf(stderr, "results of case %zu: %s\n", record.id, e.what());
        }
      }
    }
    record.status = summary.ok ? "ok" : "error";
    record.error = summary.error;
    record.endTime = summary.stats.endTime;
    record.steps = summary.stats.steps;
    if (summary.ok) record.metrics = computeMetrics(metrics, columns, values);
  } catch (const std::exception& e) {
    record.status = "error";
    record.error = e.what();
  }
  record.wallTime = now() - start;
  writeJsonFile(dir / "result.json", recordJson(record));
  return 0;
}

std::string idRanges(const std::vector<std::size_t>& ids) {
  std::string text;
  for (std::size_t i = 0; i < ids.size();) {
    std::size_t j = i;
    while (j + 1 < ids.size() && ids[j + 1] == ids[j] + 1) ++j;
    text += (text.empty() ? "" : ", ") + std::to_string(ids[i]);
    if (j > i) text += "-" + std::to_string(ids[j]);
    i = j + 1;
  }
  return text;
}

MergeOutcome mergeSweeps(const std::vector<fs::path>& dirs, const fs::path& outDir, bool plot) {
  if (dirs.empty()) throw std::runtime_error("nothing to merge: name the shard folders");
  json first;
  SweepTable merged;
  std::map<std::size_t, std::vector<std::string>> rows;
  std::map<std::size_t, fs::path> from;
  double wall = 0.0;
  for (const auto& dir : dirs) {
    if (!fs::exists(dir / "sweep.json")) {
      throw std::runtime_error(dir.string() + " holds no sweep (no sweep.json)");
    }
    const json sweep = readJsonFile(dir / "sweep.json");
    const SweepTable table = readSweepTable(dir / "sweep.csv");
    if (first.is_null()) {
      first = sweep;
      merged.header = table.header;
    } else if (sweep.at("plan").at("hash") != first.at("plan").at("hash") ||
               table.header != merged.header) {
      throw std::runtime_error(dir.string() + " holds a sweep of another plan than " +
                               dirs.front().string() + " (plan hash " +
                               sweep.at("plan").at("hash").get<std::string>() + ", not " +
                               first.at("plan").at("hash").get<std::string>() + ")");
    }
    wall = std::max(wall, sweep.value("wall_time", 0.0));
    for (const auto& row : table.rows) {
      const std::size_t id = std::stoull(row[0]);
      const auto [it, added] = rows.emplace(id, row);
      if (!added && it->second != row) {
        throw std::runtime_error("case " + row[0] + " differs between " + from[id].string() +
                                 " and " + dir.string());
      }
      from.emplace(id, dir);
    }
  }
  MergeOutcome outcome;
  outcome.cases = first.at("plan").at("cases").get<std::size_t>();
  for (std::size_t id = 0; id < outcome.cases; ++id) {
    if (rows.count(id) == 0) outcome.missing.push_back(id);
  }
  for (auto& [id, row] : rows) merged.rows.push_back(row);

  fs::create_directories(outDir);
  writeSweepTable(outDir / "sweep.csv", merged);
  const std::size_t statusColumn = 1 + first.at("plan").at("axes").size();
  std::map<std::string, std::size_t> counts;
  for (const auto& row : merged.rows) ++counts[row[statusColumn]];
  json j;
  j["plan"] = first.at("plan");
  j["merged_from"] = json::array();
  for (const auto& d : dirs) j["merged_from"].push_back(d.string());
  j["finished"] = merged.rows.size();
  for (const char* status : {"ok", "error", "timeout", "crashed"}) j[status] = counts[status];
  j["missing"] = outcome.missing;
  j["wall_time"] = wall;  // of the slowest shard
  j["cases_per_second"] = wall > 0 ? static_cast<double>(merged.rows.size()) / wall : 0.0;
  writeJsonFile(outDir / "sweep.json", j);
  if (plot) plotSweepFolder(outDir);
  return outcome;
}

}  // namespace travon::studies
