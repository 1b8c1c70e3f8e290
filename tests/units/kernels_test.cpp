// The kernels of the unit model: coefficient blocks, the polynomial, its per-slot evaluation and
// bilinear interpolation (with the small test table of fixture_table.cpp).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "coefficient_table.h"
#include "fixture_table.h"
#include "travon/entry.h"
#include "unit_model.h"

namespace {

using namespace unit_model;

// A counted list: the count, then the coefficients.
std::vector<double> counted(std::vector<double> coefficients) {
  // The size is read before the insertion takes place, so the count leaves itself out: {4.25}
  // becomes {1, 4.25}.
  coefficients.insert(coefficients.begin(), static_cast<double>(coefficients.size()));
  return coefficients;
}

// Evaluates the list at a fixed point and returns the error text, or "" when the call succeeds;
// the value itself is dropped.
std::string errorOf(const std::vector<double>& list, const double (&powers)[3]) {
  try {
    Polyout(0.3, 0.4, 0.5, list.data(), powers);
  } catch (const travon::EntryError& e) {
    return e.what();
  }
  return "";
}

TEST(Polyout, ConstantTermWhateverTheVariables) {
  const double powers[3] = {0, 0, 0};
  for (double v : {0.0, 2.5, 1e6}) {
    // Powers of 0 leave a single term, so no variable enters the result. The temporary list lives
    // until the end of the full expression, which keeps data() valid during the call.
    EXPECT_EQ(Polyout(v, -v, 3 * v, counted({4.25}).data(), powers), 4.25);
    EXPECT_EQ(Polyout(v, -v, 3 * v, counted({-4.25}).data(), powers), 0.0);
  }
}

// With powers 1, 1, 1 the coefficient of x^px y^py z^pz sits at index 4 px + 2 py + pz; x z, for
// example, is at 4 + 1 = 5. Unequal coefficients make a swapped order show up in the sum.
TEST(Polyout, TermOrderRunsZFastestXSlowest) {
  const double c[8] = {1.5, -2.0, 3.0, 0.7, -1.1, 2.2, 0.9, -0.4};
  const double powers[3] = {1, 1, 1};
  const double x = 0.8, y = 0.6, z = 0.3;
  const double expected = c[0] + c[1] * z + c[2] * y + c[3] * y * z + c[4] * x + c[5] * x * z +
                          c[6] * x * y + c[7] * x * y * z;
  // Pointers do not convert to double, so the inner braces choose the vector's iterator-range
  // constructor and copy the eight values.
  EXPECT_NEAR(Polyout(x, y, z, counted({c, c + 8}).data(), powers), expected, 1e-14);
}

TEST(Polyout, PowersAgreeWithLibraryPow) {
  // One distinct coefficient per term: the sum checks every power 0..3 of x and z, 0..2 of y.
  const double powers[3] = {3, 2, 3};
  std::vector<double> c;
  double expected = 0.0;
  const double x = 0.83, y = 1.37, z = 0.59;
  for (int px = 0; px <= 3; ++px)
    for (int py = 0; py <= 2; ++py)
      for (int pz = 0; pz <= 3; ++pz) {
        // The size is read before the push, so the coefficients run 1.0, 1.25, 1.5 and so on up to
        // 12.75. The loops nest as the list is ordered, with z innermost.
        const double coefficient = 1.0 + c.size() * 0.25;
        c.push_back(coefficient);
        expected += std::pow(x, px) * std::pow(y, py) * std::pow(z, pz) * coefficient;
      }
  // (3 + 1)(2 + 1)(3 + 1) = 48 terms.
  ASSERT_EQ(c.size(), 48u);
  EXPECT_NEAR(Polyout(x, y, z, counted(c).data(), powers), expected, 1e-13 * expected);
}

// 1.9, 0.5 and 1.2 act as 1, 0 and 1, which needs 2 * 1 * 2 = 4 coefficients. A power of -1 leaves
// no exponent to run through, so the sum is empty and the result is 0 rather than an error.
TEST(Polyout, PowersActAsTheirIntegerPartAndNegativeGivesNoTerms) {
  const std::vector<double> list = counted({2.0, 3.0, 5.0, 7.0});
  const double whole[3] = {1, 0, 1};
  const double fractional[3] = {1.9, 0.5, 1.2};
  EXPECT_EQ(Polyout(0.5, 9.0, 0.25, list.data(), fractional), Polyout(0.5, 9.0, 0.25, list.data(), whole));
  const double negative[3] = {1, -1, 1};
  EXPECT_EQ(Polyout(0.5, 9.0, 0.25, list.data(), negative), 0.0);
}

TEST(Polyout, NegativeSumIsZeroAndNaNPassesThrough) {
  const double powers[3] = {0, 0, 1};
  EXPECT_EQ(Polyout(0, 0, 0.5, counted({0.2, -1.0}).data(), powers), 0.0);  // 0.2 - 0.5 = -0.3
  // The clamp at 0 must not swallow NaN. Its form matters: std::max(0.0, sum) would return 0 here,
  // because a comparison with NaN is false.
  EXPECT_TRUE(std::isnan(Polyout(0, 0, std::nan(""), counted({0.2, -1.0}).data(), powers)));
}

// Powers 2, 2, 2 need 3 * 3 * 3 = 27 coefficients: 26 or none are refused, 27 are enough.
TEST(Polyout, TooFewCoefficientsEndTheCallExtraOnesAreIgnored) {
  const double powers[3] = {2, 2, 2};
  std::vector<double> c(27, 0.5);
  const std::string message = "pocet koeficientu je mensi nez je potreba pro vypocet Polyoutu";
  EXPECT_EQ(errorOf(counted(std::vector<double>(26, 0.5)), powers), message);
  EXPECT_EQ(errorOf(counted({}), powers), message);
  EXPECT_EQ(errorOf(counted(c), powers), "");

  std::vector<double> longer = c;
  // Large enough to swamp the sum if the surplus coefficient were ever read.
  longer.push_back(1e9);
  EXPECT_EQ(Polyout(0.3, 0.4, 0.5, counted(longer).data(), powers),
            Polyout(0.3, 0.4, 0.5, counted(c).data(), powers));
}

TEST(InterpolateBilinear, CornersCentreAndInterior) {
  // Corners: 1 (2, -1), 2 (-2, -1), 3 (2, 1), 4 (-2, 1).
  auto f = [](double x, double y) {
    // The arguments are the four corner x values, the four y values, the four corner values and
    // then the point. Corner 1 lies at the larger x, so code that assumes ascending x would mirror
    // the result.
    return interpolateBilinear(2, -2, 2, -2, -1, -1, 1, 1, 10, 20, 30, 40, x, y);
  };
  EXPECT_DOUBLE_EQ(f(2, -1), 10);
  EXPECT_DOUBLE_EQ(f(-2, -1), 20);
  EXPECT_DOUBLE_EQ(f(2, 1), 30);
  EXPECT_DOUBLE_EQ(f(-2, 1), 40);
  EXPECT_DOUBLE_EQ(f(0, 0), 25);
  // Interior point: weights (x + 2)/4 toward x = 2 and (y + 1)/2 toward y = 1.
  const double wx = 0.75, wy = 0.25;  // at (1, -0.5)
  // By numbers: 0.75 * 12.5 + 0.25 * 32.5 = 17.5.
  EXPECT_DOUBLE_EQ(f(1, -0.5), (1 - wy) * (wx * 10 + (1 - wx) * 20) + wy * (wx * 30 + (1 - wx) * 40));
}

class CoefficientBlockTest : public ::testing::Test {
 protected:
  // As a member, the entry scope is open before the test body starts and closes after it, so
  // blocks are built and used inside one scope.
  travon::EntryScope scope;
};

TEST_F(CoefficientBlockTest, AssemblesHeaderCountAndCoefficients) {
  // Qs of (table quadrant 1, mode 1): id 4, a full row of 8 with zeros inside.
  const CoefficientBlock* b = buildCoefficientBlock(1, 1, quantityQs);
  ASSERT_NE(b, nullptr);
  // The block puts the normalising values before the powers, the reverse of the table's row order.
  // The eighth number is the coefficient count, which Polyout expects directly in front of the
  // coefficients.
  const std::vector<double> header(b, b + 8);
  EXPECT_EQ(header, (std::vector<double>{100, 1000, 100, 1, 1, 1, 1, 8}));
  const std::vector<double> coefficients(b + 8, b + 16);
  EXPECT_EQ(coefficients, (std::vector<double>{4, 0.125, 0.25, 0, 0.5, 0, 0, 0}));
}

// Building a block accepts a list that is too short for its powers and just counts 7; it is
// evaluation that refuses it. Only the empty-cell mark ends a list, so the zeros before it count
// as coefficients.
TEST_F(CoefficientBlockTest, ShortListIsCountedToTheFirstMark) {
  const CoefficientBlock* b = buildCoefficientBlock(0, 1, quantityQL);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b[blockCountedList], 7);
  EXPECT_EQ(b[blockCountedList + 7], 0.0);  // last coefficient
}

// An empty set is reported by a null pointer, and the unchanged allocation count shows that
// nothing is left to free.
TEST_F(CoefficientBlockTest, EmptySetGivesNoBlockAndAllocatesNothing) {
  const std::size_t before = travon::liveAllocationCount();
  EXPECT_EQ(buildCoefficientBlock(0, 0, quantityPs), nullptr);
  EXPECT_EQ(buildCoefficientBlock(2, 0, quantityVi), nullptr);
  EXPECT_EQ(travon::liveAllocationCount(), before);
}

TEST_F(CoefficientBlockTest, EvaluateQuadrantsWritesOnlyTheChosenSlots) {
  const int sets[4][2] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}};
  const CoefficientBlock* blocks[4];
  for (int slot = 0; slot < 4; ++slot) blocks[slot] = buildCoefficientBlock(sets[slot][0], sets[slot][1], quantityMs);
  const double bt = 40, n = 1500, dp = 250;
  auto value = [&](int slot) { return fixture::setValue(quantityMs, sets[slot][0], sets[slot][1], bt, n, dp); };

  const QuadrantBlocks prepared = prepareQuadrantBlocks(blocks);
  EvaluationPoint point(bt, n, dp);
  // No slot evaluates to -7 here, so a slot that still holds it was not written.
  double out[4] = {-7, -7, -7, -7};
  // The selector is one-based: 3 means slot 2, while 0 means all four slots.
  evaluateQuadrants(prepared, point, 3, out);
  EXPECT_EQ(out[0], -7);
  EXPECT_EQ(out[1], -7);
  EXPECT_NEAR(out[2], value(2), 1e-12);
  EXPECT_EQ(out[3], -7);

  evaluateQuadrants(prepared, point, 0, out);
  for (int slot = 0; slot < 4; ++slot) EXPECT_NEAR(out[slot], value(slot), 1e-12) << "slot " << slot;
  // The clamp at 0 applies to the polynomial, before the factor. Set (3, 0) gives 27 + 0.4 + 3 +
  // 7.5 = 37.9, and its factor -1 turns that into -37.9.
  EXPECT_LT(out[3], 0.0);  // the negative output factor of (3, 0) gives a negative slot value
}

// Hand-made blocks: header (norms, powers, factor), count, coefficients.
std::vector<double> handBlock(double normBt, double normN, double normDp, double factor,
                              std::vector<double> coefficients) {
  // The powers are fixed at 1, 1, 1, so a complete block needs eight coefficients; passing seven
  // makes a short one.
  std::vector<double> b = {normBt, normN, normDp, 1, 1, 1, factor, static_cast<double>(coefficients.size())};
  b.insert(b.end(), coefficients.begin(), coefficients.end());
  return b;
}

// Each slot evaluated on its own: the value the shared evaluation must give to the bit.
double alone(const std::vector<double>& b, double bt, double n, double dp) {
  // The variables are divided by the block's own normalising values first and the factor is
  // applied last. Keep this order, because the comparisons against it are exact and a regrouping
  // could round differently.
  return Polyout(bt / b[blockNormBt], n / b[blockNormN], dp / b[blockNormDp], b.data() + blockCountedList,
                 b.data() + blockPowers) *
         b[blockFactor];
}

TEST(SharedEvaluation, EqualsEverySlotEvaluatedAlone) {
  travon::EntryScope scope;
  const std::vector<double> c = {0.31, -1.7, 2.9, 0.44, -0.23, 1.3, 0.77, -2.1};
  const std::vector<double> a = handBlock(100, 4000, 450, 12.5, c);
  // Slot 1: A's coefficients at another normalising speed; slot 2: A's numbers in other memory;
  // slot 3: A's normalising values with another factor.
  const std::vector<std::vector<double>> slots = {a, handBlock(100, 4100, 450, 12.5, c), a,
                                                  handBlock(100, 4000, 450, 9.5, c)};
  const CoefficientBlock* blocks[4] = {slots[0].data(), slots[1].data(), slots[2].data(), slots[3].data()};
  const QuadrantBlocks prepared = prepareQuadrantBlocks(blocks);
  // sameAs names the earliest slot with the same numbers. Slot 2 points to 0 although its block
  // lies in other memory, so contents are compared, not addresses; another normalising value or
  // factor keeps slots 1 and 3 on their own.
  EXPECT_EQ(std::vector<int>(prepared.sameAs, prepared.sameAs + 4), (std::vector<int>{0, 1, 0, 3}));

  for (const auto& [bt, n, dp] : {std::tuple{37.0, 1234.5, 321.0}, std::tuple{0.5, 200.0, 20.0},
                                   std::tuple{99.0, 3999.0, 1.0e-3}}) {
    EvaluationPoint point(bt, n, dp);
    double out[4];
    evaluateQuadrants(prepared, point, 0, out);
    for (int slot = 0; slot < 4; ++slot) EXPECT_EQ(out[slot], alone(slots[slot], bt, n, dp)) << "slot " << slot;
    // One slot at a time, after the others have set the point's variables.
    for (int slot = 3; slot >= 0; --slot) {
      double one[4] = {-7, -7, -7, -7};
      // Slot 2 shares its numbers with slot 0, yet asked for alone it must still be computed,
      // since slot 0 is not evaluated in that call.
      evaluateQuadrants(prepared, point, slot + 1, one);
      EXPECT_EQ(one[slot], out[slot]) << "slot " << slot;
    }
  }
}

// An EvaluationPoint is used with two prepared rows in turn, so scaled variables from one must not
// be reused for the other: dp = 30 is 30/450 = 0.067 in the first and 30/35 = 0.857 in the second.
// Going back to the first row checks the change in both directions.
TEST(SharedEvaluation, ANewNormalisingValueInTheSameSlotIsDividedOutAgain) {
  travon::EntryScope scope;
  const std::vector<double> first = handBlock(100, 4000, 450, 1, {1, 2, 3, 4, 5, 6, 7, 8});
  const std::vector<double> second = handBlock(100, 4000, 35, 1, {1, 2, 3, 4, 5, 6, 7, 8});
  const CoefficientBlock* row1[4] = {first.data(), first.data(), first.data(), first.data()};
  const CoefficientBlock* row2[4] = {second.data(), second.data(), second.data(), second.data()};
  const QuadrantBlocks q1 = prepareQuadrantBlocks(row1), q2 = prepareQuadrantBlocks(row2);
  EvaluationPoint point(60, 1500, 30);
  double out[4];
  evaluateQuadrants(q1, point, 1, out);
  EXPECT_EQ(out[0], alone(first, 60, 1500, 30));
  evaluateQuadrants(q2, point, 1, out);
  EXPECT_EQ(out[0], alone(second, 60, 1500, 30));
  evaluateQuadrants(q1, point, 1, out);
  EXPECT_EQ(out[0], alone(first, 60, 1500, 30));
}

TEST(SharedEvaluation, AShortListIsRefusedWhereItIsEvaluated) {
  travon::EntryScope scope;
  const std::vector<double> full = handBlock(100, 4000, 450, 1, {1, 2, 3, 4, 5, 6, 7, 8});
  const std::vector<double> shortList = handBlock(100, 4000, 450, 1, {1, 2, 3, 4, 5, 6, 7});
  const CoefficientBlock* blocks[4] = {full.data(), shortList.data(), full.data(), shortList.data()};
  // Preparing a row with short lists does not throw; the error comes only when such a slot is
  // evaluated.
  const QuadrantBlocks prepared = prepareQuadrantBlocks(blocks);
  EvaluationPoint point(60, 1500, 30);
  double out[4];
  // Takes the one-based selector, so 1 and 3 reach the full lists and 2 and 4 the short ones.
  auto error = [&](int which) -> std::string {
    try {
      evaluateQuadrants(prepared, point, which, out);
    } catch (const travon::EntryError& e) {
      return e.what();
    }
    return "";
  };
  const std::string message = "pocet koeficientu je mensi nez je potreba pro vypocet Polyoutu";
  EXPECT_EQ(error(1), "");
  EXPECT_EQ(error(3), "");
  EXPECT_EQ(error(2), message);
  EXPECT_EQ(error(4), message);
  // Selector 0 evaluates all four slots, so one short list is enough to end the call.
  EXPECT_EQ(error(0), message);
}

}  // namespace
