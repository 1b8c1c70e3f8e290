// Plausibility of one shipped coefficient table, evaluated straight from its constant data. Built
// once per unit (TRAVON_TABLE_UNIT 0 Kesmar, 1 Lundor, 2 Pirsel, with that unit's TABLE_WIDTH),
// since every table source defines the same symbol.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "coefficient_fit.h"
#include "coefficient_table.h"
#include "loss_models.h"

namespace {

using travon::fit::CoefficientSet;
using travon::fit::OperatingPoint;
using travon::fit::Quantity;
using travon::fit::Unit;
using travon::fit::UnitMode;
namespace fit = travon::fit;

constexpr Unit unit = static_cast<Unit>(TRAVON_TABLE_UNIT);

// Header values of one filled set: highest powers, normalising values of n and dp, output factor.
struct ExpectedHeader {
  int quadrant, mode;
  Quantity quantity;
  int ex, ey, ez;
  double normN, normDp, factor;
};

// The filled sets of table quadrants 0 and 1; quadrants 2 and 3 repeat them.
std::vector<ExpectedHeader> expectedHeaders() {
  switch (unit) {
    case Unit::kesmar:
      return {{0, 1, Quantity::Qs, 2, 2, 1, 5006, 455, 14}, {0, 1, Quantity::Ms, 2, 2, 1, 5006, 455, 70},
              {0, 1, Quantity::Ps, 2, 2, 2, 5006, 455, 29}, {0, 1, Quantity::Vi, 1, 1, 1, 5006, 455, 117},
              {0, 1, Quantity::QL, 2, 2, 2, 5006, 455, 4},  {1, 0, Quantity::Qs, 2, 2, 2, 5005, 453, 21},
              {1, 0, Quantity::Ms, 2, 2, 2, 5005, 453, 72}, {1, 0, Quantity::Ps, 2, 2, 2, 5005, 453, 40},
              {1, 0, Quantity::Vi, 1, 1, 1, 5005, 453, 116}, {1, 0, Quantity::QL, 2, 2, 2, 5005, 453, 2}};
    case Unit::lundor:
      return {{0, 0, Quantity::Qs, 2, 2, 2, 4020, 455, 34}, {0, 0, Quantity::Ms, 3, 2, 3, 4020, 455, 64},
              {0, 0, Quantity::Ps, 3, 2, 3, 4020, 455, 33}, {0, 0, Quantity::Vi, 1, 1, 1, 4020, 455, 82},
              {0, 0, Quantity::QL, 3, 3, 3, 4020, 455, 18}, {1, 1, Quantity::Qs, 2, 2, 2, 4019, 460, 33},
              {1, 1, Quantity::Ms, 2, 2, 2, 4019, 460, 49}, {1, 1, Quantity::Ps, 3, 2, 3, 4019, 460, 33},
              {1, 1, Quantity::Vi, 1, 1, 1, 4019, 460, 85}, {1, 1, Quantity::QL, 3, 2, 3, 4019, 460, 26}};
    case Unit::pirsel:
      return {{0, 0, Quantity::Qs, 0, 2, 3, 4000, 35, 6}, {0, 0, Quantity::Ms, 0, 2, 2, 4000, 35, 5},
              {0, 0, Quantity::Vi, 1, 1, 1, 4000, 35, 18}, {1, 1, Quantity::Qs, 0, 2, 3, 4000, 35, 6},
              {1, 1, Quantity::Ms, 0, 2, 2, 4000, 35, 5}, {1, 1, Quantity::Vi, 1, 1, 1, 4000, 35, 18}};
  }
  return {};
}

// The loss model whose lists fill table set (quadrant, mode); the charge pump's pump-mode lists
// stand in all its sets.
UnitMode modelModeOf(int mode) { return unit == Unit::pirsel ? UnitMode::pump : static_cast<UnitMode>(mode); }

// The unit's own mode: the motor motors, the pumps pump. Table quadrant 0 holds it.
int ownMode() { return unit == Unit::kesmar ? 1 : 0; }

// Lists kept as they stand in the unit's original table, not fitted to the loss model.
bool isKeptList(int quadrant, int mode, Quantity q) {
  if (q != Quantity::Vi) return false;
  if (unit == Unit::pirsel) return true;
  return unit == Unit::kesmar && mode == 1 && quadrant % 2 == 0;
}

const double* cell(int j, int m, Quantity q, int r) { return coefTable[j][m][static_cast<int>(q)][r]; }

// The set as it stands in the table; none when it holds no data. Counted as the unit model counts.
std::optional<CoefficientSet> tableSet(int j, int m, Quantity q) {
  const double* list = cell(j, m, q, rowCoefficients);
  int count = 0;
  while (count < TABLE_WIDTH && list[count] != EMPTY_CELL) ++count;
  if (count == 0) return std::nullopt;
  CoefficientSet set;
  set.header.powers = {static_cast<int>(cell(j, m, q, rowPowerBt)[0]), static_cast<int>(cell(j, m, q, rowPowerN)[0]),
                       static_cast<int>(cell(j, m, q, rowPowerDp)[0])};
  set.header.norm = {cell(j, m, q, rowNormBt)[0], cell(j, m, q, rowNormN)[0], cell(j, m, q, rowNormDp)[0]};
  set.header.factor = cell(j, m, q, rowFactor)[0];
  set.coefficients.assign(list, list + count);
  return set;
}

double valueOf(int j, int m, Quantity q, const OperatingPoint& p) {
  const auto set = tableSet(j, m, q);
  return set ? fit::evaluateSet(*set, p) : 0.0;
}

fit::Normalisation normOf(int j, int m) { return tableSet(j, m, Quantity::Qs)->header.norm; }

std::string where(int j, int m, Quantity q, const OperatingPoint& p) {
  return std::string(fit::quantityName(q)) + " of set (" + std::to_string(j) + ", " + std::to_string(m) +
         ") at Bt " + std::to_string(p.bt_percent) + " %, n " + std::to_string(p.n_rpm) + " rpm, dp " +
         std::to_string(p.dp_bar) + " bar";
}

constexpr std::array<Quantity, 5> allQuantities = {Quantity::Qs, Quantity::Ms, Quantity::Ps, Quantity::Vi,
                                                   Quantity::QL};

// The filled (quadrant, mode) pairs of quadrants 0 and 1.
std::vector<std::array<int, 2>> filledSets() {
  if (unit == Unit::kesmar) return {{0, 1}, {1, 0}};
  return {{0, 0}, {1, 1}};
}

fit::Efficiencies efficienciesAt(int j, int m, const OperatingPoint& p) {
  return fit::unitEfficiencies(modelModeOf(m), p, valueOf(j, m, Quantity::Vi, p), valueOf(j, m, Quantity::Qs, p),
                               valueOf(j, m, Quantity::Ms, p), valueOf(j, m, Quantity::QL, p));
}

TEST(ShippedTable, LayoutHeadersAndEmptyCells) {
  const auto expected = expectedHeaders();
  for (int j = 0; j < 4; ++j)
    for (int m = 0; m < 2; ++m)
      for (Quantity q : allQuantities) {
        const ExpectedHeader* e = nullptr;
        for (const ExpectedHeader& h : expected)
          if (h.quadrant == j % 2 && h.mode == m && h.quantity == q) e = &h;
        SCOPED_TRACE(std::string(fit::quantityName(q)) + " of set (" + std::to_string(j) + ", " + std::to_string(m) + ")");
        for (int r = 0; r < tableSetRows; ++r)
          for (int c = 0; c < TABLE_WIDTH; ++c) {
            const double v = cell(j, m, q, r)[c];
            const bool holdsValue = e != nullptr && ((r < rowCoefficients && c == 0) ||
                                                      (r == rowCoefficients && c < (e->ex + 1) * (e->ey + 1) * (e->ez + 1)));
            EXPECT_EQ(v == EMPTY_CELL, !holdsValue) << "row " << r << ", cell " << c;
          }
        if (e == nullptr) continue;
        const auto set = tableSet(j, m, q);
        ASSERT_TRUE(set);
        EXPECT_EQ(set->header.powers.bt, e->ex);
        EXPECT_EQ(set->header.powers.n, e->ey);
        EXPECT_EQ(set->header.powers.dp, e->ez);
        EXPECT_EQ(set->header.norm.bt_percent, 100.0);
        EXPECT_EQ(set->header.norm.n_rpm, e->normN);
        EXPECT_EQ(set->header.norm.dp_bar, e->normDp);
        EXPECT_EQ(set->header.factor, e->factor);
      }
}

// The table set that (j, m) repeats: quadrants 2 and 3 repeat 0 and 1; the charge pump's filled
// sets all repeat (0, 0).
std::array<int, 2> originalOf(int j, int m) {
  if (unit == Unit::pirsel && (j % 2 == 1) == (m == 1)) return {0, 0};
  return {j % 2, m};
}

TEST(ShippedTable, QuadrantCopiesAreExact) {
  for (int j = 0; j < 4; ++j)
    for (int m = 0; m < 2; ++m)
      for (Quantity q : allQuantities) {
        const auto [jo, mo] = originalOf(j, m);
        for (int r = 0; r < tableSetRows; ++r)
          for (int c = 0; c < TABLE_WIDTH; ++c)
            ASSERT_EQ(cell(j, m, q, r)[c], cell(jo, mo, q, r)[c])
                << fit::quantityName(q) << " of set (" << j << ", " << m << "), row " << r << ", cell " << c;
      }
}

TEST(ShippedTable, KeptListsStandVerbatim) {
  std::vector<double> kept;
  int j = 0, m = 0;
  if (unit == Unit::kesmar) {
    kept = {-0.035705, -0.0010807, -0.019522, 0.00096563, 1.0022, 0.00036304, 0.0058601, 0.0015344};
    m = 1;
  } else if (unit == Unit::pirsel) {
    kept = {0.983, -1.2821e-15, -0.10319, 1.7128e-15, 0, 0, 0, 0};
  } else {
    GTEST_SKIP() << "Lundor has no kept list";
  }
  EXPECT_EQ(tableSet(j, m, Quantity::Vi)->coefficients, kept);
}

// Loss flows and loss torque never negative and growing with pressure; loss torque growing with
// speed above 10 % of the normalising speed. On a 21-point grid over the normalised box.
TEST(ShippedTable, LossesArePositiveAndMonotonic) {
  constexpr int steps = 20;
  for (const auto [j, m] : filledSets()) {
    const fit::Normalisation norm = normOf(j, m);
    for (Quantity q : {Quantity::Qs, Quantity::Ms, Quantity::QL}) {
      if (!tableSet(j, m, q)) continue;
      int failures = 0;
      for (int a = 0; a <= steps && failures < 5; ++a)
        for (int b = 0; b <= steps && failures < 5; ++b)
          for (int c = 0; c <= steps && failures < 5; ++c) {
            const OperatingPoint p{norm.bt_percent * a / steps, norm.n_rpm * b / steps, norm.dp_bar * c / steps};
            const double v = valueOf(j, m, q, p);
            const double scale = tableSet(j, m, q)->header.factor;
            const double tolerance = 1e-6 * scale;  // rounding of the coefficients
            if (v < -tolerance) {
              ADD_FAILURE() << where(j, m, q, p) << " is negative: " << v;
              ++failures;
            }
            if (c < steps) {
              const OperatingPoint higher{p.bt_percent, p.n_rpm, norm.dp_bar * (c + 1) / steps};
              if (valueOf(j, m, q, higher) < v - tolerance) {
                ADD_FAILURE() << where(j, m, q, p) << " falls with pressure";
                ++failures;
              }
            }
            if (q == Quantity::Ms && b >= steps / 10 && b < steps) {
              const OperatingPoint faster{p.bt_percent, norm.n_rpm * (b + 1) / steps, p.dp_bar};
              if (valueOf(j, m, q, faster) < v - tolerance) {
                ADD_FAILURE() << where(j, m, q, p) << " falls with speed";
                ++failures;
              }
            }
          }
    }
  }
}

// Efficiency windows of the unit in its own mode at its check points.
struct EfficiencyCase {
  Unit unit;
  double bt, speedFraction, speed_rpm, dp_bar;  // speed as a fraction of the normalising speed, or in rpm
  double volumetricLow, volumetricHigh, hydromechanicalLow, hydromechanicalHigh, totalLow, totalHigh;
};

TEST(ShippedTable, EfficienciesAtCheckPoints) {
  const std::vector<EfficiencyCase> cases = {
      {Unit::kesmar, 100, 0.6, 0, 300, 0.97, 0.98, 0.94, 0.96, 0.91, 0.93},
      {Unit::kesmar, 30, 0.6, 0, 300, 0.0, 1.0, 0.0, 1.0, 0.74, 0.80},
      {Unit::lundor, 100, 0.6, 0, 300, 0.94, 0.97, 0.93, 0.95, 0.89, 0.92},
      {Unit::lundor, 30, 0.6, 0, 300, 0.0, 1.0, 0.0, 1.0, 0.74, 0.80},
      {Unit::pirsel, 100, 0, 2000, 25, 0.96, 0.99, 0.75, 0.88, 0.0, 1.0},
  };
  const int j = 0, m = ownMode();
  for (const EfficiencyCase& c : cases) {
    if (c.unit != unit) continue;
    const OperatingPoint p{c.bt, c.speed_rpm > 0 ? c.speed_rpm : c.speedFraction * normOf(j, m).n_rpm, c.dp_bar};
    const fit::Efficiencies e = efficienciesAt(j, m, p);
    SCOPED_TRACE(where(j, m, Quantity::Vi, p));
    EXPECT_GE(e.volumetric, c.volumetricLow);
    EXPECT_LE(e.volumetric, c.volumetricHigh);
    EXPECT_GE(e.hydromechanical, c.hydromechanicalLow);
    EXPECT_LE(e.hydromechanical, c.hydromechanicalHigh);
    EXPECT_GE(e.total, c.totalLow);
    EXPECT_LE(e.total, c.totalHigh);
  }
}

// Gap losses barely depend on the displacement setting: at 30 % the power lost is 60-85 % of
// that at full setting.
TEST(ShippedTable, LossesAtSmallSettingStayClose) {
  if (unit == Unit::pirsel) GTEST_SKIP() << "the charge pump has a fixed displacement";
  for (const auto [j, m] : filledSets()) {
    const double n = 0.6 * normOf(j, m).n_rpm;
    auto powerLoss = [&, j = j, m = m](double bt) {
      const OperatingPoint p{bt, n, 300};
      return fit::powerLossOf(p, valueOf(j, m, Quantity::Qs, p), valueOf(j, m, Quantity::Ms, p),
                              valueOf(j, m, Quantity::QL, p));
    };
    const double ratio = powerLoss(30) / powerLoss(100);
    EXPECT_GE(ratio, 0.60) << "set (" << j << ", " << m << ")";
    EXPECT_LE(ratio, 0.85) << "set (" << j << ", " << m << ")";
  }
}

// The fitted displacement lists stay within 2 % below the swept volume for settings of 10 % and up.
TEST(ShippedTable, FittedDisplacementFollowsTheSetting) {
  for (const auto [j, m] : filledSets()) {
    if (isKeptList(j, m, Quantity::Vi)) continue;
    const double maxDisplacement = fit::lossModel(unit, modelModeOf(m)).parameters.maxDisplacement_cm3;
    const fit::Normalisation norm = normOf(j, m);
    for (int a = 1; a <= 10; ++a)
      for (int b = 0; b <= 10; ++b)
        for (int c = 0; c <= 10; ++c) {
          const OperatingPoint p{10.0 * a, norm.n_rpm * b / 10, norm.dp_bar * c / 10};
          const double ratio = valueOf(j, m, Quantity::Vi, p) / (maxDisplacement * p.bt_percent / 100);
          ASSERT_GE(ratio, 0.98) << where(j, m, Quantity::Vi, p);
          ASSERT_LE(ratio, 1.0 + 1e-4) << where(j, m, Quantity::Vi, p);  // 1e-4: rounding to 5 digits
        }
  }
}

// Ps is the power lost: Ms*omega + dp*(Qs + QL), within 1 % or 0.2 kW.
TEST(ShippedTable, PowerLossMatchesTheOtherQuantities) {
  for (const auto [j, m] : filledSets()) {
    if (!tableSet(j, m, Quantity::Ps)) continue;
    const fit::Normalisation norm = normOf(j, m);
    for (int a = 0; a <= 10; ++a)
      for (int b = 0; b <= 10; ++b)
        for (int c = 0; c <= 10; ++c) {
          const OperatingPoint p{norm.bt_percent * a / 10, norm.n_rpm * b / 10, norm.dp_bar * c / 10};
          const double ps = valueOf(j, m, Quantity::Ps, p);
          const double expected = fit::powerLossOf(p, valueOf(j, m, Quantity::Qs, p), valueOf(j, m, Quantity::Ms, p),
                                                   valueOf(j, m, Quantity::QL, p));
          ASSERT_NEAR(ps, expected, std::max(0.01 * expected, 0.2)) << where(j, m, Quantity::Ps, p);
        }
  }
}

// Every fitted list against its loss model, between the points it was fitted on: RMS within 1 % of
// the output factor, maximum within 3 %.
TEST(ShippedTable, FitResidualsAgainstTheLossModel) {
  for (const auto [j, m] : filledSets()) {
    const fit::UnitLossModel model = fit::lossModel(unit, modelModeOf(m));
    for (Quantity q : allQuantities) {
      const auto set = tableSet(j, m, q);
      if (!set || isKeptList(j, m, q)) continue;
      std::vector<fit::Sample> samples;
      for (const OperatingPoint& p : fit::boxGrid(set->header.norm, 16))  // off the 11-point fit grid
        samples.push_back({p, fit::lossQuantity(model, q, p)});
      const fit::Residuals r = fit::residuals(*set, samples);
      EXPECT_LE(r.rms, 0.01 * set->header.factor) << fit::quantityName(q) << " of set (" << j << ", " << m << ")";
      EXPECT_LE(r.max, 0.03 * set->header.factor) << where(j, m, q, r.worstPoint);
    }
  }
}

// Efficiencies from the table and from the loss model differ by at most half a point where the
// unit normally works (setting >= 30 %, speed and pressure >= 10 % of their normalising values).
TEST(ShippedTable, EfficiencyErrorAgainstTheLossModel) {
  for (const auto [j, m] : filledSets()) {
    const fit::UnitLossModel model = fit::lossModel(unit, modelModeOf(m));
    const fit::Normalisation norm = normOf(j, m);
    for (int a = 3; a <= 10; ++a)
      for (int b = 1; b <= 10; ++b)
        for (int c = 1; c <= 10; ++c) {
          const OperatingPoint p{norm.bt_percent * a / 10, norm.n_rpm * b / 10, norm.dp_bar * c / 10};
          const double vi = valueOf(j, m, Quantity::Vi, p);  // the same displacement on both sides
          const fit::Efficiencies table = efficienciesAt(j, m, p);
          const fit::Efficiencies reference =
              fit::unitEfficiencies(modelModeOf(m), p, vi, fit::internalLossFlow_lpm(model, p),
                                    fit::lossTorque_Nm(model, p), tableSet(j, m, Quantity::QL) ? fit::caseLeakage_lpm(model, p) : 0.0);
          ASSERT_NEAR(table.total, reference.total, 0.005) << where(j, m, Quantity::Vi, p);
        }
  }
}

}  // namespace
