// Table data files through the commands: `travon fit --plan --table` writes one, and the units
// run on it with `travon unit --table` and `travon map --table`.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "fit_plan.h"
#include "test_support.h"
#include "travon/entry.h"
#include "travon/unit_points.h"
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

namespace {

using travon::catalogue::UnitTable;

// The unit module's ten outputs at a point, run on `table` (or on its own one).
std::vector<double> moduleOutputs(const std::string& module, const UnitTable* table, double bt, double n, double dp) {
  const double configuration = module == "Kesmar" ? 1 : 0;
  const travon::WarningSinkScope quiet([](const std::string&) {});  // Pirsel's [QL], every time
  travon::scenario::UnitEvaluator unit(module, configuration, table);
  const double u[5] = {bt, n, dp, module == "Kesmar" ? -1.0 : 1.0, 1.5e9};
  std::vector<double> y(10);
  unit.evaluate(u, y.data());
  unit.terminate();
  return y;
}

TEST(UnitModuleOnATable, ItsOwnTableGivenAsItsParameterGivesItsOwnOutputsBitForBit) {
  for (const char* module : {"Kesmar", "Lundor", "Pirsel"})
    for (const auto& p : {std::array<double, 3>{100, 3000, 300}, {40, 800, -150}, {0, 0, 0}, {100, 150, 10}}) {
      const std::vector<double> own = moduleOutputs(module, nullptr, p[0], p[1], p[2]);
      const std::vector<double> given =
          moduleOutputs(module, &travon::catalogue::builtInUnitTable(module), p[0], p[1], p[2]);
      EXPECT_EQ(std::memcmp(own.data(), given.data(), own.size() * sizeof(double)), 0) << module << " " << p[1];
    }
}

// The similarity law through the modules: the unit scaled to `displacement` at (bt, n / lambda, dp)
// against the unit at (bt, n, dp).
struct ModuleScaleCase {
  std::string what;
  const char* module;
  double displacement, bt, n, dp;
};

void PrintTo(const ModuleScaleCase& c, std::ostream* os) { *os << c.what; }

class ScaledUnitModule : public ::testing::TestWithParam<ModuleScaleCase> {};

TEST_P(ScaledUnitModule, GivesTheLawsFlowsTorquesAndEfficienciesAtCorrespondingPoints) {
  const ModuleScaleCase& c = GetParam();
  const UnitTable& base = travon::catalogue::builtInUnitTable(c.module);
  const UnitTable scaled = travon::catalogue::scaledUnitTable(base, c.displacement);
  const double lambda = std::cbrt(c.displacement / travon::catalogue::displacementAtFullSetting(base));
  const std::vector<double> y = moduleOutputs(c.module, nullptr, c.bt, c.n, c.dp);
  const std::vector<double> s = moduleOutputs(c.module, &scaled, c.bt, c.n / lambda, c.dp);
  // Outputs: Qs, Ms, Ps, Vi, QL, theoretical flow, theoretical torque, flow_a, flow_b, shaft torque.
  const double exponents[10] = {2, 3, 2, 3, 2, 2, 3, 2, 2, 3};
  for (int k = 0; k < 10; ++k)
    EXPECT_NEAR(s[k], y[k] * std::pow(lambda, exponents[k]), 1e-9 * std::fabs(y[k]) + 1e-12) << "output " << k;
  // Efficiencies as `travon map` works them out.
  const bool pump = std::string(c.module) != "Kesmar";
  const auto efficiency = [pump](const std::vector<double>& o) {
    return pump ? (o[7] / o[5]) * (o[6] / -o[9]) : (o[5] / -o[7]) * (o[9] / o[6]);
  };
  EXPECT_NEAR(efficiency(s), efficiency(y), 1e-12);
  EXPECT_GT(efficiency(y), 0.6);
}

INSTANTIATE_TEST_SUITE_P(
    Points, ScaledUnitModule,
    ::testing::Values(ModuleScaleCase{"motor 160 at 3000 rpm 300 bar", "Kesmar", 160, 100, 3000, 300},
                      ModuleScaleCase{"motor 160 at 60 % 1200 rpm 420 bar", "Kesmar", 160, 60, 1200, 420},
                      ModuleScaleCase{"motor 28 at 2000 rpm 250 bar", "Kesmar", 28, 100, 2000, 250},
                      ModuleScaleCase{"pump 135 at 2100 rpm 350 bar", "Lundor", 135, 100, 2100, 350},
                      ModuleScaleCase{"pump 28 at 40 % 3000 rpm 150 bar", "Lundor", 28, 40, 3000, 150},
                      ModuleScaleCase{"charge pump 30 at 2000 rpm 25 bar", "Pirsel", 30, 100, 2000, 25}),
    travon::test_support::NamedByWhat{});

TEST(TravonUnit, RunsTheUnitOnATableFile) {
  const ScratchFolder dir;
  travon::catalogue::writeUnitTable(travon::catalogue::scaledUnitTable(travon::catalogue::builtInUnitTable("Kesmar"), 160),
                                    dir.path("motor160.toml"));
  const auto scaled = runIn(dir, travon("unit Kesmar --bt 100 --n 1500 --dp 300 --table motor160.toml"));
  ASSERT_EQ(scaled.status, 0) << scaled.err;
  EXPECT_NE(scaled.out.find("table motor160.toml"), std::string::npos) << scaled.out;
  // Vi: 160 cm3 at the middle of the scaled table's range, a little more at 1500 rpm.
  const auto vi = scaled.out.find("Vi");
  ASSERT_NE(vi, std::string::npos);
  EXPECT_NEAR(std::stod(scaled.out.substr(vi + 2)), 160.0, 1.5) << scaled.out;
  // A table of another unit is refused.
  const auto other = runIn(dir, travon("unit Lundor --bt 100 --n 1500 --dp 300 --table motor160.toml"));
  EXPECT_EQ(other.status, 1);
  EXPECT_NE(other.err.find("the table motor160.toml is Kesmar's; the module 'Lundor' takes a table of its own"),
            std::string::npos) << other.err;
  const auto bad = runIn(dir, "printf 'format = 1\\n' > bad.toml && " + travon("unit Kesmar --bt 100 --n 1500 --dp 300 --table bad.toml"));
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("bad.toml:1: format: expected a string"), std::string::npos) << bad.err;
}

TEST(TravonMap, MapsTheUnitOnATableFileOverItsRange) {
  const ScratchFolder dir;
  travon::catalogue::writeUnitTable(travon::catalogue::scaledUnitTable(travon::catalogue::builtInUnitTable("Lundor"), 28),
                                    dir.path("pump28.toml"));
  const auto r = runIn(dir, travon("map Lundor --table pump28.toml -o m"));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string csv = travon::test_support::readText(dir.path("m/map.csv"));
  EXPECT_NE(csv.find("# coefficient table: pump28.toml\n"), std::string::npos);
  // The default grid runs to the scaled table's speed limit, 4019 rpm * (82/28)^(1/3) = 5745 rpm.
  const auto last = csv.rfind('\n', csv.size() - 2);
  EXPECT_NEAR(std::stod(csv.substr(csv.find(',', last + 1) + 1)), 5745.2, 0.5) << csv.substr(last);
}

}  // namespace
