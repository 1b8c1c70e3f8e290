// Whole runs of a unit module: the result files of a good run and of runs that fail.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "test_support.h"
#include "travon/results.h"
#include "travon/scenario.h"
#include "travon/scenario_environment.h"
#include "travon/scenario_run.h"

namespace travon::scenario {
namespace {

using test_support::ScratchFolder;

nlohmann::json readJson(const std::filesystem::path& file) {
  std::ifstream in(file);
  return nlohmann::json::parse(in);
}

std::string firstLine(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

std::string contents(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

RunResult run(const std::string& text, const ScratchFolder& dir) {
  const Scenario s = parseScenario(text, "unit.toml", dir.path());
  return runScenario(s, RunOptions{dir.path() / "out", false, false});
}

// Every value of signals.csv as a reader gets it, column by column.
ColumnValues readValues(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  ColumnValues values(static_cast<std::size_t>(std::count(line.begin(), line.end(), ',')) + 1);
  while (std::getline(in, line)) {
    const char* p = line.data();
    const char* end = p + line.size();
    for (auto& column : values) {
      double value = 0;
      p = std::from_chars(p, end, value).ptr + 1;
      column.push_back(value);
    }
  }
  return values;
}

// The same doubles to the bit (a NaN equals a NaN of the same bits).
bool sameBits(const ColumnValues& a, const ColumnValues& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t c = 0; c < a.size(); ++c)
    if (a[c].size() != b[c].size() ||
        (!a[c].empty() && std::memcmp(a[c].data(), b[c].data(), a[c].size() * sizeof(double)) != 0))
      return false;
  return true;
}

TEST(ScenarioRun, WritesOneRowPerOutputInstantAndASummary) {
  ScratchFolder dir;
  const RunResult r = run(R"(
[model]
module = "Lundor"
[time]
stop = 0.1
output_interval = 0.01
[inputs]
n = { table = [[0, 1000], [0.1, 2000]] }
dp = 150
)",
                          dir);
  ASSERT_TRUE(r.summary.ok) << r.summary.error;
  EXPECT_EQ(firstLine(r.csvFile),
            "time [s],bt [%],n [rpm],dp [bar],mode_sign [-],bulk_modulus [Pa],Qs [l/min],"
            "Ms [N·m],Ps [-],Vi [cm³],QL [l/min],theoretical_flow [l/min],"
            "theoretical_torque [N·m],flow_a [l/min],flow_b [l/min],shaft_torque [N·m]");
  const Series n = readCsvSeries(r.csvFile, "n");
  ASSERT_EQ(n.times.size(), 11u);
  for (std::size_t k = 0; k < n.times.size(); ++k) {
    EXPECT_NEAR(n.times[k], 0.01 * static_cast<double>(k), 1e-12);
    EXPECT_NEAR(n.values[k], 1000.0 + 10000.0 * n.times[k], 1e-6);
  }
  // A pump at 100 % and 1000 rpm or more delivers at port A.
  const Series flowA = readCsvSeries(r.csvFile, "flow_a");
  EXPECT_GT(flowA.values.front(), 50.0);

  const nlohmann::json j = readJson(r.summaryFile);
  EXPECT_EQ(j["status"], "ok");
  EXPECT_TRUE(j["error"].is_null());
  EXPECT_DOUBLE_EQ(j["stop_time"].get<double>(), 0.1);
  EXPECT_NEAR(j["end_time"].get<double>(), 0.1, 1e-12);
  EXPECT_EQ(j["method"], std::string(engine::methodName(defaultMethod)));
  for (const char* key : {"wall_time", "realtime_factor", "rel_tol", "steps", "rhs_evals",
                          "zero_crossings", "resets"}) {
    EXPECT_TRUE(j[key].is_number()) << key;
  }
  EXPECT_TRUE(j["warnings"].is_array());
  EXPECT_DOUBLE_EQ(j["final"]["n"].get<double>(), n.values.back());
  EXPECT_DOUBLE_EQ(j["final"]["flow_a"].get<double>(), flowA.values.back());
}

TEST(ScenarioRun, AFailureKeepsEveryRowUpToItAndIsReported) {
  ScratchFolder dir;
  // The motor unit refuses a negative displacement setting: bt crosses zero at 1.25 s.
  const RunResult r = run(R"(
[model]
module = "Kesmar"
[time]
stop = 3
[inputs]
bt = { table = [[0, 50], [1, 50], [1.5, -50]] }
)",
                          dir);
  EXPECT_FALSE(r.summary.ok);
  EXPECT_NE(r.summary.error.find("asMOTOR"), std::string::npos) << r.summary.error;
  const Series bt = readCsvSeries(r.csvFile, "bt");
  EXPECT_GT(bt.times.back(), 1.2);
  EXPECT_LT(bt.times.back(), 1.26);
  EXPECT_GE(bt.values.back(), 0.0);

  const nlohmann::json j = readJson(r.summaryFile);
  EXPECT_EQ(j["status"], "error");
  EXPECT_EQ(j["error"], r.summary.error);
  EXPECT_DOUBLE_EQ(j["final"]["time"].get<double>(), bt.times.back());
}

// After a reset the rosenbrock method starts from the rates the major step has just computed
// (after its update) instead of evaluating the block there once more: the two are the same to the
// bit, so the built-in scenario writes the same signals.csv, byte for byte, with fewer evaluations.
TEST(ScenarioRun, FirstStageFromTheMajorStepLeavesTheSignalsByteIdentical) {
  ScratchFolder dir;
  Scenario s = defaultScenario({{"solver.method", "\"rosenbrock\""}});
  const RunResult reused = runScenario(s, RunOptions{dir.path() / "reused", false, false});
  s.solver.reuseMajorStepRates = false;
  const RunResult evaluated = runScenario(s, RunOptions{dir.path() / "evaluated", false, false});
  ASSERT_TRUE(reused.summary.ok) << reused.summary.error;
  ASSERT_TRUE(evaluated.summary.ok) << evaluated.summary.error;
  EXPECT_EQ(reused.summary.stats.steps, evaluated.summary.stats.steps);
  EXPECT_EQ(reused.summary.stats.rhsEvals + reused.summary.stats.resets + 1,
            evaluated.summary.stats.rhsEvals);
  const std::string signals = contents(reused.csvFile);
  EXPECT_GT(signals.size(), 1000000u);
  EXPECT_TRUE(signals == contents(evaluated.csvFile)) << "signals.csv differs";
}

// The report reads the values the run kept instead of reading signals.csv back: they are those
// of the file, to the bit, for a whole run and for one that stopped at a failure, whether they
// stayed in memory or went past the memory bound into the store's scratch file.
TEST(ScenarioRun, TheValuesKeptForTheReportAreThoseOfSignalsCsv) {
  struct Case {
    const char* what;
    std::string text;
    std::size_t bound;
  };
  const std::string unitRun =
      "[model]\nmodule = \"Lundor\"\n[time]\nstop = 20\n"
      "[inputs]\nn = { table = [[0, 1000], [20, 2000]] }\ndp = 150\n";
  // The motor unit refuses a negative displacement setting: bt crosses zero at 1.25 s.
  const std::string failingRun =
      "[model]\nmodule = \"Kesmar\"\n[time]\nstop = 3\n"
      "[inputs]\nbt = { table = [[0, 50], [1, 50], [1.5, -50]] }\n";
  const Case cases[] = {
      {"a whole run in memory", unitRun, RunOptions{}.keepValuesBytes},
      {"a run stopped by a failure", failingRun, RunOptions{}.keepValuesBytes},
      // 10 001 rows of 16 columns: the first block in memory, the rest in the scratch file.
      {"values beyond the memory bound", unitRun, ValueStore::defaultBlockRows * 16 * sizeof(double)},
      {"no memory at all", unitRun, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder dir;
    RunOptions options{dir.path() / "out", false, false};
    options.keepValuesBytes = c.bound;
    std::optional<ColumnValues> given;
    std::size_t inMemory = 0, memoryRows = 0;
    options.writeReport = [&](const std::filesystem::path&, const ValueStore* values) {
      if (values == nullptr) return;
      given.emplace(values->columns(), std::vector<double>(values->rows()));
      for (std::size_t k = 0; k < values->columns(); ++k)
        values->read(k, 0, values->rows(), (*given)[k].data());
      inMemory = values->rowsInMemory();
      memoryRows = values->memoryRows();
    };
    const RunResult r = runScenario(parseScenario(c.text, "unit.toml", dir.path()), options);
    const ColumnValues file = readValues(r.csvFile);
    ASSERT_EQ(file.size(), 16u);
    ASSERT_TRUE(given.has_value());
    EXPECT_TRUE(sameBits(*given, file)) << file[0].size() << " rows in the file";
    EXPECT_LE(inMemory, memoryRows);
  }
}

// The rows are written on a thread of their own: a write that fails there (here past a file-size
// limit of 100 kB, after the header and the first rows went through) still fails the run, and the
// report reads the rows the file kept rather than those in memory.
TEST(ScenarioRun, RowsThatCannotBeWrittenFailTheRun) {
  ScratchFolder dir;
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit small{100000, old.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  RunOptions options{dir.path() / "out", false, false};
  bool valuesGiven = true;
  options.writeReport = [&](const std::filesystem::path&, const ValueStore* values) {
    valuesGiven = values != nullptr;
  };
  const RunResult r =
      runScenario(parseScenario("[time]\nstop = 2.0\n", "unit.toml", dir.path()), options);
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_FALSE(valuesGiven);
  // Cut back to its last complete row.
  EXPECT_LE(std::filesystem::file_size(r.csvFile), 100000u);
  EXPECT_EQ(contents(r.csvFile).back(), '\n');
  EXPECT_FALSE(r.summary.ok);
  EXPECT_NE(r.summary.error.find("could not write all rows"), std::string::npos) << r.summary.error;
  EXPECT_EQ(readJson(r.summaryFile)["status"], "error");
}

// A second run into the folder writes a new signals.csv instead of writing over the earlier one:
// whoever still reads the earlier table (here through a second link to it) reads it whole.
TEST(ScenarioRun, AnEarlierTableIsReplacedNotWrittenOver) {
  ScratchFolder dir;
  const std::string unit = "[model]\nmodule = \"Lundor\"\n[time]\nstop = ";
  const RunResult first = run(unit + "0.2\n", dir);
  ASSERT_TRUE(first.summary.ok) << first.summary.error;
  const std::string earlier = contents(first.csvFile);
  std::filesystem::create_hard_link(first.csvFile, dir.path() / "earlier.csv");
  const RunResult second = run(unit + "0.1\n", dir);
  ASSERT_TRUE(second.summary.ok) << second.summary.error;
  EXPECT_TRUE(contents(dir.path() / "earlier.csv") == earlier);
  EXPECT_LT(contents(second.csvFile).size(), earlier.size());
}

TEST(ScenarioRun, ABlockThatDoesNotRegisterIsAnErrorWithEmptyResults) {
  ScratchFolder dir;
  // Files of an earlier, good run in the same folder.
  std::filesystem::create_directories(dir.path() / "out");
  dir.write("out/summary.json", "{\"status\": \"ok\"}\n");
  dir.write("out/signals.mat", "MATLAB 5.0 MAT-file");
  const RunResult r = run("[model]\nmodule = \"Pirsel\"\nparameters = [0.002]\n", dir);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "out" / "signals.mat"));
  EXPECT_FALSE(r.summary.ok);
  EXPECT_FALSE(r.summary.error.empty());
  EXPECT_EQ(firstLine(r.csvFile).rfind("time [s],bt [%]", 0), 0u);
  const nlohmann::json j = readJson(r.summaryFile);
  EXPECT_EQ(j["status"], "error");
  EXPECT_TRUE(j["final"].empty());
}

TEST(ResultWriter, WritesTheHeaderAtOnce) {
  ScratchFolder dir;
  const Scenario s = parseScenario("[model]\nmodule = \"Lundor\"\n", "unit.toml", dir.path());
  const ScenarioEnvironment environment(s);
  ResultWriter writer(dir.path() / "signals.csv", s, environment, false, false);
  // Before any row: a run with rows far apart shows its columns from the start.
  EXPECT_EQ(firstLine(dir.path() / "signals.csv").rfind("time [s],bt [%]", 0), 0u);
  writer.finish();
}

}  // namespace
}  // namespace travon::scenario
