// The four-quadrant calculation on the small test table: regions and quadrant slots in both
// configurations, continuity across every border, errors, and the cache and warning lifecycle.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "fixture_table.h"
#include "travon/entry.h"
#include "unit_model.h"

namespace {

using namespace unit_model;

constexpr double hsPump = 0.5;    // %
constexpr double hsMotor = 200;   // rpm
constexpr double hp = 20;         // bar
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

using Results = std::array<double, 5>;
using Selectors = std::array<double, 5>;
constexpr Selectors qsMs = {1, 0, 0, 0, 0};
constexpr Selectors all = {1, 1, 1, 1, 1};

// Table sets (table quadrant, mode) in quadrant slots 0..3.
constexpr int motorSlots[4][2] = {{0, 1}, {1, 0}, {2, 1}, {3, 0}};
constexpr int pumpSlots[4][2] = {{1, 1}, {0, 0}, {3, 1}, {2, 0}};

class FourQuadrantTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previousSink = travon::setWarningSink([this](const std::string& text) { warnings.push_back(text); });
  }
  void TearDown() override { travon::setWarningSink(previousSink); }

  // One call as a host entry call would make it.
  Results calc(int configuration, double bt, double n, double dp, Selectors s = {1, 1, 0, 0, 0}) {
    travon::EntryScope scope;
    Results r;
    r.fill(-1.0);
    fourQuadrantCalculation(bt, n, dp, hsPump, hsMotor, hp, configuration, s[0], s[1], s[2], s[3], s[4],
                            r.data());
    return r;
  }
  // The text of the error the call ends with, or "" when it returns.
  std::string errorOf(int configuration, double bt, double n, double dp, Selectors s, Results* r) {
    travon::EntryScope scope;
    try {
      fourQuadrantCalculation(bt, n, dp, hsPump, hsMotor, hp, configuration, s[0], s[1], s[2], s[3],
                              s[4], r->data());
    } catch (const travon::EntryError& e) {
      return e.what();
    }
    return "";
  }
  // Makes the next call with `configuration` rebuild the cache (with that call's selectors) and
  // re-arm the warnings, whatever earlier tests left: a call with the other configuration.
  void startFrom(int configuration) {
    calc(1 - configuration, 50, 1000, 100, {0, 0, 0, 0, 0});
    warnings.clear();
  }
  int warningsFor(const char* tag) const {
    return static_cast<int>(std::count_if(warnings.begin(), warnings.end(), [&](const std::string& w) {
      return w.rfind(tag, 0) == 0;
    }));
  }

  std::vector<std::string> warnings;
  travon::WarningSink previousSink;
};

// A point of the operating plane and the blend the result must be: weights of the four slot values,
// each taken at (bt, n, dp) = evaluation point.
struct RegionCase {
  const char* region;
  int configuration;
  double bt, n, dp;            // inputs
  double evalBt, evalN, evalDp;  // where the slots are evaluated
  std::array<double, 4> weight;  // of slots 0..3
};

const RegionCase regionCases[] = {
    // motor: s = n, slots are the quadrants of (n, dp)
    {"outer q0", 1, 60, 1500, 300, 60, 1500, 300, {1, 0, 0, 0}},
    {"outer q1", 1, 60, -1500, 300, 60, 1500, 300, {0, 1, 0, 0}},
    {"outer q2", 1, 60, -1500, -300, 60, 1500, 300, {0, 0, 1, 0}},
    {"outer q3", 1, 60, 1500, -300, 60, 1500, 300, {0, 0, 0, 1}},
    {"outer at the s-band edge", 1, 60, 200, 300, 60, 200, 300, {1, 0, 0, 0}},
    {"outer at the p-band edge", 1, 60, -1500, -20, 60, 1500, 20, {0, 0, 1, 0}},
    {"direction band on the axis", 1, 60, 0, 300, 60, 200, 300, {0.5, 0.5, 0, 0}},
    {"direction band q3", 1, 60, 100, -300, 60, 200, 300, {0, 0, 0.25, 0.75}},
    {"pressure band q0", 1, 60, 1500, 10, 60, 1500, 20, {0.75, 0, 0, 0.25}},
    {"pressure band q2", 1, 60, -1500, -10, 60, 1500, 20, {0, 0.25, 0.75, 0}},
    {"centre", 1, 60, 0, 0, 60, 200, 20, {0.25, 0.25, 0.25, 0.25}},
    {"centre off-axis", 1, 0, 100, 10, 0, 200, 20, {0.5625, 0.1875, 0.0625, 0.1875}},
    // pump: s = -Bt, slots are the quadrants of (Bt, dp) seen along s; only |n| enters
    {"outer, positive Bt", 0, 80, 1500, 300, 80, 1500, 300, {0, 1, 0, 0}},
    {"outer, negative speed dropped", 0, 80, -1500, 300, 80, 1500, 300, {0, 1, 0, 0}},
    {"outer, negative Bt", 0, -80, 1500, 300, 80, 1500, 300, {1, 0, 0, 0}},
    {"outer, negative Bt and dp", 0, -80, 1500, -300, 80, 1500, 300, {0, 0, 0, 1}},
    {"outer at the Bt-band edge", 0, 0.5, 1500, -300, 0.5, 1500, 300, {0, 0, 1, 0}},
    {"direction band", 0, 0.25, 1500, 300, 0.5, 1500, 300, {0.25, 0.75, 0, 0}},
    {"pressure band", 0, -80, 1500, -10, 80, 1500, 20, {0.25, 0, 0, 0.75}},
    {"centre", 0, 0, 1500, 0, 0.5, 1500, 20, {0.25, 0.25, 0.25, 0.25}},
};

TEST_F(FourQuadrantTest, RegionsBlendTheSlotsOfTheirConfiguration) {
  startFrom(asMOTOR);
  for (const RegionCase& c : regionCases) {
    const auto& slots = c.configuration == asMOTOR ? motorSlots : pumpSlots;
    const Results r = calc(c.configuration, c.bt, c.n, c.dp);
    for (int k : {quantityQs, quantityMs}) {
      double expected = 0.0;
      for (int slot = 0; slot < 4; ++slot) {
        expected += c.weight[slot] * fixture::setValue(k, slots[slot][0], slots[slot][1], c.evalBt, c.evalN, c.evalDp);
      }
      EXPECT_NEAR(r[k], std::max(expected, 0.0), 1e-9 * std::fabs(expected) + 1e-12)
          << c.region << (c.configuration == asMOTOR ? " (asMOTOR)" : " (asPUMP)") << ", quantity " << k;
    }
    EXPECT_EQ(r[quantityPs], 0.0);
    EXPECT_EQ(r[quantityVi], 0.0);
    EXPECT_EQ(r[quantityQL], 0.0);
  }
  EXPECT_TRUE(warnings.empty());
}

TEST_F(FourQuadrantTest, NegativeSlotValueIsReturnedAsZero) {
  // Motor quadrant 3 reads (3, 0), whose Ms set has a negative output factor.
  startFrom(asMOTOR);
  const Results r = calc(asMOTOR, 60, 1500, -300);
  EXPECT_EQ(r[quantityMs], 0.0);
  EXPECT_GT(r[quantityQs], 0.0);
}

// Continuity: every border of the bands and of the centre square, and both axes, approached from
// both sides, in both configurations, for every quantity with data.
TEST_F(FourQuadrantTest, ContinuousAcrossEveryBorder) {
  struct Config {
    int configuration;
    double hs;
    Selectors selectors;  // the quantities with complete data in this configuration
  };
  const Config configs[] = {{asMOTOR, hsMotor, {1, 1, 0, 1, 0}}, {asPUMP, hsPump, {1, 1, 0, 0, 1}}};
  for (const Config& cfg : configs) {
    // Operating point for a direction variable s and pressure p; the other variable is fixed.
    auto at = [&](double s, double p) {
      return cfg.configuration == asMOTOR ? calc(asMOTOR, 60, s, p, cfg.selectors)
                                          : calc(asPUMP, -s, 1500, p, cfg.selectors);
    };
    startFrom(cfg.configuration);
    const double h = cfg.hs;
    const std::vector<double> sLines = {-8 * h, -h, -0.5 * h, 0, 0.5 * h, h, 8 * h};
    const std::vector<double> pLines = {-300, -hp, -10, 0, 10, hp, 300};
    for (double sBorder : {-h, 0.0, h}) {
      for (double p : pLines) {
        const double e = 1e-9 * h;
        const Results below = at(sBorder - e, p), on = at(sBorder, p), above = at(sBorder + e, p);
        for (int k = 0; k < 5; ++k) {
          const double tol = 1e-6 * (1 + std::fabs(on[k]));
          EXPECT_NEAR(below[k], on[k], tol) << "cfg " << cfg.configuration << " s=" << sBorder << "- p=" << p << " k=" << k;
          EXPECT_NEAR(above[k], on[k], tol) << "cfg " << cfg.configuration << " s=" << sBorder << "+ p=" << p << " k=" << k;
        }
      }
    }
    for (double pBorder : {-hp, 0.0, hp}) {
      for (double s : sLines) {
        const double e = 1e-9 * hp;
        const Results below = at(s, pBorder - e), on = at(s, pBorder), above = at(s, pBorder + e);
        for (int k = 0; k < 5; ++k) {
          const double tol = 1e-6 * (1 + std::fabs(on[k]));
          EXPECT_NEAR(below[k], on[k], tol) << "cfg " << cfg.configuration << " s=" << s << " p=" << pBorder << "- k=" << k;
          EXPECT_NEAR(above[k], on[k], tol) << "cfg " << cfg.configuration << " s=" << s << " p=" << pBorder << "+ k=" << k;
        }
      }
    }
  }
  EXPECT_TRUE(warnings.empty());
}

TEST_F(FourQuadrantTest, ConfigurationAndSignErrorsLeaveResultsUntouched) {
  struct ErrorCase {
    int configuration;
    double bt, n;
    const char* message;  // "" when the call must pass
  };
  const char* motorSign = "in case Unit 'asMOTOR' parameter Bt [%] has to be always POSITIVE !!";
  const char* pumpSign = "in case Unit ''asPUMP'' parameter n [rpm] has to be always POSITIVE !!";
  const char* wrong = "Wrong parameter Unit_configuration. Please specify 'asPUMP' or 'asMOTOR'";
  const ErrorCase cases[] = {
      {asMOTOR, -1, 1500, motorSign}, {asMOTOR, nan, 1500, motorSign}, {asMOTOR, 0, 1500, ""},
      {asMOTOR, -0.0, 1500, ""},      {asMOTOR, 50, -1500, ""},        {asPUMP, 50, nan, pumpSign},
      {asPUMP, 50, -1500, ""},        {asPUMP, -50, 1500, ""},         {2, 50, 1500, wrong},
      {-1, 50, 1500, wrong},
  };
  for (const ErrorCase& c : cases) {
    const std::size_t live = travon::liveAllocationCount();
    Results r;
    r.fill(-7.0);
    EXPECT_EQ(errorOf(c.configuration, c.bt, c.n, 300, qsMs, &r), c.message)
        << "cfg " << c.configuration << " Bt " << c.bt << " n " << c.n;
    if (*c.message != '\0') {
      EXPECT_EQ(r, (Results{-7, -7, -7, -7, -7}));
      EXPECT_EQ(travon::liveAllocationCount(), live);
    }
  }
}

TEST_F(FourQuadrantTest, ShortCoefficientListEndsTheCallAfterTheEarlierQuantities) {
  // Motor slot 0 holds (0, 1), whose QL list is one coefficient short.
  startFrom(asMOTOR);
  Results r;
  r.fill(-7.0);
  EXPECT_EQ(errorOf(asMOTOR, 60, 1500, 300, all, &r),
            "pocet koeficientu je mensi nez je potreba pro vypocet Polyoutu");
  EXPECT_GT(r[quantityQs], 0.0);
  EXPECT_GT(r[quantityMs], 0.0);
  EXPECT_EQ(r[quantityPs], 0.0);  // no data: 0 and its warning
  EXPECT_GT(r[quantityVi], 0.0);
  EXPECT_EQ(r[quantityQL], -7.0);
  // Quadrant 1 does not read the short set.
  EXPECT_EQ(errorOf(asMOTOR, 60, -1500, 300, all, &r), "");
}

TEST_F(FourQuadrantTest, NaNOperatingPointGivesNaNForComputedQuantities) {
  startFrom(asMOTOR);
  const Results cases[] = {
      calc(asMOTOR, 60, nan, 300), calc(asMOTOR, 60, 1500, nan),
      calc(asPUMP, nan, 1500, 300), calc(asPUMP, 60, 1500, nan)};
  for (const Results& r : cases) {
    EXPECT_TRUE(std::isnan(r[quantityQs]));
    EXPECT_TRUE(std::isnan(r[quantityMs]));
    EXPECT_EQ(r[quantityVi], 0.0);  // not selected
  }
}

TEST_F(FourQuadrantTest, OnlyASelectorOfExactlyOneComputes) {
  for (double selector : {0.0, 0.5, 2.0, -1.0, nan}) {
    startFrom(asMOTOR);
    const Results r = calc(asMOTOR, 60, 1500, 300, {selector, selector, selector, selector, selector});
    EXPECT_EQ(r, (Results{0, 0, 0, 0, 0})) << "selector " << selector;
  }
  EXPECT_TRUE(warnings.empty());
}

TEST_F(FourQuadrantTest, MissingDataWarnsOncePerQuantityUntilRearmed) {
  const std::string psWarning =
      "[Ps]:Input DATA for your parameters are empty or selected Quantity(s) are wrong. Please follow "
      "instruction of Veltra Four Quadrant Calculation and specify correctly recommended Fixed parameters";
  startFrom(asPUMP);
  const Selectors psVi = {0, 0, 1, 1, 0};
  for (int call = 0; call < 3; ++call) {
    const Results r = calc(asPUMP, 60, 1500, 300, psVi);
    EXPECT_EQ(r[quantityPs], 0.0);
    EXPECT_EQ(r[quantityVi], 0.0);  // pump slot 3, (2, 0), has no Vi data
  }
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0], psWarning);
  EXPECT_EQ(warnings[1].substr(0, 5), "[Vi]:");
  EXPECT_EQ(warnings[1].substr(5), psWarning.substr(5));

  rearmWarnings();  // the end of a run
  calc(asPUMP, 60, 1500, 300, psVi);
  calc(asPUMP, 60, 1500, 300, psVi);
  EXPECT_EQ(warningsFor("[Ps]:"), 2);
  EXPECT_EQ(warningsFor("[Vi]:"), 2);

  // The motor's slots all hold Vi data.
  EXPECT_GT(calc(asMOTOR, 60, 1500, 300, psVi)[quantityVi], 0.0);
}

TEST_F(FourQuadrantTest, CacheIsKeptUntilTheConfigurationChanges) {
  startFrom(asMOTOR);
  calc(asMOTOR, 60, 1500, 300, {0, 0, 0, 0, 0});  // built with nothing selected
  const Results before = calc(asMOTOR, 60, 1500, 300, qsMs);
  EXPECT_EQ(before[quantityQs], 0.0);
  EXPECT_EQ(warningsFor("[Qs]:"), 1);

  calc(asPUMP, 60, 1500, 300, qsMs);
  const Results after = calc(asMOTOR, 60, 1500, 300, qsMs);
  EXPECT_NEAR(after[quantityQs], fixture::setValue(quantityQs, 0, 1, 60, 1500, 300), 1e-12);
}

TEST_F(FourQuadrantTest, AlternatingConfigurationsRebuildAndRearmEveryCall) {
  startFrom(asMOTOR);
  const Selectors qsPs = {1, 0, 1, 0, 0};
  calc(asMOTOR, 60, 1500, 300, qsPs);
  const std::size_t live = travon::liveAllocationCount();  // four Qs blocks kept
  for (int call = 0; call < 6; ++call) {
    const int configuration = call % 2 == 0 ? asPUMP : asMOTOR;
    const Results r = calc(configuration, 60, 1500, 300, qsPs);
    EXPECT_GT(r[quantityQs], 0.0);
    EXPECT_EQ(travon::liveAllocationCount(), live);  // the old row is freed as the new one is built
  }
  EXPECT_EQ(warningsFor("[Ps]:"), 7);
  // The same configuration again neither rebuilds nor warns.
  calc(asMOTOR, 60, 1500, 300, qsPs);
  EXPECT_EQ(warningsFor("[Ps]:"), 7);
  EXPECT_EQ(travon::liveAllocationCount(), live);
}

}  // namespace
