// Whole sweeps through the travon application: results equal to lone runs, independence of the
// number of workers, failed, hung and interrupted cases, resuming, shards and merging.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"
#include "travon/sweep_metrics.h"

namespace travon::studies {
namespace {

namespace fs = std::filesystem;

using test_support::ScratchFolder;
using test_support::readText;
using Outcome = test_support::CommandOutcome;

// `travon ARGUMENTS` in `dir`.
Outcome travon(const ScratchFolder& dir, const std::string& arguments) {
  return test_support::runIn(dir, std::string("'") + TRAVON_APP + "' " + arguments);
}

// Splits at commas outside quotes and drops the quote characters. Cells must not contain line
// breaks. A missing file gives no rows, which the polling loop of the interruption test relies on.
std::vector<std::vector<std::string>> csvRows(const fs::path& file) {
  std::vector<std::vector<std::string>> rows;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    // Starting with one empty cell keeps an empty last cell: "a," gives "a" and "". The tests of
    // failed cases look at just that cell.
    std::vector<std::string> cells(1);
    bool quoted = false;
    for (char c : line) {
      if (c == '"') quoted = !quoted;
      else if (c == ',' && !quoted) cells.emplace_back();
      else cells.back() += c;
    }
    rows.push_back(cells);
  }
  return rows;
}

// The table without its wall-time column, the only one that may differ between runs.
std::vector<std::vector<std::string>> withoutWallTime(std::vector<std::vector<std::string>> rows) {
  std::size_t column = 0;
  while (column < rows.at(0).size() && rows[0][column] != "wall_time [s]") ++column;
  // The position comes from the header and is used for each row, so the rows must be as long as
  // the header.
  for (auto& r : rows) r.erase(r.begin() + static_cast<long>(column));
  return rows;
}

std::size_t column(const std::vector<std::vector<std::string>>& rows, const std::string& name) {
  for (std::size_t k = 0; k < rows.at(0).size(); ++k)
    if (rows[0][k] == name) return k;
  // A fatal FAIL cannot be used in a function that returns a value, so the failure is recorded and
  // the test goes on with column 0.
  ADD_FAILURE() << "no column " << name;
  return 0;
}

// A short test-bench run; the axes are appended to the sections they belong to.
std::string benchScenario(const std::string& inputs, const std::string& solver) {
  // The solver text has to end with a newline, or the [inputs] header would join its last line.
  // The inputs text comes last because [inputs] is the last section.
  return "[time]\nstop = 1.0\n[solver]\n" + solver +
         "[inputs]\npump_speed = { table = [[0.0, 0.0], [0.2, 1800.0]] }\n"
         "pump_displacement = { table = [[0.0, 0.0], [0.3, 80.0]] }\n"
         "motor_speed = { table = [[0.0, 0.0], [0.5, 1000.0]] }\n" + inputs;
}

// Yields six columns: two means, then max, min, final and efficiency. It opens a section of its
// own, so it is appended after the axes of a plan.
const char* metrics =
    "[metrics]\nwindow = 0.4\nmean = [\"line_a_pressure\", \"pump_torque\"]\n"
    "max = [\"line_b_pressure\"]\nmin = [\"motor_torque\"]\nfinal = [\"pump_power\"]\n"
    "efficiency = true\n";

// The tolerance runs fastest: case c has displacement c / 3 and tolerance c % 3, so case 4 is 100
// with 1e-4.
const char* sixCases =
    "base = \"bench.toml\"\n[axes]\n\"inputs.motor_displacement\" = [70, 100]\n"
    "\"solver.rel_tol\" = [1e-3, 1e-4, 1e-5]\n";

// signals.csv read back in full.
std::vector<std::vector<double>> signalColumns(const fs::path& file,
                                               std::vector<scenario::Channel>& channels) {
  const auto rows = csvRows(file);
  // Turned round from the file: the outer index is the channel, the inner one the time row.
  std::vector<std::vector<double>> values(rows.at(0).size());
  // A header such as "pump_torque [N·m]" is cut before " ["; a cell without a unit is kept whole.
  // The unit of the channel stays empty.
  for (const auto& cell : rows[0]) channels.push_back({cell.substr(0, cell.find(" [")), ""});
  for (std::size_t r = 1; r < rows.size(); ++r)
    for (std::size_t k = 0; k < rows[r].size(); ++k) values[k].push_back(std::strtod(rows[r][k].c_str(), nullptr));
  return values;
}

TEST(Sweep, MetricsEqualLoneRunsToTheLastDigitWhateverTheWorkers) {
  ScratchFolder dir;
  dir.write("bench.toml", benchScenario("", ""));
  dir.write("plan.toml", std::string(sixCases) + metrics);
  ASSERT_EQ(travon(dir, "sweep plan.toml -o j1 -j 1 --quiet").status, 0) << readText(dir.path() / "stderr");
  ASSERT_EQ(travon(dir, "sweep plan.toml -o j4 -j 4 --quiet").status, 0) << readText(dir.path() / "stderr");
  const auto rows = csvRows(dir.path() / "j1" / "sweep.csv");
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(withoutWallTime(rows), withoutWallTime(csvRows(dir.path() / "j4" / "sweep.csv")));
  EXPECT_EQ(rows[0][1], "inputs.motor_displacement [%]");
  EXPECT_EQ(rows[0][2], "solver.rel_tol [-]");
  EXPECT_EQ(rows[0][8], "mean_line_a_pressure [bar]");
  EXPECT_EQ(rows[0].back(), "efficiency [-]");
  EXPECT_TRUE(fs::file_size(dir.path() / "j1" / "sweep.png") > 0);
  EXPECT_NE(readText(dir.path() / "j1" / "sweep.html").find("id=\"travon-sweep\""), std::string::npos);

  MetricSet metrics;
  metrics.window = 0.4;
  metrics.mean = {"line_a_pressure", "pump_torque"};
  metrics.max = {"line_b_pressure"};
  metrics.min = {"motor_torque"};
  metrics.final = {"pump_power"};
  metrics.efficiency = true;
  const std::string displacement[] = {"70", "100"};
  const std::string tolerance[] = {"1e-3", "1e-4", "1e-5"};
  for (std::size_t c = 0; c < 6; ++c) {
    const auto& row = rows[c + 1];
    EXPECT_EQ(row[0], std::to_string(c));
    EXPECT_EQ(row[1], displacement[c / 3]);
    EXPECT_EQ(row[3], "ok");
    dir.write("alone.toml", benchScenario("motor_displacement = " + displacement[c / 3] + "\n",
                                          "rel_tol = " + tolerance[c % 3] + "\n"));
    ASSERT_EQ(travon(dir, "run alone.toml -o alone --quiet --no-plot").status, 0);
    std::vector<scenario::Channel> channels;
    const auto values = signalColumns(dir.path() / "alone" / "signals.csv", channels);
    const auto expected = computeMetrics(metrics, channels, values);
    for (std::size_t m = 0; m < expected.size(); ++m) {
      EXPECT_EQ(std::strtod(row[8 + m].c_str(), nullptr), expected[m]) << "case " << c << " " << rows[0][8 + m];
    }
    const auto summary = nlohmann::json::parse(readText(dir.path() / "alone" / "summary.json"));
    EXPECT_EQ(row[7], std::to_string(summary["steps"].get<long>()));
  }
  const auto sweep = nlohmann::json::parse(readText(dir.path() / "j4" / "sweep.json"));
  EXPECT_EQ(sweep["ok"], 6);
  EXPECT_EQ(sweep["plan"]["axes"][1]["values"], nlohmann::json({"0.001", "1e-04", "1e-05"}));
  EXPECT_GT(sweep["cases_per_second"].get<double>(), 0.0);
}

// Metrics over every column a case writes: a vehicle's signals and the loss account's powers, each
// with its unit, equal to a lone run's.
TEST(Sweep, MetricsTakeVehicleSignalsAndLossPowers) {
  ScratchFolder dir;
  std::string vehicle = readText(fs::path(TRAVON_SCENARIOS_DIR) / "vehicle_ramp.toml");
  vehicle.replace(vehicle.find("stop = 48.0"), 11, "stop = 4.0");
  dir.write("vehicle.toml", vehicle);
  dir.write("plan.toml",
            "base = \"vehicle.toml\"\n[axes]\n\"load.mass\" = [4000, 8000]\n"
            "[metrics]\nwindow = 1.5\nmax = [\"tractive_force\"]\nmean = [\"pump_unit_loss\"]\n"
            "final = [\"distance\"]\n");
  ASSERT_EQ(travon(dir, "sweep plan.toml -o out -j 2 --quiet").status, 0) << readText(dir.path() / "stderr");
  const auto rows = csvRows(dir.path() / "out" / "sweep.csv");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0][1], "load.mass [kg]");
  EXPECT_EQ(std::vector<std::string>(rows[0].begin() + 7, rows[0].end()),
            (std::vector<std::string>{"mean_pump_unit_loss [kW]", "max_tractive_force [kN]",
                                      "final_distance [m]"}));
  MetricSet metrics;
  metrics.window = 1.5;
  metrics.max = {"tractive_force"};
  metrics.mean = {"pump_unit_loss"};
  metrics.final = {"distance"};
  const std::string masses[] = {"4000", "8000"};
  for (std::size_t c = 0; c < 2; ++c) {
    std::string alone = vehicle;
    alone.replace(alone.find("mass = 6000.0"), 13, "mass = " + masses[c]);
    dir.write("alone.toml", alone);
    ASSERT_EQ(travon(dir, "run alone.toml -o alone --quiet --no-plot --no-report").status, 0);
    std::vector<scenario::Channel> channels;
    const auto values = signalColumns(dir.path() / "alone" / "signals.csv", channels);
    const auto expected = computeMetrics(metrics, channels, values);
    ASSERT_EQ(expected.size(), 3u);
    for (std::size_t m = 0; m < 3; ++m) {
      EXPECT_EQ(std::strtod(rows[c + 1][7 + m].c_str(), nullptr), expected[m]) << c << " " << rows[0][7 + m];
    }
    EXPECT_GT(expected[1], 0.0);
  }
}

// Sizing the motor for a shipped drive cycle in one sweep: on the hill start the motor stays at
// full displacement, so a larger one climbs at a lower pressure: the peak line pressure falls, and
// the steady climb at the end holds the pressure difference at about 1 / displacement (the motor's
// torque, pressure difference times displacement, is the grade's; the peak, at the take-off,
// holds the lines' compliance too). Machine keys that were ignored would give three equal rows.
TEST(Sweep, ALargerMotorClimbsAtALowerPeakPressure) {
  ScratchFolder dir;
  dir.write("plan.toml", std::string("base = \"") + TRAVON_SCENARIOS_DIR + "/hill_start.toml\"\n"
            "[axes]\n\"machine.motor.displacement\" = [90, 112.31, 140]\n"
            "[metrics]\nwindow = 12.0\nmax = [\"line_a_pressure\", \"motor_displacement\"]\n"
            "final = [\"line_a_pressure\", \"line_b_pressure\"]\nefficiency = true\n");
  ASSERT_EQ(travon(dir, "sweep plan.toml -o out -j 3 --quiet").status, 0) << readText(dir.path() / "stderr");
  const auto rows = csvRows(dir.path() / "out" / "sweep.csv");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0][1], "machine.motor.displacement [cm³/rev]");
  const std::size_t peak = column(rows, "max_line_a_pressure [bar]");
  const std::size_t setting = column(rows, "max_motor_displacement [%]");
  const std::size_t finalA = column(rows, "final_line_a_pressure [bar]");
  const std::size_t finalB = column(rows, "final_line_b_pressure [bar]");
  const double sizes[] = {90.0, 112.31, 140.0};
  double torqueLike[3];
  for (std::size_t c = 0; c < 3; ++c) {
    ASSERT_EQ(rows[c + 1][column(rows, "status [-]")], "ok") << rows[c + 1][column(rows, "error [-]")];
    EXPECT_EQ(std::strtod(rows[c + 1][setting].c_str(), nullptr), 100.0);
    const double p = std::strtod(rows[c + 1][peak].c_str(), nullptr);
    if (c > 0) {
      EXPECT_LT(p, 0.9 * std::strtod(rows[c][peak].c_str(), nullptr)) << sizes[c];
    }
    torqueLike[c] = (std::strtod(rows[c + 1][finalA].c_str(), nullptr) -
                     std::strtod(rows[c + 1][finalB].c_str(), nullptr)) *
                    sizes[c];
  }
  for (const double t : torqueLike) EXPECT_NEAR(t / torqueLike[1], 1.0, 0.03);
}

TEST(Sweep, RecordsFailedAndHungCasesAndFinishesTheOthers) {
  ScratchFolder dir;
  dir.write("bench.toml", benchScenario("", ""));
  // A pump speed of 1e300 rpm gives the pump no finite torque at the first step; steps held below
  // 1e-7 s make a run of a million steps per 0.1 s, which outlives the timeout.
  dir.write("plan.toml",
            "base = \"bench.toml\"\ntimeout = 1.5\n[axes]\n"
            "\"inputs.pump_speed\" = [1500, 1e300]\n\"solver.max_step\" = [\"auto\", 1e-7]\n"
            "[metrics]\nmean = [\"motor_torque\"]\n");
  const Outcome r = travon(dir, "sweep plan.toml -o out -j 4 --quiet");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("3 of 4 cases failed"), std::string::npos) << r.err;
  const auto rows = csvRows(dir.path() / "out" / "sweep.csv");
  ASSERT_EQ(rows.size(), 5u);
  const std::size_t status = column(rows, "status [-]"), error = column(rows, "error [-]");
  EXPECT_EQ(rows[1][status], "ok");
  EXPECT_FALSE(rows[1].back().empty());
  EXPECT_EQ(rows[2][status], "timeout");
  EXPECT_NE(rows[2][error].find("no result after 1.5 s"), std::string::npos);
  for (int c : {3, 4}) {
    EXPECT_EQ(rows[c][status], "error");
    EXPECT_NE(rows[c][error].find("(pump_torque) is not finite"), std::string::npos) << rows[c][error];
    EXPECT_TRUE(rows[c].back().empty());
  }
  // keep = "summary": nothing but the records and the summary per case
  EXPECT_TRUE(fs::exists(dir.path() / "out" / "cases" / "0" / "summary.json"));
  EXPECT_FALSE(fs::exists(dir.path() / "out" / "cases" / "0" / "signals.csv"));
}

TEST(Sweep, KeepsFullResultsOfFailedCasesOnlyWhenAsked) {
  ScratchFolder dir;
  dir.write("bench.toml", benchScenario("", ""));
  dir.write("plan.toml", "base = \"bench.toml\"\n[axes]\n\"inputs.pump_speed\" = [1500, 1e300]\n"
                         "\"time.stop\" = [0.1]\n[output]\nkeep = \"failed\"\n");
  EXPECT_EQ(travon(dir, "sweep plan.toml -o out -j 2 --quiet").status, 1);
  EXPECT_FALSE(fs::exists(dir.path() / "out" / "cases" / "0" / "signals.csv"));
  for (const char* file : {"signals.csv", "signals.mat", "overview.png", "summary.json"}) {
    EXPECT_TRUE(fs::exists(dir.path() / "out" / "cases" / "1" / file)) << file;
  }
  const auto rows = csvRows(dir.path() / "out" / "sweep.csv");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2][3], "error");
  EXPECT_NE(rows[2][4].find("(pump_torque) is not finite"), std::string::npos) << rows[2][4];
}

// Every case's summary.json names the plan, the case and the values it ran with; a case that keeps
// its full results also keeps its report page, which is written from that summary.
TEST(Sweep, EachCaseNamesItsPlanAndValuesAndAKeptOneHasItsPage) {
  struct Case {
    const char* keep;
    bool pages[2];  // report.html of the ok case 0 and the failed case 1
  };
  const Case cases[] = {{"summary", {false, false}}, {"all", {true, true}}, {"failed", {false, true}}};
  for (const Case& c : cases) {
    ScratchFolder dir;
    dir.write("bench.toml", benchScenario("", ""));
    dir.write("plan.toml", std::string("base = \"bench.toml\"\n[axes]\n\"inputs.pump_speed\" = [1500, 1e300]\n"
                                       "\"time.stop\" = [0.1]\n[output]\nkeep = \"") + c.keep + "\"\n");
    EXPECT_EQ(travon(dir, "sweep plan.toml -o out -j 2 --quiet").status, 1) << c.keep;
    const auto plan = nlohmann::json::parse(readText(dir.path() / "out" / "sweep.json"))["plan"];
    const std::string speeds[] = {"1500", "1e+300"};
    for (std::size_t id = 0; id < 2; ++id) {
      const fs::path folder = dir.path() / "out" / "cases" / std::to_string(id);
      const auto summary = nlohmann::json::parse(readText(folder / "summary.json"));
      const auto& sweep = summary.at("sweep");
      EXPECT_EQ(sweep["plan"], "plan.toml") << c.keep;
      EXPECT_EQ(sweep["plan_hash"], plan["hash"]) << c.keep;
      EXPECT_EQ(sweep["case"], id) << c.keep;
      EXPECT_EQ(sweep["axes"], nlohmann::json::parse(R"([{"key": "inputs.pump_speed", "unit": "rpm", "value": ")" +
                                                     speeds[id] + R"("}, {"key": "time.stop", "unit": "s", "value": "0.1"}])"))
          << c.keep;
      EXPECT_EQ(summary.at("status"), id == 0 ? "ok" : "error") << c.keep;
      EXPECT_EQ(fs::exists(folder / "report.html"), c.pages[id]) << c.keep << " case " << id;
      if (c.pages[id]) {
        EXPECT_NE(readText(folder / "report.html").find(R"("plan_hash":")" + plan["hash"].get<std::string>()),
                  std::string::npos)
            << c.keep;
      }
    }
  }
}

pid_t spawnSweep(const ScratchFolder& dir, const std::vector<std::string>& arguments) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    std::vector<const char*> argv = {TRAVON_APP};
    for (const auto& a : arguments) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    freopen("/dev/null", "w", stdout);
    execv(TRAVON_APP, const_cast<char* const*>(argv.data()));
    _exit(127);
  }
  return pid;
}

// Blocks until the process ends. Death by a signal gives -1, so a code such as 130 means that the
// program caught the signal and exited by itself.
int waitFor(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const char* twelveCases =
    "base = \"bench.toml\"\n[axes]\n\"inputs.motor_displacement\" = [50, 60, 70, 80, 90, 100]\n"
    "\"solver.rel_tol\" = [1e-3, 1e-4]\n[metrics]\nwindow = 0.2\nmean = [\"line_a_pressure\"]\n";

TEST(Sweep, AnInterruptedSweepResumesWithTheMissingCasesOnly) {
  ScratchFolder dir;
  dir.write("bench.toml", benchScenario("", ""));
  dir.write("plan.toml", twelveCases);
  ASSERT_EQ(travon(dir, "sweep plan.toml -o whole -j 2 --quiet").status, 0);

  const pid_t sweep = spawnSweep(dir, {"sweep", "plan.toml", "-o", "part", "-j", "2", "--quiet"});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (csvRows(dir.path() / "part" / "sweep.csv").size() < 4 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Twice, as `timeout` or a shell sends it: one request to stop.
  kill(sweep, SIGINT);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  kill(sweep, SIGINT);
  const int status = waitFor(sweep);
  const std::size_t kept = csvRows(dir.path() / "part" / "sweep.csv").size() - 1;
  if (status == 0) GTEST_SKIP() << "the sweep finished before it could be interrupted";
  EXPECT_EQ(status, 130);
  ASSERT_LT(kept, 12u);
  ASSERT_GE(kept, 3u);
  const auto before = nlohmann::json::parse(readText(dir.path() / "part" / "sweep.json"));
  EXPECT_TRUE(before["interrupted"].get<bool>());

  ASSERT_EQ(travon(dir, "sweep plan.toml -o part -j 2 --quiet").status, 0);
  const auto after = nlohmann::json::parse(readText(dir.path() / "part" / "sweep.json"));
  EXPECT_EQ(after["resumed"].get<std::size_t>(), kept);
  EXPECT_EQ(after["ok"], 12);
  EXPECT_EQ(withoutWallTime(csvRows(dir.path() / "part" / "sweep.csv")),
            withoutWallTime(csvRows(dir.path() / "whole" / "sweep.csv")));
  // a third run has nothing left to do
  ASSERT_EQ(travon(dir, "sweep plan.toml -o part -j 2 --quiet").status, 0);
  EXPECT_EQ(nlohmann::json::parse(readText(dir.path() / "part" / "sweep.json"))["resumed"], 12);
}

// The worker process whose standard output is `log`, the log of the case it runs; -1 while none.
pid_t workerWritingTo(const fs::path& log) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (fs::read_symlink(entry.path() / "fd" / "1", ec) == log) return std::stoi(name);
  }
  return -1;
}

// A worker that crashes on a case (here made to abort from outside while it runs the slow one;
// until then it has loaded none of the report files' libraries) costs only that case: it is recorded as crashed with its signal, the other workers go on, and
// the cases after it run in a fresh worker and give what they give in a sweep without the crash.
TEST(Sweep, AWorkerThatCrashesCostsOnlyItsCase) {
  ScratchFolder dir;
  dir.write("bench.toml", benchScenario("", ""));
  dir.write("plan.toml", "base = \"bench.toml\"\ncases = \"cases.csv\"\n[metrics]\nmean = [\"motor_torque\"]\n");
  const std::string fastCases = "solver.max_step,inputs.motor_displacement\nauto,70\n";
  const std::string laterCases = "auto,90\nauto,100\nauto,60\nauto,50\n";
  dir.write("cases.csv", fastCases + "auto,80\n" + laterCases);
  ASSERT_EQ(travon(dir, "sweep plan.toml -o clean -j 1 --quiet").status, 0);
  const auto clean = withoutWallTime(csvRows(dir.path() / "clean" / "sweep.csv"));
  // Case 1 takes a million steps: long enough to be found and aborted on its way.
  dir.write("cases.csv", fastCases + "1e-6,80\n" + laterCases);
  for (const char* jobs : {"1", "3"}) {
    SCOPED_TRACE(std::string("-j ") + jobs);
    const std::string out = std::string("crash") + jobs;
    const pid_t sweep = spawnSweep(dir, {"sweep", "plan.toml", "-o", out, "-j", jobs, "--quiet"});
    const fs::path log = fs::absolute(dir.path() / out / "cases" / "1" / "log.txt");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    pid_t worker = -1;
    while ((worker = workerWritingTo(log)) < 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_GT(worker, 0) << "no worker ran case 1";
    // A worker runs its cases with the libraries of a run, none of the report files'.
    const std::string maps = readText(fs::path("/proc") / std::to_string(worker) / "maps");
    for (const char* library : {"libtravon_commands", "libplplot", "libhdf5", "libcairo", "libpng"}) {
      EXPECT_EQ(maps.find(library), std::string::npos) << library;
    }
    kill(worker, SIGABRT);
    EXPECT_EQ(waitFor(sweep), 1);
    const auto rows = withoutWallTime(csvRows(dir.path() / out / "sweep.csv"));
    ASSERT_EQ(rows.size(), clean.size());
    const std::size_t status = column(rows, "status [-]"), error = column(rows, "error [-]");
    EXPECT_EQ(rows[2][status], "crashed");
    EXPECT_EQ(rows[2][error].rfind("killed by signal 6 (Aborted)", 0), 0u) << rows[2][error];
    for (std::size_t r : {0u, 1u, 3u, 4u, 5u, 6u}) EXPECT_EQ(rows[r], clean[r]) << "row " << r;
    const auto sweepJson = nlohmann::json::parse(readText(dir.path() / out / "sweep.json"));
    EXPECT_EQ(sweepJson["ok"], 5);
    EXPECT_EQ(sweepJson["crashed"], 1);
  }
}

// A series that the base or an axis value reads, edited between two runs of a sweep: the cases
// that read it run again and give what a fresh sweep gives. One edited while a case waits to run
// makes that case fail with a message, not report a result under the old contents' hash.
TEST(Sweep, AResumeRunsTheCasesWhoseFilesChanged) {
  ScratchFolder dir;
  dir.write("base.toml", "[time]\nstop = 0.3\n[inputs]\npump_speed = 1800\n"
                         "pump_displacement = { csv = \"rig.csv\", column = \"pd\" }\n"
                         "motor_speed = { table = [[0.0, 0.0], [0.3, 500.0]] }\n");
  dir.write("plan.toml", "base = \"base.toml\"\n[axes]\n"
                         "\"inputs.motor_displacement\" = [100, { csv = \"md.csv\", column = \"md\" }]\n"
                         "[metrics]\nwindow = 0.1\nmean = [\"pump_torque\"]\n");
  dir.write("md.csv", "time,md\n0,100\n1,100\n");
  dir.write("rig.csv", "time,pd\n0,0\n0.2,40\n");
  ASSERT_EQ(travon(dir, "sweep plan.toml -o out --quiet").status, 0);
  const struct {
    const char* what;
    const char* file;
    const char* text;
    std::size_t resumed;
  } edits[] = {
      {"the base's series", "rig.csv", "time,pd\n0,0\n0.2,80\n", 0},
      {"an axis value's series", "md.csv", "time,md\n0,70\n1,70\n", 1},
  };
  for (const auto& e : edits) {
    dir.write(e.file, e.text);
    ASSERT_EQ(travon(dir, "sweep plan.toml -o out --quiet").status, 0) << e.what;
    ASSERT_EQ(travon(dir, "sweep plan.toml -o fresh --quiet").status, 0) << e.what;
    const auto sweep = nlohmann::json::parse(readText(dir.path() / "out" / "sweep.json"));
    EXPECT_EQ(sweep["resumed"], e.resumed) << e.what;
    EXPECT_EQ(withoutWallTime(csvRows(dir.path() / "out" / "sweep.csv")),
              withoutWallTime(csvRows(dir.path() / "fresh" / "sweep.csv")))
        << e.what;
    fs::remove_all(dir.path() / "fresh");
  }

  // A case whose file changed after its sweep began (its case.json made for the old contents).
  dir.write("rig.csv", "time,pd\n0,0\n0.2,60\n");
  ASSERT_EQ(travon(dir, "sweep-case out/cases/0").status, 0);
  const auto record = nlohmann::json::parse(readText(dir.path() / "out" / "cases" / "0" / "result.json"));
  EXPECT_EQ(record["status"], "error");
  EXPECT_NE(record["error"].get<std::string>().find("rig.csv) changed after the sweep began"),
            std::string::npos)
      << record["error"];
}

// A resume runs a case again whose record says it failed, whatever the failure, unless asked to
// keep it; sweep.json counts what it ran again.
TEST(Sweep, AResumeRunsFailedCasesAgainUnlessAskedToKeepThem) {
  ScratchFolder dir;
  dir.write("bench.toml", benchScenario("", ""));
  dir.write("plan.toml", "base = \"bench.toml\"\n[axes]\n\"time.stop\" = [0.05, 0.1, 0.15]\n");
  ASSERT_EQ(travon(dir, "sweep plan.toml -o out -j 2 --quiet").status, 0);
  const fs::path record = dir.path() / "out" / "cases" / "1" / "result.json";
  const auto ok = nlohmann::json::parse(readText(record));
  for (const char* status : {"error", "timeout", "crashed"}) {
    for (const bool keep : {true, false}) {
      auto failed = ok;
      failed["status"] = status;
      failed["error"] = "planted";
      std::ofstream(record) << failed.dump();
      const Outcome r = travon(dir, std::string("sweep plan.toml -o out -j 2 --quiet") +
                                        (keep ? " --keep-failures" : ""));
      const auto sweep = nlohmann::json::parse(readText(dir.path() / "out" / "sweep.json"));
      const auto rows = csvRows(dir.path() / "out" / "sweep.csv");
      EXPECT_EQ(r.status, keep ? 1 : 0) << status << " " << keep << ": " << r.err;
      EXPECT_EQ(sweep["rerun"], keep ? 0 : 1) << status << " " << keep;
      EXPECT_EQ(sweep["resumed"], keep ? 3 : 2) << status << " " << keep;
      EXPECT_EQ(rows.at(2).at(column(rows, "status [-]")), keep ? status : "ok") << keep;
      EXPECT_EQ(r.err.find("--keep-failures") != std::string::npos, keep) << r.err;
    }
  }
}

// The exit code tells which signal stopped the sweep: 128 + its number.
TEST(Sweep, ASignalStopsASweepWithItsOwnExitCode) {
  for (const auto& [signal, code] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
    ScratchFolder dir;
    dir.write("bench.toml", benchScenario("", ""));
    dir.write("slow.toml", "base = \"bench.toml\"\n[axes]\n\"solver.max_step\" = [1e-7]\n");
    const pid_t sweep = spawnSweep(dir, {"sweep", "slow.toml", "-o", "out", "--quiet"});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(dir.path() / "out" / "cases" / "0" / "case.json") &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    kill(sweep, signal);
    EXPECT_EQ(waitFor(sweep), code) << strsignal(signal);
    // The page of the cases that finished (none) is written all the same.
    EXPECT_TRUE(fs::exists(dir.path() / "out" / "sweep.html")) << strsignal(signal);
  }
}

TEST(Sweep, ThreeShardsMergedEqualTheWholeSweep) {
  ScratchFolder dir;
  dir.write("bench.toml", benchScenario("", ""));
  dir.write("plan.toml", twelveCases);
  ASSERT_EQ(travon(dir, "sweep plan.toml -o whole -j 3 --quiet").status, 0);
  std::vector<pid_t> shards;
  for (int k = 0; k < 3; ++k) {
    shards.push_back(spawnSweep(dir, {"sweep", "plan.toml", "-o", "shard" + std::to_string(k),
                                      "--shard", std::to_string(k) + "/3", "-j", "1", "--quiet"}));
  }
  for (pid_t pid : shards) EXPECT_EQ(waitFor(pid), 0);
  EXPECT_EQ(csvRows(dir.path() / "shard1" / "sweep.csv").size(), 5u);  // cases 1, 4, 7, 10

  // Two shards: the merge is written, and names what is missing.
  const Outcome partial = travon(dir, "sweep merge -o merged shard0 shard2");
  EXPECT_EQ(partial.status, 1);
  EXPECT_NE(partial.err.find("4 of 12 cases are missing from the merged sweep: 1, 4, 7, 10"),
            std::string::npos) << partial.err;

  ASSERT_EQ(travon(dir, "sweep merge -o merged shard0 shard1 shard2 --quiet").status, 0)
      << readText(dir.path() / "stderr");
  EXPECT_EQ(withoutWallTime(csvRows(dir.path() / "merged" / "sweep.csv")),
            withoutWallTime(csvRows(dir.path() / "whole" / "sweep.csv")));
  EXPECT_TRUE(fs::exists(dir.path() / "merged" / "sweep.png"));
  EXPECT_TRUE(fs::exists(dir.path() / "merged" / "sweep.html"));

  // A folder of another plan is refused.
  dir.write("other.toml", std::string(twelveCases) + "max = [\"line_b_pressure\"]\n");
  ASSERT_EQ(travon(dir, "sweep other.toml -o other --shard 1/3 --quiet").status, 0);
  const Outcome mixed = travon(dir, "sweep merge -o mixed shard0 other shard2");
  EXPECT_EQ(mixed.status, 1);
  EXPECT_NE(mixed.err.find("holds a sweep of another plan"), std::string::npos) << mixed.err;
}

// Folders that a merge must refuse, each made from a good shard: the message names the file, and
// nothing crashes. Two folders that differ only in the wall time of a case merge.
TEST(Merge, ChecksEveryFolderAgainstItsPlan) {
  ScratchFolder dir;
  dir.write("bench.toml", benchScenario("", ""));
  dir.write("plan.toml", "base = \"bench.toml\"\n[axes]\n\"time.stop\" = [0.05, 0.1, 0.15]\n");
  ASSERT_EQ(travon(dir, "sweep plan.toml -o good --quiet").status, 0);
  const std::string table = readText(dir.path() / "good" / "sweep.csv");
  const auto sweep = nlohmann::json::parse(readText(dir.path() / "good" / "sweep.json"));
  const auto lines = [&] {
    std::vector<std::string> v;
    std::istringstream in(table);
    for (std::string line; std::getline(in, line);) v.push_back(line);
    return v;
  }();
  // The first cells of each line: fewer columns than the plan has axes.
  const auto cut = [&](std::size_t cells) {
    std::string text;
    for (const auto& line : lines) {
      std::size_t end = 0;
      for (std::size_t k = 0; k < cells && end != std::string::npos; ++k) end = line.find(',', end + (k > 0));
      text += line.substr(0, end) + "\n";
    }
    return text;
  };
  auto manyAxes = sweep;
  for (int a = 0; a < 200; ++a) manyAxes["plan"]["axes"].push_back(sweep["plan"]["axes"][0]);
  auto noHash = sweep;
  noHash["plan"].erase("hash");
  const struct {
    const char* what;
    std::string csv;
    std::string json;
    const char* message;
  } cases[] = {
      {"fewer columns than axes", cut(1), sweep.dump(), "sweep.csv: the header does not hold"},
      {"200 axes", table, manyAxes.dump(), "sweep.csv: the header does not hold"},
      {"a case outside the plan", table + "7,0.1,ok,,0.1,0.01,10\n", sweep.dump(),
       "sweep.csv: case 7 is not one of the plan's 3 cases"},
      {"a short row", table + "2,0.1\n", sweep.dump(), "sweep.csv:5: a row must hold"},
      {"no status", table.substr(0, table.find("ok")) + "fine" + table.substr(table.find("ok") + 2),
       sweep.dump(), "'fine' is no status"},
      {"no plan hash", table, noHash.dump(), "sweep.json: not the summary of a sweep"},
      {"not JSON", table, "{", "sweep.json"},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir.path() / "bad");
    fs::create_directories(dir.path() / "bad");
    dir.write("bad/sweep.csv", c.csv);
    dir.write("bad/sweep.json", c.json);
    const Outcome r = travon(dir, "sweep merge -o merged bad good --quiet");
    EXPECT_EQ(r.status, 1) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
  }

  // The same cases again, with other wall times: one merged sweep.
  ASSERT_EQ(travon(dir, "sweep plan.toml -o again --shard 1/2 --quiet").status, 0);
  const Outcome overlap = travon(dir, "sweep merge -o merged good again --quiet");
  EXPECT_EQ(overlap.status, 0) << overlap.err;
  EXPECT_EQ(withoutWallTime(csvRows(dir.path() / "merged" / "sweep.csv")),
            withoutWallTime(csvRows(dir.path() / "good" / "sweep.csv")));
  // A case that differs in more than its wall time is refused.
  const auto rows = csvRows(dir.path() / "again" / "sweep.csv");
  std::string edited = readText(dir.path() / "again" / "sweep.csv");
  const std::string steps = rows.at(1).at(column(rows, "steps [-]"));
  edited.replace(edited.rfind("," + steps), steps.size() + 1, ",1" + steps);
  dir.write("again/sweep.csv", edited);
  const Outcome differ = travon(dir, "sweep merge -o merged good again --quiet");
  EXPECT_EQ(differ.status, 1);
  EXPECT_NE(differ.err.find("case 1 differs between good and again"), std::string::npos) << differ.err;
}

TEST(Sweep, TwoSweepsDoNotWriteIntoOneFolder) {
  ScratchFolder dir;
  dir.write("bench.toml", benchScenario("", ""));
  dir.write("slow.toml", "base = \"bench.toml\"\ntimeout = 2\n[axes]\n\"solver.max_step\" = [1e-7]\n");
  const pid_t first = spawnSweep(dir, {"sweep", "slow.toml", "-o", "out", "--quiet"});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!fs::exists(dir.path() / "out" / "cases" / "0" / "case.json") &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const Outcome second = travon(dir, "sweep slow.toml -o out --shard 0/1 --quiet");
  EXPECT_EQ(second.status, 1);
  EXPECT_NE(second.err.find("the results folder 'out' is in use by another run (process "),
            std::string::npos)
      << second.err;
  EXPECT_EQ(waitFor(first), 1);  // its one case timed out
  EXPECT_EQ(csvRows(dir.path() / "out" / "sweep.csv").size(), 2u);
}

// A link planted in a results folder never makes a command write, truncate or remove a file outside
// it: the lock is refused when it is a link, so is a link where the case folders must be; a link
// where one case's folder or a sweep's table or summary stood is replaced, not what it points to.
TEST(ResultsFolders, NothingOutsideIsWrittenOrRemovedThroughALink) {
  const struct {
    const char* what;
    const char* link;    // in the scratch folder, pointing to "outside"
    const char* target;  // what "outside" is: a file or a folder
    const char* command;
    int status;
    const char* message;
  } cases[] = {
      {"run, lock", "d/.travon.lock", "file", "run bench.toml -o d --quiet --no-plot --no-report", 1,
       ".travon.lock is a symbolic link"},
      {"sweep, lock", "d/.travon.lock", "file", "sweep plan.toml -o d --quiet", 1,
       ".travon.lock is a symbolic link"},
      {"merge, lock", "d/.travon.lock", "file", "sweep merge -o d shard --quiet", 1,
       ".travon.lock is a symbolic link"},
      {"sweep, cases", "d/cases", "folder", "sweep plan.toml -o d --quiet", 1, "d/cases: a link"},
      {"sweep, one case", "d/cases/0", "folder", "sweep plan.toml -o d --quiet", 0, ""},
      {"sweep, table", "d/sweep.csv", "file", "sweep plan.toml -o d --quiet", 0, ""},
      {"sweep, summary", "d/sweep.json", "file", "sweep plan.toml -o d --quiet", 0, ""},
      {"merge, table", "d/sweep.csv", "file", "sweep merge -o d shard --quiet", 0, ""},
      {"sweep, page", "d/sweep.html", "file", "sweep plan.toml -o d --quiet", 0, ""},
      {"merge, page", "d/sweep.html", "file", "sweep merge -o d shard --quiet", 0, ""},
      {"report, page", "shard/sweep.html", "file", "report shard", 0, ""},
  };
  for (const auto& c : cases) {
    ScratchFolder dir;
    dir.write("bench.toml", benchScenario("", ""));
    dir.write("plan.toml", "base = \"bench.toml\"\n[axes]\n\"time.stop\" = [0.05, 0.1]\n");
    ASSERT_EQ(travon(dir, "sweep plan.toml -o shard --quiet").status, 0) << c.what;
    const fs::path outside = dir.path() / "outside";
    if (std::string(c.target) == "file") {
      dir.write("outside", "kept");
    } else {
      fs::create_directories(outside / "0");
      dir.write("outside/0/result.json", "kept");
    }
    fs::create_directories((dir.path() / c.link).parent_path());
    fs::remove(dir.path() / c.link);
    fs::create_symlink(outside, dir.path() / c.link);
    const Outcome r = travon(dir, c.command);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
    const fs::path kept = std::string(c.target) == "file" ? outside : outside / "0" / "result.json";
    EXPECT_EQ(readText(kept), "kept") << c.what;
    if (c.status == 0) {
      EXPECT_FALSE(fs::is_symlink(fs::symlink_status(dir.path() / c.link))) << c.what;
    }
  }
}

TEST(Sweep, ABadPlanRunsNothing) {
  ScratchFolder dir;
  dir.write("bench.toml", benchScenario("", ""));
  dir.write("plan.toml", "base = \"bench.toml\"\n[axes]\n\"inputs.pump_speed\" = [1000]\n"
                         "[metrics]\nmax = [\"line_c_pressure\"]\n");
  const Outcome r = travon(dir, "sweep plan.toml -o out");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("plan.toml:5: [metrics] max: unknown signal 'line_c_pressure'"),
            std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir.path() / "out"));
}

}  // namespace
}  // namespace travon::studies
