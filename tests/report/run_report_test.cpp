// The report files of a run written from the values it kept in memory: the same as those written
// from its signals.csv.
#include <charconv>
#include <memory>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "mat_contents.h"
#include "report_fixtures.h"
#include "results_table.h"
#include "travon/report.h"

namespace travon::report {
namespace {

using testing::matContents;
using testing::readText;
using testing::ScratchFolder;

using Values = std::vector<std::vector<double>>;

const std::vector<std::string> header = {
    "time [s]",          "pump_displacement [%]", "pump_speed [rpm]",   "motor_speed [rpm]",
    "motor_displacement [%]", "pump_torque [N·m]", "motor_torque [N·m]", "line_a_pressure [bar]",
    "line_b_pressure [bar]", "charge_pressure [bar]", "pump_power [kW]", "motor_power [kW]"};

// Smooth values with the special ones a run can write: a negative zero, a tiny number, an
// infinity and NaN (the double a reader of "nan" gets).
Values tableValues() {
  const std::size_t rows = 700;
  Values values(header.size());
  for (std::size_t r = 0; r < rows; ++r) {
    const double t = 0.002 * static_cast<double>(r);
    values[0].push_back(t);
    for (std::size_t c = 1; c < header.size(); ++c)
      values[c].push_back(10.0 * static_cast<double>(c) + std::sin(t * static_cast<double>(c)));
  }
  values[5][3] = -0.0;
  values[6][4] = 1e-300;
  values[7][5] = std::numeric_limits<double>::infinity();
  values[8][6] = std::numeric_limits<double>::quiet_NaN();
  return values;
}

std::string csvText(const Values& values) {
  std::string text;
  for (const auto& cell : header) text += (text.empty() ? "" : ",") + cell;
  text += '\n';
  char cell[32];
  for (std::size_t r = 0; r < values[0].size(); ++r) {
    for (std::size_t c = 0; c < values.size(); ++c) {
      if (c > 0) text += ',';
      text.append(cell, std::to_chars(cell, cell + sizeof cell, values[c][r]).ptr);
    }
    text += '\n';
  }
  return text;
}

using RunReportTest = ScratchFolder;

// The MAT file's contents, the overview and the page, written from memory, are those written from
// the file (the overview and the page byte for byte; the bytes of a MAT file hold the time it was
// made). Values that do not fit the table's header are not used: the files are then those of the
// file too.
TEST_F(RunReportTest, ValuesInMemoryGiveTheFilesOfTheTable) {
  const Values values = tableValues();
  const std::string csv = write("run/signals.csv", csvText(values));
  const std::string dir = path("run");
  const char* files[] = {"signals.mat", "overview.png", "report.html"};

  struct Written {
    std::string mat, png, html;
  };
  const auto writeAll = [&](const ResultsSource& source, MatVersion version) {
    const std::vector<std::string> failures =
        writeRunReport(source, dir, true, version, PlotFormat::Png, true);
    EXPECT_TRUE(failures.empty()) << failures.front();
    return Written{matContents(dir + "/signals.mat"), readText(dir + "/overview.png"),
                   readText(dir + "/report.html")};
  };

  // The values in a store: all in memory, or mostly in its scratch file.
  const auto stored = [&](const Values& columns, std::size_t memoryBytes, std::size_t blockRows) {
    auto store = std::make_unique<ValueStore>(columns.size(), path(""), memoryBytes, blockRows);
    std::vector<double> row(columns.size());
    for (std::size_t r = 0; r < columns[0].size(); ++r) {
      for (std::size_t c = 0; c < columns.size(); ++c) row[c] = columns[c][r];
      EXPECT_TRUE(store->append(row.data()));
    }
    return store;
  };
  Values columnLeftOut = values;
  columnLeftOut.pop_back();
  const auto inMemory = stored(values, ValueStore::defaultMemoryBytes, ValueStore::defaultBlockRows);
  const auto inScratchFile = stored(values, 0, 3);
  const auto tooFewColumns = stored(columnLeftOut, ValueStore::defaultMemoryBytes, 16);
  struct Case {
    const char* what;
    const ValueStore* values;
    bool fromMemory;
  };
  const Case cases[] = {
      {"the table's values in memory", inMemory.get(), true},
      {"the table's values, most in the scratch file", inScratchFile.get(), true},
      {"a column fewer than the header's", tooFewColumns.get(), false},
  };
  for (const MatVersion version : {MatVersion::V73, MatVersion::V5}) {
    const Written fromFile = writeAll(csv, version);
    ASSERT_FALSE(fromFile.mat.empty());
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (version == MatVersion::V73 ? ", MAT 7.3" : ", MAT 5"));
      const ResultsSource source(csv, c.values);
      EXPECT_EQ(ResultsTable(source).store() != nullptr, c.fromMemory);
      for (const char* file : files) std::filesystem::remove(dir + "/" + file);
      const Written fromMemory = writeAll(source, version);
      EXPECT_TRUE(fromMemory.mat == fromFile.mat) << "signals.mat differs";
      EXPECT_TRUE(fromMemory.png == fromFile.png) << "overview.png differs";
      EXPECT_TRUE(fromMemory.html == fromFile.html) << "report.html differs";
    }
  }
}

}  // namespace
}  // namespace travon::report
