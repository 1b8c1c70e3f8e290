// Table data files through the commands: `travon fit --plan --table` writes one, and the units
// run on it with `travon unit --table` and `travon map --table`.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fit_plan.h"
#include "test_support.h"
#include "travon/unit_tables.h"

namespace {

using travon::test_support::runIn;
using travon::test_support::ScratchFolder;

std::string travon(const std::string& arguments) { return std::string("'") + TRAVON_APP + "' " + arguments; }

// A plan of one straight line in pressure, Ms = 5 * (1 + 2 z), measured at 40 and 90 % setting,
// 1000 to 3000 rpm, 5 to 30 bar.
void writePlan(const ScratchFolder& dir, const std::string& unit, int width) {
  std::string map = "Bt,n,dp,Ms\n";
  for (int bt : {40, 90})
    for (int n : {1000, 3000})
      for (int dp : {5, 10, 20, 30}) map += std::to_string(bt) + "," + std::to_string(n) + "," + std::to_string(dp) + "," + std::to_string(5 * (1 + 2 * dp / 40.0)) + "\n";
  dir.write("ms.csv", map);
  dir.write("plan.toml", (unit.empty() ? "" : "unit = \"" + unit + "\"\n") + "width = " + std::to_string(width) +
                             "\n[[set]]\nmap = \"ms.csv\"\nquantity = \"Ms\"\nsets = [[0, 0], [1, 1], [2, 0], [3, 1]]\n"
                             "powers = [0, 0, 1]\nnorm = [100, 4000, 40]\nfactor = 5\n");
}

TEST(TravonFit, WritesATableDataFileWithTheRangeOfTheMaps) {
  const ScratchFolder dir;
  writePlan(dir, "Pirsel", 12);
  const auto r = runIn(dir, travon("fit --plan plan.toml --table pirsel.toml"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("Ms: 16 points, RMS 0 N*m", 0), 0u) << r.out;  // the report, no table source
  EXPECT_EQ(r.out.find("coefTable"), std::string::npos);
  const travon::catalogue::UnitTable t = travon::catalogue::readUnitTable(dir.path("pirsel.toml"));
  EXPECT_EQ(t.unit, "Pirsel");
  EXPECT_EQ(t.kind, "charge_pump");
  EXPECT_EQ(t.settingMin, 40);
  EXPECT_EQ(t.settingMax, 90);
  EXPECT_EQ(t.speedMin, 1000);
  EXPECT_EQ(t.speedMax, 3000);
  EXPECT_EQ(t.pressureMin, 5);
  EXPECT_EQ(t.pressureMax, 30);
  const std::vector<double> cells = travon::fit::tableCells(travon::fit::fitTablePlan(dir.path("plan.toml")).source);
  ASSERT_EQ(t.cells.size(), cells.size());
  EXPECT_EQ(std::memcmp(t.cells.data(), cells.data(), cells.size() * sizeof(double)), 0);
  EXPECT_EQ(t.cells[10 * 12 + 7 * 12 + 1], 2);  // Ms of (0, 0): 1 + 2 z
  // With --output as well, the table source is written beside it.
  const auto both = runIn(dir, travon("fit --plan plan.toml --table again.toml --output pirsel_table.cpp"));
  ASSERT_EQ(both.status, 0) << both.err;
  EXPECT_NE(travon::test_support::readText(dir.path("pirsel_table.cpp")).find("coefTable"), std::string::npos);
  EXPECT_EQ(travon::test_support::readText(dir.path("again.toml")), travon::test_support::readText(dir.path("pirsel.toml")));
}

TEST(TravonFit, RefusesATableDataFileForAnUnknownUnitOrWidth) {
  struct Case {
    const char* what;
    std::string unit;
    int width;
    const char* arguments;
    const char* message;
  };
  for (const Case& c : {Case{"no unit", "", 12, "fit --plan plan.toml --table t.toml", "name the unit in the plan"},
                        Case{"another width", "Kesmar", 12, "fit --plan plan.toml --table t.toml",
                             "the plan's width 12 is not Kesmar's 27"},
                        Case{"no plan", "Pirsel", 12, "fit ms.csv --table t.toml", "--table writes a whole table: give its --plan"}}) {
    const ScratchFolder dir;
    writePlan(dir, c.unit, c.width);
    const auto r = runIn(dir, travon(c.arguments));
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.path("t.toml"))) << c.what;
  }
}

}  // namespace
