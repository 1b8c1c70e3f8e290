// The in-memory run: the same columns, values, summary and warnings as the run that writes files.
#include <gtest/gtest.h>

#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"
#include "travon/scenario.h"
#include "travon/scenario_run.h"

namespace travon::scenario {
namespace {

using test_support::ScratchFolder;

std::vector<std::string> splitCells(const std::string& line) {
  std::vector<std::string> cells;
  std::stringstream in(line);
  std::string cell;
  while (std::getline(in, cell, ',')) {
    cells.push_back(cell);
  }
  return cells;
}

// The text signals.csv holds for a value.
std::string csvText(double value) {
  char cell[32];
  const auto result = std::to_chars(cell, cell + sizeof cell, value);
  return std::string(cell, result.ptr);
}

struct MemoryCase {
  const char* what;
  std::string text;
  std::vector<Override> overrides;
  bool ok;
};

void PrintTo(const MemoryCase& c, std::ostream* os) { *os << c.what; }

class MemoryRun : public ::testing::TestWithParam<MemoryCase> {};

TEST_P(MemoryRun, EqualsTheFilesOfTheFileRunToTheLastDigit) {
  ScratchFolder dir;
  const Scenario s = parseScenario(GetParam().text, "case.toml", dir.path(), GetParam().overrides);
  const RunResult files = runScenario(s, RunOptions{dir.path() / "out", false, false});
  std::vector<std::string> seen;
  const ColumnRun memory = runScenarioInMemory(
      s, MemoryRunOptions{[&seen](const std::string& text) { seen.push_back(text); }, {}, {}});

  ASSERT_EQ(memory.summary.ok, GetParam().ok) << memory.summary.error;
  EXPECT_EQ(memory.summary.error, files.summary.error);
  EXPECT_EQ(memory.summary.stats.steps, files.summary.stats.steps);
  EXPECT_EQ(memory.summary.stats.endTime, files.summary.stats.endTime);
  EXPECT_EQ(memory.summary.warnings, files.summary.warnings);
  EXPECT_EQ(seen, memory.summary.warnings);
  EXPECT_EQ(memory.summary.finalRow, files.summary.finalRow);

  std::ifstream csv(files.csvFile);
  std::string line;
  std::getline(csv, line);
  const std::vector<std::string> header = splitCells(line);
  ASSERT_EQ(memory.columns.size(), header.size());
  ASSERT_EQ(memory.values.size(), header.size());
  for (std::size_t c = 0; c < header.size(); ++c) {
    EXPECT_EQ(memory.columns[c].name + " [" + memory.columns[c].unit + "]", header[c]);
  }
  std::size_t rows = 0;
  while (std::getline(csv, line)) {
    const std::vector<std::string> cells = splitCells(line);
    ASSERT_EQ(cells.size(), header.size());
    for (std::size_t c = 0; c < cells.size(); ++c) {
      ASSERT_LT(rows, memory.values[c].size()) << header[c];
      ASSERT_EQ(csvText(memory.values[c][rows]), cells[c]) << header[c] << " row " << rows;
    }
    ++rows;
  }
  EXPECT_GT(rows, 10u);
  for (const auto& column : memory.values) {
    EXPECT_EQ(column.size(), rows);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MemoryRun,
    ::testing::Values(
        MemoryCase{"transmission", std::string(defaultScenarioText()), {{"time.stop", "2"}}, true},
        MemoryCase{"unit",
                   "[model]\nmodule = \"Lundor\"\n[time]\nstop = 0.5\n"
                   "[inputs]\nn = { table = [[0, 1000], [0.5, 2000]] }\n",
                   {},
                   true},
        // A vehicle and a speed controller add their columns to both.
        MemoryCase{"drive_cycle",
                   "[time]\nstop = 4\n[inputs]\npump_speed = 2000\n"
                   "pump_displacement = { control = true }\nmotor_displacement = { control = true }\n"
                   "[load]\nkind = \"vehicle\"\nmass = 6000\nwheel_radius = 0.55\nratio = 16\n"
                   "[control]\ntarget_speed = { table = [[0, 0], [4, 20]] }\n",
                   {},
                   true},
        // The motor unit refuses a negative displacement setting: the run stops at 1.25 s.
        MemoryCase{"failure",
                   "[model]\nmodule = \"Kesmar\"\n[time]\nstop = 3\n"
                   "[inputs]\nbt = { table = [[0, 50], [1, 50], [1.5, -50]] }\n",
                   {},
                   false}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(MemoryRun, ReportsProgressUpToTheStopTime) {
  const Scenario s = defaultScenario({{"time.stop", "0.5"}});
  double last = -1.0;
  bool increasing = true;
  const ColumnRun r = runScenarioInMemory(s, MemoryRunOptions{{}, [&](double t, double stop) {
                                                                increasing = increasing && t > last;
                                                                last = t;
                                                                EXPECT_EQ(stop, 0.5);
                                                              },
                                                              {}});
  ASSERT_TRUE(r.summary.ok) << r.summary.error;
  EXPECT_TRUE(increasing);
  EXPECT_DOUBLE_EQ(last, 0.5);
}

// A run that keeps only its last seconds holds the tail of every row's values (the rows of those
// seconds and the one before), and no more rows than twice those, however long it runs.
TEST(MemoryRun, KeepsOnlyTheLastSecondsWhenAsked) {
  const std::string unitRun =
      "[model]\nmodule = \"Lundor\"\n[time]\nstop = 60\noutput_interval = 0.001\n"
      "[inputs]\nn = { table = [[0, 1000], [60, 2000]] }\ndp = 150\n";
  const Scenario s = parseScenario(unitRun, "unit.toml", ".");
  const ColumnRun all = runScenarioInMemory(s);
  ASSERT_TRUE(all.summary.ok) << all.summary.error;
  const std::size_t rows = all.values[0].size();
  struct Case {
    double seconds;
    std::size_t first;  // the first row kept
  };
  // 60 001 rows, one a millisecond.
  const Case cases[] = {{2.0, rows - 2002}, {0.0, rows - 2}, {10.5, rows - 10502}, {100.0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    MemoryRunOptions options;
    options.keepLastSeconds = c.seconds;
    const ColumnRun last = runScenarioInMemory(s, options);
    ASSERT_TRUE(last.summary.ok) << last.summary.error;
    EXPECT_EQ(last.summary.finalRow, all.summary.finalRow);
    ASSERT_EQ(last.values.size(), all.values.size());
    const std::size_t kept = last.values[0].size();
    ASSERT_GE(kept, rows - c.first);
    EXPECT_LE(kept, std::max<std::size_t>(4096, 2 * (rows - c.first)));
    for (std::size_t k = 0; k < all.values.size(); ++k)
      EXPECT_TRUE(std::equal(last.values[k].begin(), last.values[k].end(),
                             all.values[k].end() - static_cast<std::ptrdiff_t>(kept)))
          << "column " << k;
  }
}

}  // namespace
}  // namespace travon::scenario
