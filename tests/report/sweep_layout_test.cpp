// The layout of a sweep's pictures: tick labels thinned to fit, cell labels where they fit, colour
// scales that clip stray values and say so.
#include "sweep_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "report_fixtures.h"
#include "travon/study_plots.h"

namespace travon::report {
namespace {

// The text of a heat map's page, mm: the axes' labels and the smaller cell labels.
const TextSize tickText{3.2, 2.6};
const TextSize cellText{2.6, 2.1};

std::vector<std::string> labels(const std::vector<std::string>& values) {
  std::vector<std::string> out;
  for (const auto& v : values) out.push_back(sweepTickLabel(v));
  return out;
}

std::vector<std::size_t> horizontal(const std::vector<std::string>& texts, double pitch) {
  std::vector<double> widths;
  for (const auto& t : texts) widths.push_back(labelWidth(t, tickText));
  return thinnedTicks(widths, pitch, tickText.charWidth);
}

// The values of a stepped axis of n values, as a plan writes them.
std::vector<std::string> steppedAxis(double from, double to, int n) {
  std::vector<std::string> values;
  for (int i = 0; i < n; ++i) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", from + (to - from) * i / (n - 1));
    values.push_back(text);
  }
  return values;
}

TEST(SweepLayout, TickLabelsReadAsPercentGAndOtherValuesAsWritten) {
  const std::pair<std::string, std::string> cases[] = {
      {"10000", "10000"},      {"12000", "12000"},          {"2.8333333333333333", "2.83333"},
      {"1e-05", "1e-05"},      {"0.5", "0.5"},              {"-40", "-40"},
      {"\"esdirk\"", "\"esdirk\""}, {"{ table = [[0, 0]] }", "{ table = [[0, 0]] }"}};
  for (const auto& [value, label] : cases) EXPECT_EQ(sweepTickLabel(value), label) << value;
}

TEST(SweepLayout, TicksAreThinnedUntilNeighbouringLabelsKeepTheirGap) {
  struct Case {
    const char* what;
    std::vector<double> extents;
    double pitch, gap;
    std::vector<std::size_t> ticks;
  };
  const Case cases[] = {
      {"all fit", {4, 4, 4, 4}, 5, 1, {0, 1, 2, 3}},
      {"exactly touching the gap", {4, 4, 4}, 5, 1, {0, 1, 2}},
      {"every second", {8, 8, 8, 8, 8}, 5, 1, {0, 2, 4}},
      {"every third", {12, 12, 12, 12, 12, 12, 12}, 5, 1, {0, 3, 6}},
      {"one long label between short ones", {2, 9, 2, 2, 2}, 5, 1, {0, 2, 4}},
      {"none fit beside another", {50, 50, 50}, 5, 1, {0}},
      {"a single value", {50}, 5, 1, {0}},
      {"no values", {}, 5, 1, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(thinnedTicks(c.extents, c.pitch, c.gap), c.ticks) << c.what;
}

// A 12 x 12 plan of large speeds and stepped displacements: on its page each of its cells is
// 16.9 x 8.8 mm (48 pixels wide), so every speed, every displacement and every cell's value is
// labelled. In a panel of the fixed width it would have (8.9 mm cells), the speeds run together
// ("6000 8001e+041.2e+04") unless thinned.
TEST(SweepLayout, ATwelveByTwelvePlanIsLabelledWhereItsLabelsFit) {
  const std::vector<std::string> speeds = labels(steppedAxis(6000, 28000, 12));
  const std::vector<std::string> displacements = labels(steppedAxis(30, 100, 12));
  EXPECT_EQ(speeds[2], "10000");
  EXPECT_EQ(displacements[1], "36.3636");
  std::vector<double> values;
  for (int i = 0; i < 144; ++i) values.push_back(0.0107 + 0.0016 * i - 1e-6 * i * i);

  const std::vector<std::size_t> all = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  EXPECT_EQ(horizontal(speeds, 16.9), all);
  EXPECT_EQ(thinnedTicks(std::vector<double>(12, tickText.height), 8.8, 0.5 * tickText.height), all);
  const std::vector<std::string> cells = cellLabels(values, 16.9, 8.8, cellText);
  for (std::size_t k = 0; k < cells.size(); ++k) EXPECT_FALSE(cells[k].empty()) << k;
  EXPECT_EQ(cells[0], "0.0107");
  EXPECT_EQ(cells[143], "0.2191");

  EXPECT_EQ(horizontal(speeds, 8.9), (std::vector<std::size_t>{0, 2, 4, 6, 8, 10}));
  // Half as high, the vertical labels thin out too.
  EXPECT_EQ(thinnedTicks(std::vector<double>(12, tickText.height), 4.4, 0.5 * tickText.height),
            (std::vector<std::size_t>{0, 2, 4, 6, 8, 10}));
}

TEST(SweepLayout, CellLabelsTakeTheDigitsThatFitOrNone) {
  struct Case {
    const char* what;
    std::vector<double> values;
    double width, height;
    std::vector<std::string> labels;
  };
  const double nan = std::nan("");
  const Case cases[] = {
      {"four digits fit", {1234.5, 0.5, nan}, 16.9, 8.8, {"1234", "0.5", "-"}},
      {"one long value takes every label to three digits", {-3.8716, 29.52, 192.04}, 14.0, 8.8,
       {"-3.87", "29.5", "192"}},
      {"two digits at the least", {-0.012345, 1.5}, 15.0, 8.8, {"-0.012", "1.5"}},
      {"a label too wide even then is left out", {-0.00012345, 7}, 15.0, 8.8, {"", "7"}},
      {"cells too low for text", {1, 2}, 16.9, 3.0, {"", ""}},
      {"too narrow for any", {1234, 5678}, 2.0, 8.8, {"", ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(cellLabels(c.values, c.width, c.height, cellText), c.labels) << c.what;
}

// One case far from the others (a motor that turned backwards, -1131 rpm, among speeds near 1500)
// is drawn in the scale's end colour, and the others keep the colours between.
TEST(SweepLayout, TheColourScaleClipsFarOutValuesOnly) {
  struct Case {
    const char* what;
    std::vector<double> values;
    double low, high;
    std::size_t below, above;
    const char* note;
  };
  const double nan = std::nan("");
  std::vector<double> speeds;
  for (int i = 0; i < 48; ++i) speeds.push_back(1480 + 10 * i);
  std::vector<double> withOutlier = speeds;
  withOutlier.push_back(-1131);
  std::vector<double> withTwo = withOutlier;
  withTwo.push_back(9000);
  const Case cases[] = {
      {"a ramp keeps its span", speeds, 1480, 1950, 0, 0, ""},
      {"one far below", withOutlier, 1480, 1950, 1, 0, "colours clipped to 1480 ... 1950: 1 case below"},
      {"one below, one above", withTwo, 1480, 1950, 1, 1,
       "colours clipped to 1480 ... 1950: 1 case below, 1 above"},
      {"NaN of failed cases left out", {nan, 1, 2, 3, nan, 4}, 1, 4, 0, 0, ""},
      // No spread between the quartiles: nothing to tell apart, nothing clipped.
      {"equal values and one other", {5, 5, 5, 5, 5, 5, 100}, 5, 100, 0, 0, ""},
      {"a single value, widened", {20}, 19, 21, 0, 0, ""},
      {"no values", {nan, nan}, 0, 1, 0, 0, ""},
  };
  for (const Case& c : cases) {
    const ColourScale s = colourScale(c.values);
    EXPECT_DOUBLE_EQ(s.low, c.low) << c.what;
    EXPECT_DOUBLE_EQ(s.high, c.high) << c.what;
    EXPECT_EQ(s.below, c.below) << c.what;
    EXPECT_EQ(s.above, c.above) << c.what;
    EXPECT_EQ(clippingNote(s), c.note) << c.what;
  }
}

using SweepPageTest = testing::ScratchFolder;

// A heat map's panel widens with its columns, so that each keeps room for its labels.
TEST_F(SweepPageTest, AHeatMapPanelWidensWithItsColumns) {
  const auto page = [&](int nx, const std::string& name) {
    SweepPlot plot;
    plot.title = "Sweep";
    plot.axes = {{"inputs.pump_speed [rpm]", steppedAxis(6000, 28000, nx), false},
                 {"inputs.motor_displacement [%]", steppedAxis(30, 100, 12), false}};
    SweepMetric metric{"efficiency [-]", {}};
    for (int k = 0; k < nx * 12; ++k) metric.values.push_back(0.01 * k);
    metric.values[5] = -40;  // clipped
    plot.metrics = {metric};
    const std::string png = path(name);
    plotSweep(plot, png);
    return testing::pngSize(png);
  };
  const auto narrow = page(4, "narrow.png"), wide = page(12, "wide.png");
  EXPECT_EQ(narrow.second, wide.second);
  EXPECT_GE(wide.first, static_cast<int>(12 * 48 / 0.58));
  EXPECT_LT(narrow.first, wide.first);
}

}  // namespace
}  // namespace travon::report
