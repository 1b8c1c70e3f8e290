// Whole tables fitted from a TOML plan and its loss maps.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "fit_plan.h"
#include "loss_map.h"
#include "test_support.h"

namespace {

namespace fit = travon::fit;
namespace fs = std::filesystem;

// A folder of its own per test, removed afterwards.
class FitPlan : public ::testing::Test {
 protected:
  void SetUp() override {
    // Ms = 5 * (1 + 2 z) at every speed: a straight line in pressure.
    std::ofstream map(folder / "pump.csv");
    map << "Bt,n,dp,Ms\n";
    for (int n : {1000, 3000})
      for (int dp : {0, 100, 200, 300}) map << "100," << n << "," << dp << "," << 5 * (1 + 2 * dp / 400.0) << "\n";
  }

  fs::path writePlan(const std::string& text) {
    std::ofstream(folder / "plan.toml") << text;
    return folder / "plan.toml";
  }

  const travon::test_support::ScratchFolder scratch;
  const fs::path& folder = scratch.path();
};

constexpr const char* goodEntry =
    "[[set]]\nmap = \"pump.csv\"\nquantity = \"Ms\"\nsets = [[0, 0], [2, 0]]\npowers = [0, 0, 1]\n"
    "norm = [100, 4000, 400]\nfactor = 5\n";

TEST_F(FitPlan, FillsTheNamedSetsAndLeavesTheRestEmpty) {
  const fit::FittedTable t = fit::fitTablePlan(writePlan(std::string("unit = \"Lundor\"\nwidth = 4\n") + goodEntry));
  EXPECT_EQ(t.source.width, 4);
  for (int j = 0; j < 4; ++j)
    for (int m = 0; m < 2; ++m)
      for (int k = 0; k < fit::quantityCount; ++k) {
        const bool filled = (j == 0 || j == 2) && m == 0 && k == static_cast<int>(fit::Quantity::Ms);
        ASSERT_EQ(t.source.sets[j][m][k].has_value(), filled) << j << m << k;
        if (filled) {
          EXPECT_EQ(t.source.sets[j][m][k]->coefficients, (std::vector<double>{1, 2}));
        }
      }
  ASSERT_EQ(t.report.size(), 1u);
  EXPECT_EQ(t.report[0].rfind("Ms: 8 points, RMS 0 N*m", 0), 0u) << t.report[0];
  EXPECT_NE(t.report[0].find("table sets (0, 0) (2, 0)"), std::string::npos) << t.report[0];
}

TEST_F(FitPlan, ReportsBadPlansByEntry) {
  struct Case {
    std::string plan;
    std::string message;
  };
  const std::string entry = goodEntry;
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string s = entry;
    s.replace(s.find(from), from.size(), to);
    return "width = 4\n" + s;
  };
  const std::vector<Case> cases = {
      {"width = \n", "plan.toml:1: "},
      {entry, "plan.toml: width: missing: give the cells per table row"},
      {"width = 4\n", "plan.toml: [[set]]: no entries: the plan fills no table set"},
      {"width = 4\nset = 1\n", "plan.toml:2: [[set]]: expected entries [[set]], one per fit"},
      {"width = 5.5e19\n" + entry, "plan.toml:1: width: expected a whole number from 1 to 2147483647, found 5.5e+19"},
      {"widht = 4\n" + entry, "plan.toml:1: widht: unknown key (known: unit, width, set)"},
      {replaced("factor = 5", "factr = 5"),
       "plan.toml:8: set 1 factr: unknown key (known: map, quantity, sets, powers, norm, factor)"},
      {replaced("map = \"pump.csv\"\n", ""), "plan.toml:2: set 1 map: missing: give the loss map (CSV file)"},
      {replaced("[[0, 0], [2, 0]]", "[[1e30, 0]]"),
       "plan.toml:5: set 1 sets quadrant: expected a whole number from 0 to 3, found 1e+30"},
      {replaced("\"Ms\"", "\"Mx\""), "plan.toml:4: set 1 quantity: expected one of Qs, Ms, Ps, Vi, QL, found 'Mx'"},
      {replaced("[0, 0, 1]", "[0, 1]"), "plan.toml:6: set 1 powers: must be a list of three numbers"},
      {replaced("[0, 0, 1]", "[0, 0, 1.5]"), "plan.toml:2: set 1: highest powers must be whole numbers from 0 to 9"},
      {replaced("factor = 5", "factor = 0"), "plan.toml:2: set 1: the output factor must be a non-zero number"},
      {replaced("[[0, 0], [2, 0]]", "[[4, 0]]"),
       "plan.toml:5: set 1 sets quadrant: expected a whole number from 0 to 3, found 4"},
      {replaced("[[0, 0], [2, 0]]", "[[0, 2]]"), "plan.toml:5: set 1 sets mode: expected a whole number from 0 to 1, found 2"},
      {replaced("[[0, 0], [2, 0]]", "[[0]]"), "plan.toml:5: set 1 sets: each entry is [table quadrant 0-3, mode 0-1]"},
      {replaced("[[0, 0], [2, 0]]", "[[0, 0], [0, 0]]"), "plan.toml:5: set 1 sets: Ms of table set (0, 0) is filled twice"},
      {"width = 1\n" + entry, "plan.toml:2: set 1: 2 coefficients do not fit a row of 1 cells"},
      {replaced("factor = 5", "factor = 9007199254740993"),
       "plan.toml:8: set 1 factor: the integer 9007199254740993 has no exact double"},
      {replaced("[100, 4000, 400]", "[100, 4000,\n  -9007199254740993]"),
       "plan.toml:8: set 1 norm: the integer -9007199254740993 has no exact double"},
      {replaced("factor = 5", "factor = \"5\""), "plan.toml:8: set 1 factor: expected a number, found a string"},
      {"width = 4\n\xC3\xBC = 1\n", "plan.toml:2: a character outside ASCII"},
  };
  for (const Case& c : cases) {
    try {
      fit::fitTablePlan(writePlan(c.plan));
      ADD_FAILURE() << "no error for:\n" << c.plan;
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST_F(FitPlan, PassesMapAndFitErrorsOn) {
  const std::string base = "width = 4\n";
  std::string missingMap = base + goodEntry;
  missingMap.replace(missingMap.find("pump.csv"), 8, "none.csv");
  EXPECT_THROW(fit::fitTablePlan(writePlan(missingMap)), fit::LossMapError);
  std::string tooHigh = base + goodEntry;
  tooHigh.replace(tooHigh.find("[0, 0, 1]"), 9, "[0, 2, 1]");  // two speeds cannot carry power 2
  EXPECT_THROW(fit::fitTablePlan(writePlan(tooHigh)), fit::FitError);
}

}  // namespace
