// Reading measured loss maps from CSV, and fitting a set to one.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "loss_map.h"

namespace {

namespace fit = travon::fit;
using fit::Quantity;

// The name passed here is the prefix of each message expected in ReportsBadInputWithItsLine.
fit::LossMap read(const std::string& text) {
  std::istringstream in(text);
  return fit::readLossMap(in, "map.csv");
}

TEST(LossMap, ReadsColumnsInAnyOrderAndSkipsCommentsAndUnknownColumns) {
  const fit::LossMap map = read(
      "# bench run 12\n"
      "dp, Qs ,temperature,n,Bt\n"
      "\n"
      "300,2.5,50,3000,100\n"
      "# repeated at lower pressure\n"
      "150, ,51,3000,-100\n"
      "+20,0.25,49,1000,50\n");
  ASSERT_EQ(map.points.size(), 3u);
  // Blank and comment lines add no point, so index 1 is the 150 bar row, which is kept although
  // its Qs cell is blank.
  EXPECT_EQ(map.points[1].bt_percent, -100);
  EXPECT_EQ(map.points[2].dp_bar, 20);
  EXPECT_TRUE(map.hasColumn[static_cast<int>(Quantity::Qs)]);
  EXPECT_FALSE(map.hasColumn[static_cast<int>(Quantity::Ms)]);
  const std::vector<fit::Sample> qs = fit::samplesOf(map, Quantity::Qs);  // the empty cell is left out
  ASSERT_EQ(qs.size(), 2u);
  // Sample indices differ from point indices: with the blank cell dropped, sample 1 comes from
  // point 2.
  EXPECT_EQ(qs[1].value, 0.25);
  EXPECT_EQ(qs[1].point.n_rpm, 1000);
}

TEST(LossMap, ReadsAMapThatStartsWithAByteOrderMark) {
  // The first literal is split after \xBF because a hex escape takes in every hex digit that
  // follows, and the B of Bt is one. The second text needs the mark removed before the comment
  // sign is looked for.
  for (const char* text : {"\xEF\xBB\xBF" "Bt,n,dp,Qs\n100,3000,300,2\n",
                           "\xEF\xBB\xBF# rig 4\nBt,n,dp,Qs\n100,3000,300,2\n"}) {
    const fit::LossMap map = read(text);
    ASSERT_EQ(map.points.size(), 1u) << text;
    EXPECT_EQ(map.points[0].bt_percent, 100);
  }
}

TEST(LossMap, ReportsBadInputWithItsLine) {
  struct Case {
    std::string text;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"", "map.csv: no header line"},
      {"# only a comment\n", "map.csv: no header line"},
      {"Bt,n,Qs\n100,3000,2\n", "map.csv: missing column 'dp' (header line 1)"},
      {"Bt,n,dp,Qs,Qs\n", "map.csv:1: column 'Qs' appears twice"},
      {"Bt,n,dp,Qs\n100,3000,300,2\n100,3000,abc,2\n", "map.csv:3: column 'dp': 'abc' is not a finite number"},
      {"Bt,n,dp,Qs\n100,3000,300,2x\n", "map.csv:2: column 'Qs': '2x' is not a finite number"},
      {"Bt,n,dp,Qs\n\n100,,300,2\n", "map.csv:3: column 'n': '' is not a finite number"},
      {"Bt,n,dp,Qs\n100,nan,300,2\n", "map.csv:2: column 'n': 'nan' is not a finite number"},
      {"Bt,n,dp,Qs\n100,3000,300\n", "map.csv:2: 3 cells, the header has 4"},
      {"Bt;n;dp;Qs\n", "map.csv: missing column 'Bt'"},
      {"Bt,n,dp,Qs\n100,3000,300," + std::string(100000, '9') + "x\n",
       "map.csv:2: column 'Qs': '" + std::string(80, '9') + "...' (100001 bytes) is not a finite number"},
  };
  for (const Case& c : cases) {
    try {
      read(c.text);
      ADD_FAILURE() << "no error for:\n" << c.text;
    } catch (const fit::LossMapError& e) {
      // Only the start is compared, so a case may leave out the end of a message.
      EXPECT_EQ(std::string(e.what()).substr(0, c.message.size()), c.message) << c.text;
    }
  }
}

TEST(LossMap, FitsAMeasuredSetAndReportsItsResiduals) {
  // Qs = 14 * (0.1 + 0.2 z): a straight line in pressure.
  std::string text = "Bt,n,dp,Qs,Ms\n";
  // For i = 2 the row has dp 200 and Qs 14 * (0.1 + 0.1) = 2.8. The trailing comma leaves Ms
  // blank.
  for (int i = 0; i <= 4; ++i) text += "100,3000," + std::to_string(100 * i) + "," + std::to_string(14 * (0.1 + 0.2 * i / 4.0)) + ",\n";
  const fit::LossMap map = read(text);
  // Powers 0, 0, 1 give 1 * 1 * 2 = 2 coefficients, with z = dp / 400.
  const fit::MeasuredFit f = fit::fitMeasuredSet(map, Quantity::Qs, {{0, 0, 1}, {100, 5000, 400}, 14});
  EXPECT_EQ(f.set.coefficients, (std::vector<double>{0.1, 0.2}));
  EXPECT_LT(f.residuals.max, 1e-5);
  EXPECT_EQ(f.residuals.points, 5u);
  // Ms has a column but no values, which fails in the fit; Vi has no column at all, which is an
  // error of the map.
  EXPECT_THROW(fit::fitMeasuredSet(map, Quantity::Ms, {{0, 0, 1}, {100, 5000, 400}, 14}), fit::FitError);
  EXPECT_THROW(fit::fitMeasuredSet(map, Quantity::Vi, {{0, 0, 1}, {100, 5000, 400}, 14}), fit::LossMapError);
}

}  // namespace
