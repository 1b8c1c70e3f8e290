// 'travon run' as a process: what it writes where, its overrides, and its exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace travon::scenario {
namespace {

using test_support::ScratchFolder;
using test_support::readText;
using Outcome = test_support::CommandOutcome;

// `travon run ARGUMENTS` in `dir`.
Outcome travon(const ScratchFolder& dir, const std::string& arguments) {
  return test_support::runIn(dir, std::string("'") + TRAVON_APP + "' run " + arguments);
}

const char* pumpScenario = "[model]\nmodule = \"Lundor\"\n[time]\nstop = 5\n";

nlohmann::json summaryOf(const std::filesystem::path& folder) {
  return nlohmann::json::parse(readText(folder / "summary.json"));
}

// Every line of a table ends with a line end and holds as many cells as the header.
void expectCompleteRows(const std::filesystem::path& csv) {
  const std::string text = readText(csv);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  std::istringstream lines(text);
  std::string line;
  std::getline(lines, line);
  const auto cells = std::count(line.begin(), line.end(), ',');
  for (int n = 2; std::getline(lines, line); ++n) {
    ASSERT_EQ(std::count(line.begin(), line.end(), ','), cells) << "line " << n;
  }
}

// 'travon run' started in the background in `dir`, for the cases that need it while it runs.
class BackgroundRun {
 public:
  BackgroundRun(const ScratchFolder& dir, const std::vector<std::string>& arguments) {
    pid_ = fork();
    if (pid_ == 0) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      if (chdir(dir.path().c_str()) != 0) _exit(127);
      std::vector<char*> argv{const_cast<char*>(TRAVON_APP), const_cast<char*>("run")};
      for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(TRAVON_APP, argv.data());
      _exit(127);
    }
  }
  ~BackgroundRun() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;

  pid_t pid() const { return pid_; }
  // The exit code, or 256 + the signal that ended the process (so that exit code 130 and death
  // by SIGINT differ).
  int wait() {
    int raw = 0;
    waitpid(pid_, &raw, 0);
    pid_ = -1;
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 256 + WTERMSIG(raw);
  }

 private:
  pid_t pid_ = -1;
};

// Waits up to a minute for `ready`.
template <typename Ready>
bool eventually(Ready ready) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

TEST(RunCommand, WritesTheResultFilesWithTheOverridesApplied) {
  ScratchFolder dir;
  dir.write("pump.toml", pumpScenario);
  const Outcome r = travon(dir, "pump.toml -o out --stop-time 0.1 --method esdirk --rel-tol 1e-4 "
                            "--quiet --no-plot --mat-version 5");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  for (const char* file : {"signals.csv", "summary.json", "signals.mat"}) {
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "out" / file)) << file;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "out" / "overview.png"));
  const auto summary = nlohmann::json::parse(readText(dir.path() / "out" / "summary.json"));
  EXPECT_EQ(summary["status"], "ok");
  EXPECT_DOUBLE_EQ(summary["stop_time"].get<double>(), 0.1);
  EXPECT_EQ(summary["method"], "esdirk");
  EXPECT_DOUBLE_EQ(summary["rel_tol"].get<double>(), 1e-4);
  EXPECT_EQ(summary["abs_tol"], "auto");
}

TEST(RunCommand, WritesIntoResultsNamedAfterTheScenarioByDefault) {
  ScratchFolder dir;
  dir.write("pump.toml", pumpScenario);
  const Outcome r = travon(dir, "pump.toml --stop-time 0.02 --no-plot");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "results" / "pump" / "summary.json"));
  EXPECT_NE(r.out.find("results/pump"), std::string::npos) << r.out;
}

TEST(RunCommand, BadInputAndFailedRunsExitNonZeroWithAMessage) {
  ScratchFolder dir;
  dir.write("pump.toml", pumpScenario);
  dir.write("bad.toml", "[time]\nstop = -2\n");
  dir.write("fails.toml",
            "[model]\nmodule = \"Kesmar\"\n[time]\nstop = 1\n"
            "[inputs]\nbt = { table = [[0, 10], [0.5, -10]] }\n");
  // Exit status 2: the command line could not be parsed; 1: the run or its input failed.
  struct Case {
    std::string arguments;
    std::string message;
    int status;
  };
  const Case cases[] = {
      {"bad.toml -o bad", "bad.toml:2: [time] stop: must be greater than 0", 1},
      {"pump.toml -o m --method euler", "unknown solver method \"euler\"", 1},
      {"pump.toml -o r --rel-tol 2", "override solver.rel_tol: [solver] rel_tol: must be less than 1, found 2", 1},
      {"pump.toml -o s --stop-time 0", "override time.stop: [time] stop: must be greater than 0, found 0", 1},
      {"pump.toml -o h --stop-time 0x10", "--stop-time: '0x10' is not a finite decimal number", 2},
      {"pump.toml -o i --rel-tol nan", "--rel-tol: 'nan' is not a finite decimal number", 2},
      {"pump.toml --no-such-option", "--no-such-option", 2},
      {"missing.toml", "missing.toml", 2},
      {"fails.toml -o fails --no-plot -q", "fails failed at t = ", 1},
  };
  for (const auto& c : cases) {
    const Outcome r = travon(dir, c.arguments);
    EXPECT_EQ(r.status, c.status) << c.arguments;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.arguments << ": " << r.err;
  }
  const auto summary = nlohmann::json::parse(readText(dir.path() / "fails" / "summary.json"));
  EXPECT_EQ(summary["status"], "error");
}

TEST(RunCommand, RunsThatCouldNeverEndOrGoNonFiniteStopNamingTheSetting) {
  ScratchFolder dir;
  struct Case {
    const char* scenario;
    const char* message;
  };
  const Case cases[] = {
      {"[solver]\nmax_step = 1e-300\n",
       "the largest step (max_step) of 1e-300 s is shorter than double precision resolves"},
      {"[time]\noutput_interval = 1e-300\n", "the output interval (output_interval) of 1e-300 s"},
      {"[model]\nmodule = \"Lundor\"\nparameters = [1e-300, 0]\n",
       "the block's sample time of 1e-300 s"},
      {"[solver]\nmax_step = 1e-10\n[time]\nstop = 1\n", "Raise the largest step (max_step = 1e-10 s)."},
      {"[inputs]\nmotor_speed = 1e300\n", "Output 1 (motor_torque) is not finite (nan) at t = "},
  };
  for (const Case& c : cases) {
    dir.write("case.toml", c.scenario);
    const Outcome r = travon(dir, "case.toml -o out --no-plot -q");
    EXPECT_EQ(r.status, 1) << c.scenario;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.scenario << r.err;
    const auto summary = nlohmann::json::parse(readText(dir.path() / "out" / "summary.json"));
    EXPECT_EQ(summary["status"], "error") << c.scenario;
  }
}

// Ctrl-C or SIGTERM end a run at its next major step with every file of what it simulated, and
// a second run into the same folder meanwhile is turned away without touching it. Signals that
// come as a burst (as `timeout` sends one to the process and another to its group) are one
// request to stop.
TEST(RunCommand, ASignalEndsTheRunWithItsReportAndTheFolderStaysLockedUntilThen) {
  struct Case {
    // Sent 50 ms apart, so that each reaches the handler on its own: two signals pending at once
    // (a loaded machine that does not schedule the run in between) are delivered lowest number
    // first, SIGINT before SIGTERM, whatever order they were sent in.
    std::vector<int> signals;
    int exitCode;
  };
  const Case cases[] = {{{SIGINT}, 130},
                        {{SIGTERM}, 143},
                        {{SIGINT, SIGINT}, 130},
                        {{SIGTERM, SIGINT, SIGINT}, 143}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.signals));
    ScratchFolder dir;
    const auto out = dir.path() / "results" / "default";
    BackgroundRun first(dir, {"--quiet", "--stop-time", "100000"});
    ASSERT_TRUE(eventually([&] {
      std::error_code e;
      return std::filesystem::file_size(out / "signals.csv", e) > 100000 && !e;
    }));

    const Outcome second = travon(dir, "--quiet --stop-time 10");
    EXPECT_EQ(second.status, 1);
    EXPECT_NE(second.err.find("results/default' is in use by another run (process " +
                              std::to_string(first.pid()) + ")"),
              std::string::npos)
        << second.err;

    for (const int signal : c.signals) {
      kill(first.pid(), signal);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(first.wait(), c.exitCode);
    const auto summary = summaryOf(out);
    EXPECT_EQ(summary["status"], "interrupted");
    EXPECT_NE(summary["error"].get<std::string>().find("interrupted by SIG"), std::string::npos);
    EXPECT_LT(summary["end_time"].get<double>(), 100000.0);
    expectCompleteRows(out / "signals.csv");
    EXPECT_GT(std::filesystem::file_size(out / "signals.mat"), 0u);
    EXPECT_GT(std::filesystem::file_size(out / "overview.png"), 0u);
    EXPECT_GT(std::filesystem::file_size(out / "report.html"), 0u);
    for (const auto& entry : std::filesystem::directory_iterator(out)) {
      EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
    }
  }
}

// The usual scripted stop: `timeout -s INT` delivers SIGINT twice within microseconds.
TEST(RunCommand, TimeoutWithSigintKeepsTheReport) {
  ScratchFolder dir;
  const std::string command = "cd '" + dir.path().string() + "' && timeout -s INT 1 '" +
                              TRAVON_APP + "' run --quiet --stop-time 100000 -o out 2>/dev/null";
  const int raw = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 124);  // timeout's own code for a command it stopped
  EXPECT_EQ(summaryOf(dir.path() / "out")["status"], "interrupted");
  for (const char* file : {"signals.mat", "overview.png", "report.html"}) {
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "out" / file)) << file;
  }
}

// A signal that comes later than the burst, while the run still winds down, ends it at once. The
// run is held stopped (SIGSTOP) once the first signal has ended its simulation (its summary says
// so before the report is written), so that it is still writing its report when the second one
// reaches it.
TEST(RunCommand, ALaterSecondSignalEndsTheRunAtOnce) {
  ScratchFolder dir;
  const auto out = dir.path() / "out";
  BackgroundRun run(dir, {"--quiet", "--stop-time", "100000", "-o", "out"});
  ASSERT_TRUE(eventually([&] {
    std::error_code e;
    return std::filesystem::file_size(out / "signals.csv", e) > 4000000 && !e;
  }));
  kill(run.pid(), SIGINT);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (readText(out / "summary.json").find("\"interrupted\"") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  kill(run.pid(), SIGSTOP);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  kill(run.pid(), SIGINT);
  kill(run.pid(), SIGCONT);
  EXPECT_EQ(run.wait(), 256 + SIGINT) << "ended on its own, not by the second signal";
  EXPECT_EQ(summaryOf(out)["status"], "interrupted");
}

// With the file size limit below what the run writes (and SIGXFSZ ignored, so that writes fail
// as on a full disk), the run stops at once with complete rows, says why, and does not crash.
TEST(RunCommand, AFailedWriteStopsTheRunAndIsReported) {
  ScratchFolder dir;
  const auto out = dir.path() / "out";
  const std::string command = "cd '" + dir.path().string() +
                              "' && ulimit -f 200 && trap '' XFSZ && '" + TRAVON_APP +
                              "' run --quiet --stop-time 50 -o out 2>stderr";
  const int raw = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(raw)) << "ended by signal " << WTERMSIG(raw);
  EXPECT_EQ(WEXITSTATUS(raw), 1);
  const auto summary = summaryOf(out);
  EXPECT_EQ(summary["status"], "error");
  const std::string error = summary["error"];
  EXPECT_NE(error.find("could not write all rows to out/signals.csv: File too large"),
            std::string::npos)
      << error;
  EXPECT_NE(error.find("signals.mat"), std::string::npos) << error;
  EXPECT_LT(summary["end_time"].get<double>(), 10.0) << "the run went on without its rows";
  expectCompleteRows(out / "signals.csv");
  EXPECT_FALSE(std::filesystem::exists(out / "signals.mat"));
}

// A really full disk, where the system allows an unprivileged mount of a small memory file system:
// no fault on the MAT library's scratch space, no crash of the HDF5 library after a failed write,
// and a summary that says what failed.
TEST(RunCommand, AFullDiskIsAnErrorNotACrash) {
  if (std::system("unshare -rm true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no unprivileged mount namespace here";
  }
  ScratchFolder dir;
  std::filesystem::create_directories(dir.path() / "disk");
  for (const char* size : {"300k", "1000k", "1500k"}) {
    SCOPED_TRACE(size);
    const std::string disk = (dir.path() / "disk").string();
    const std::string command = "unshare -rm sh -c \"mount -t tmpfs -o size=" + std::string(size) +
                                " tmpfs '" + disk + "' && '" + TRAVON_APP +
                                "' run --quiet --stop-time 5 -o '" + disk +
                                "/out' 2>/dev/null; echo \\$? >'" + disk + "/../status'; cp '" +
                                disk + "/out/summary.json' '" + disk + "/../summary.json'\"";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(readText(dir.path() / "status"), "1\n");
    const auto summary = nlohmann::json::parse(readText(dir.path() / "summary.json"));
    EXPECT_EQ(summary["status"], "error");
    EXPECT_NE(summary["error"].get<std::string>().find("No space left on device"), std::string::npos)
        << summary["error"];
  }
}

// A run writes into its own folder under results/, whatever the scenario's file is called, and
// removes only report files that an earlier run wrote.
// A run starts without the report files' libraries (matio and HDF5, PLplot, libpng and what they
// pull in): it loads them while it simulates, with the other commands, from libtravon_commands.so
// in ../lib/travon beside the executable. Without that library a run still keeps its table and its
// summary, and the run and the other commands say what is missing.
TEST(RunCommand, StartsWithoutTheReportLibrariesAndLoadsThemForTheReport) {
  std::string needed;
  if (FILE* ldd = popen(("ldd '" + std::string(TRAVON_APP) + "'").c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, ldd)) > 0;) needed.append(buffer, n);
    pclose(ldd);
  }
  ASSERT_NE(needed.find("libc.so"), std::string::npos) << needed;
  for (const char* library : {"libmatio", "libhdf5", "libplplot", "libpng", "libz.so"}) {
    EXPECT_EQ(needed.find(library), std::string::npos) << library << " is loaded at start";
  }

  ScratchFolder dir;
  std::filesystem::create_directories(dir.path() / "bin");
  std::filesystem::copy_file(TRAVON_APP, dir.path() / "bin" / "travon");
  const auto alone = [&](const std::string& arguments) {
    return test_support::runIn(dir, "bin/travon " + arguments);
  };
  const Outcome run = alone("run -q --no-plot --stop-time 0.5 -o out");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("libtravon_commands.so"), std::string::npos) << run.err;
  const nlohmann::json summary = summaryOf(dir.path() / "out");
  EXPECT_EQ(summary["status"], "error");
  EXPECT_NE(summary["error"].get<std::string>().find("libtravon_commands.so"), std::string::npos);
  EXPECT_DOUBLE_EQ(summary["end_time"].get<double>(), 0.5);
  expectCompleteRows(dir.path() / "out" / "signals.csv");
  const Outcome plot = alone("plot out");
  EXPECT_EQ(plot.status, 1);
  EXPECT_NE(plot.err.find("libtravon_commands.so"), std::string::npos) << plot.err;
}

TEST(RunCommand, KeepsToItsOwnFolderAndItsOwnFiles) {
  ScratchFolder dir;
  dir.write("...toml", pumpScenario);
  dir.write("overview.png", "the user's picture");
  dir.write("summary.json", "{\"status\": \"ok\"}");
  Outcome r = travon(dir, "...toml --stop-time 0.02 --quiet");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readText(dir.path() / "overview.png"), "the user's picture");
  EXPECT_EQ(readText(dir.path() / "summary.json"), "{\"status\": \"ok\"}");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "signals.csv"));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "results" / "unnamed" / "signals.csv"));

  std::filesystem::create_directories(dir.path() / "mine");
  dir.write("mine/overview.png", "the user's picture");
  r = travon(dir, "...toml -o mine --stop-time 0.02 --quiet --no-plot");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readText(dir.path() / "mine" / "overview.png"), "the user's picture");
  r = travon(dir, "...toml -o mine --stop-time 0.02 --quiet --no-plot");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "mine" / "overview.png"))
      << "the earlier run's report file was kept";
}

// The files of a results folder are its own: a link planted under a name the run writes is
// replaced by a file of the run's, and what it points to outside the folder stays as it was.
TEST(RunCommand, ReplacesALinkUnderTheNameOfAFileItWrites) {
  ScratchFolder dir;
  dir.write("pump.toml", pumpScenario);
  std::filesystem::create_directories(dir.path() / "linked");
  const char* names[] = {"signals.csv", "summary.json", "report.html"};
  for (const char* name : names) {
    dir.write(std::string("kept-") + name, "kept");
    std::filesystem::create_symlink(std::string("../kept-") + name, dir.path() / "linked" / name);
  }
  for (int run = 0; run < 2; ++run) {
    const Outcome r = travon(dir, "pump.toml -o linked --stop-time 0.02 --quiet --no-plot");
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* name : names) {
      const auto file = dir.path() / "linked" / name;
      EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(file)))
          << name << ", run " << run;
      EXPECT_EQ(readText(dir.path() / (std::string("kept-") + name)), "kept")
          << name << ", run " << run;
    }
    expectCompleteRows(dir.path() / "linked" / "signals.csv");
  }
}

// Failures after the run has begun end with a final status in summary.json, whatever the text
// they carry.
TEST(RunCommand, EveryFailureEndsWithAFinalStatus) {
  ScratchFolder dir;
  std::filesystem::create_directories(dir.path() / "blocked" / "signals.csv");
  const std::string latin1 = "\xE9t\xE9";  // "été" in Latin-1: not UTF-8
  dir.write(latin1 + ".toml", pumpScenario);
  std::filesystem::create_directories(dir.path() / ("mods" + latin1));
  dir.write("mods" + latin1 + "/Lundor.so", "not a module");
  struct Case {
    std::string arguments;
    std::string folder;
    std::string status;
    std::string error;  // part of the summary's error
  };
  const Case cases[] = {
      {"pump.toml -o blocked", "blocked", "error", "blocked/signals.csv"},
      {"'" + latin1 + ".toml' -o latin1 --stop-time 0.02", "latin1", "ok", ""},
      {"'" + latin1 + ".toml' -o badmodule --module-path 'mods" + latin1 + "'", "badmodule",
       "error", "could not be loaded"},
  };
  dir.write("pump.toml", pumpScenario);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Outcome r = travon(dir, c.arguments + " --quiet --no-plot");
    EXPECT_EQ(r.status, c.status == "ok" ? 0 : 1) << r.err;
    const auto summary = summaryOf(dir.path() / c.folder);
    EXPECT_EQ(summary["status"], c.status);
    if (!c.error.empty()) {
      EXPECT_NE(summary["error"].get<std::string>().find(c.error), std::string::npos)
          << summary["error"];
    }
  }
  EXPECT_EQ(summaryOf(dir.path() / "latin1")["scenario"], "\xEF\xBF\xBDt\xEF\xBF\xBD");
}

}  // namespace
}  // namespace travon::scenario
