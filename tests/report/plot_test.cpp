// Plots of results tables: the overview page and chosen signals.
#include <plplot/plstream.h>
#include <png.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "page.h"
#include "report_fixtures.h"
#include "travon/report.h"
#include "travon/study_plots.h"

namespace travon::report {
namespace {

using testing::pngSize;
using testing::readText;
using testing::ScratchFolder;

// A table with the named columns (time first) and a few rows of smooth values.
std::string table(const std::vector<std::string>& cells) {
  std::ostringstream text;
  text << "time [s]";
  for (const auto& c : cells) text << ',' << c;
  text << '\n';
  for (int row = 0; row < 50; ++row) {
    const double t = row * 0.1;
    text << t;
    for (std::size_t c = 0; c < cells.size(); ++c)
      text << ',' << 10.0 * static_cast<double>(c + 1) + std::sin(t + static_cast<double>(c));
    text << '\n';
  }
  return text.str();
}

const std::vector<std::string> transmissionColumns = {
    "pump_displacement [%]", "pump_speed [rpm]",      "motor_speed [rpm]",
    "motor_displacement [%]", "pump_torque [N·m]",    "motor_torque [N·m]",
    "lineAPressureState [Pa]", "line_a_pressure [bar]", "line_b_pressure [bar]",
    "charge_pressure [bar]",  "pump_power [kW]",      "motor_power [kW]"};

std::vector<std::string> withColumns(const std::vector<std::string>& extra) {
  std::vector<std::string> columns = transmissionColumns;
  columns.insert(columns.end(), extra.begin(), extra.end());
  return columns;
}

using PlotTest = ScratchFolder;

// The whole table as the sweeps and the Python package take it from signals.csv: the reader of
// every command, with its comments, torn last line, units and refusals.
TEST_F(PlotTest, AResultsTableIsReadWholeAsEveryCommandReadsIt) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::vector<double>> values;  // by column
    const char* error;                        // part of the message; nullptr: read
  };
  const Case cases[] = {
      {"plain", "time [s],p [bar]\n0,1\n0.5,2\n", {{0, 0.5}, {1, 2}}, nullptr},
      {"comments and blank lines", "# run 1\ntime [s],p [bar]\n0,1\n# a note\n\n0.5,2\n", {{0, 0.5}, {1, 2}},
       nullptr},
      {"torn last line", "time [s],p [bar]\n0,1\n0.5,2\n1,", {{0, 0.5}, {1, 2}}, nullptr},
      {"byte-order mark", "\xEF\xBB\xBFtime [s],p [bar]\n0,1\n", {{0}, {1}}, nullptr},
      {"header only", "time [s],p [bar]\n", {{}, {}}, nullptr},
      {"quoted header cells", "\"time [s]\",\"p [bar]\"\n0,1\n", {{0}, {1}}, nullptr},
      {"repeated name", "time [s],p [bar],p [Pa]\n0,1,2\n", {}, "column 'p' appears twice"},
      {"short row", "time [s],p [bar]\n0,1\n0.5\n", {}, "line 3: 1 cells, the header has 2"},
      {"not a number", "time [s],p [bar]\n0,x\n", {}, "line 2: column 'p' is not a number"},
  };
  for (const Case& c : cases) {
    const std::string csv = write("signals.csv", c.text);
    try {
      const ResultsColumns table = readResultsTable(csv);
      EXPECT_EQ(c.error, nullptr) << c.what;
      EXPECT_EQ(table.names, (std::vector<std::string>{"time", "p"})) << c.what;
      EXPECT_EQ(table.units, (std::vector<std::string>{"s", "bar"})) << c.what;
      EXPECT_EQ(table.values, c.values) << c.what;
    } catch (const ReportError& e) {
      ASSERT_NE(c.error, nullptr) << c.what << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
  }
  // A quoted header cell that holds a comma is one column.
  const ResultsColumns comma = readResultsTable(write("signals.csv", "time [s],\"p, raw [bar]\"\n0,1\n"));
  EXPECT_EQ(comma.names, (std::vector<std::string>{"time", "p, raw"}));
}

// A run's page is titled with the scenario its summary names, not with the folder it lies in.
TEST_F(PlotTest, ARunPageIsTitledWithTheScenarioOfItsSummaryElseItsFolder) {
  struct Case {
    const char* folder;
    const char* summary;  // nullptr: none
    const char* title;
  };
  const Case cases[] = {
      {"elsewhere", "{\"scenario\": \"pump\", \"status\": \"ok\"}", "Travon run: pump"},
      {"plain", nullptr, "Travon run: plain"},
      {"torn", "{\"scenario\": \"pu", "Travon run: torn"},
      {"odd", "{\"scenario\": 5}", "Travon run: odd"},
  };
  for (const Case& c : cases) {
    const std::string csv = write(std::string(c.folder) + "/signals.csv", "time [s]\n0\n");
    if (c.summary != nullptr) write(std::string(c.folder) + "/summary.json", c.summary);
    EXPECT_EQ(runPageTitle(csv), c.title) << c.folder;
  }
}

TEST_F(PlotTest, OverviewHasOnePanelPerQuantityPresent) {
  struct Case {
    const char* what;
    std::vector<std::string> columns;
    std::size_t panels;
  };
  const Case cases[] = {
      {"transmission run", transmissionColumns, 5},
      {"vehicle run", withColumns({"vehicle_speed [km/h]", "target_speed [km/h]"}), 6},
      // A controlled inertia: its target (rpm) is no vehicle's.
      {"controlled inertia run", withColumns({"target_speed [rpm]"}), 5},
      {"without powers", {"line_a_pressure [bar]", "pump_speed [rpm]", "pump_torque [N·m]",
                          "motor_displacement [%]"}, 4},
      // Not a transmission run: every signal, one panel per unit.
      {"unit module run", {"bt [%]", "n [rpm]", "dp [bar]", "Qs [l/min]", "QL [l/min]"}, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string png = path("overview.png");
    plotOverview(write("signals.csv", table(c.columns)), png, PlotFormat::Png);
    const PageSize expected = timePageSize(c.panels);
    EXPECT_EQ(pngSize(png), std::make_pair(expected.width, expected.height));
  }
}

// The pixels of a PNG file, three bytes a pixel, row by row.
struct Pixels {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  const unsigned char* at(int x, int y) const { return &rgb[3 * (std::size_t(y) * width + x)]; }
};

Pixels readPng(const std::string& file) {
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  Pixels pixels;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return pixels;
  image.format = PNG_FORMAT_RGB;
  pixels.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.rgb.data(), 0, nullptr)) return {};
  pixels.width = static_cast<int>(image.width);
  pixels.height = static_cast<int>(image.height);
  return pixels;
}

// A PNG page is recorded and then rasterized and encoded in bands of rows on several threads:
// whatever the bands a page's height gives, it holds the pixels that cairo's own PNG writer makes
// of the same drawing, drawn straight onto one image.
TEST_F(PlotTest, APngPageHoldsThePixelsOfCairosOwnWriter) {
  const auto draw = [](plstream& pls) {
    pls.vpor(0.1, 0.9, 0.1, 0.9);
    pls.wind(0.0, 1.0, -1.0, 1.0);
    pls.col0(pageAxisColour);
    pls.box("bcnst", 0, 0, "bcnstv", 0, 0);
    pls.mtex("t", 1.0, 0.5, 0.5, "a page");
    pls.mtex("l", 4.0, 0.5, 0.5, "turned text");
    std::vector<double> x, y;
    for (int i = 0; i <= 400; ++i) x.push_back(i / 400.0), y.push_back(std::sin(40.0 * i / 400.0));
    pls.col0(3);  // the first curve colour
    pls.width(2.5);
    pls.line(static_cast<PLINT>(x.size()), x.data(), y.data());
    const double boxX[] = {0.2, 0.4, 0.3}, boxY[] = {-0.5, -0.5, 0.8};
    pls.fill(3, boxX, boxY);
  };
  struct Case {
    int width, height;
    Raster raster;
  };
  const Case cases[] = {{200, 40, Raster::InBands},
                        {300, 130, Raster::InBands},
                        {640, 1001, Raster::InBands},
                        {640, 1001, Raster::OnePass}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) +
                 (c.raster == Raster::InBands ? " in bands" : " in one pass"));
    const std::string page = path("page.png"), reference = path("reference.png");
    {
      Page pls(page, PlotFormat::Png, c.width, c.height, c.raster);
      draw(*pls);
      pls.close();
    }
    draw(*openPage(reference, PlotFormat::Png, c.width, c.height));
    const Pixels drawn = readPng(page), expected = readPng(reference);
    ASSERT_EQ(drawn.width, c.width);
    ASSERT_EQ(drawn.height, c.height);
    EXPECT_TRUE(drawn.rgb == expected.rgb);
  }
}

// The margins and the strips above the panels are pixels: on a page of more panels than the
// transmission's five (a vehicle run has six, with the efficiency axis on the right) the text must
// not grow out of them, past the page's right edge.
TEST_F(PlotTest, TextOfATallerPageStaysInsideThePage) {
  struct Case {
    const char* what;
    std::vector<std::string> columns;
  };
  const Case cases[] = {
      {"transmission run", transmissionColumns},
      {"vehicle run", withColumns({"vehicle_speed [km/h]", "target_speed [km/h]"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A short folder name: the page title names it.
    const std::string png = path("run/overview.png");
    plotOverview(write("run/signals.csv", table(c.columns)), png, PlotFormat::Png);
    const Pixels page = readPng(png);
    ASSERT_GT(page.width, 10);
    const unsigned char* background = page.at(0, 0);
    int marked = 0;
    for (int y = 0; y < page.height; ++y)
      for (int x = page.width - 4; x < page.width; ++x)
        marked += !std::equal(background, background + 3, page.at(x, y));
    EXPECT_EQ(marked, 0) << "pixels drawn in the last 4 columns";
  }
}

// Columns of a page's left edge in which something is drawn.
int inkedColumnsAtTheLeft(const Pixels& page, int columns) {
  const unsigned char* background = page.at(page.width - 1, page.height - 1);
  int inked = 0;
  for (int x = 0; x < columns; ++x) {
    bool any = false;
    for (int y = 0; y < page.height && !any; ++y)
      any = !std::equal(background, background + 3, page.at(x, y));
    inked += any;
  }
  return inked;
}

// A stepped axis of a sweep holds values such as 2.8333333333333333: as tick labels of a heat
// map they would run past the page's left edge.
TEST_F(PlotTest, SweepHeatMapLabelsOfSteppedAxesFitThePage) {
  SweepPlot plot;
  plot.title = "Sweep of bench.toml (8 cases)";
  plot.axes = {{"inputs.pump_speed [rpm]", {"1000", "2000"}, false},
               {"load.viscous [N·m·s/rad]",
                {"0.5", "1.6666666666666665", "2.8333333333333333", "4"}, false}};
  plot.metrics = {{"mean_line_a_pressure [bar]", {1, 2, 3, 4, 5, 6, 7, 8}},
                  {"efficiency [-]", {8, 7, 6, 5, 4, 3, 2, 1}}};
  const std::string png = path("sweep.png");
  plotSweep(plot, png);
  EXPECT_EQ(inkedColumnsAtTheLeft(readPng(png), 4), 0);
}

TEST_F(PlotTest, SvgPageHasThePngPageSize) {
  const std::string svg = path("overview.svg");
  plotOverview(write("signals.csv", table(transmissionColumns)), svg, PlotFormat::Svg);
  const std::string text = readText(svg);
  const PageSize expected = timePageSize(5);
  EXPECT_EQ(text.rfind("<?xml", 0), 0u);
  EXPECT_NE(text.find("width=\"" + std::to_string(expected.width) + "pt\" height=\"" +
                      std::to_string(expected.height) + "pt\""),
            std::string::npos);
}

TEST_F(PlotTest, ChosenSignalsOfOneUnitShareAPanel) {
  const std::string csv = write("signals.csv", table(transmissionColumns));
  const std::string png = path("plot.png");
  plotSignals(csv, {"line_a_pressure", "motor_speed", "charge_pressure"}, png, PlotFormat::Png);
  const PageSize expected = timePageSize(2);
  EXPECT_EQ(pngSize(png), std::make_pair(expected.width, expected.height));
}

// A run prepares the driver while it simulates: the page drawn afterwards is the same, byte for
// byte, whether the prepared stream is still open or already gone.
TEST_F(PlotTest, APreparedDriverLeavesThePageAsItWas) {
  const std::string csv = write("signals.csv", table(transmissionColumns));
  const auto drawn = [&](const std::string& name) {
    plotOverview(csv, path(name), PlotFormat::Png);
    return readText(path(name));
  };
  const std::string alone = drawn("alone.png");
  {
    PlotPreparation preparation;
    preparation.wait();
    EXPECT_EQ(drawn("prepared.png"), alone);
    EXPECT_EQ(drawn("prepared_again.png"), alone);
  }
  EXPECT_EQ(drawn("after.png"), alone);
}

TEST_F(PlotTest, BadInputFailsWithAClearMessage) {
  const std::string csv = write("signals.csv", table({"line_a_pressure [bar]", "pump_speed [rpm]"}));
  const std::string knownNames = "time, line_a_pressure, pump_speed";
  struct Case {
    const char* what;
    std::string csv;
    std::vector<std::string> signals;  // empty: the overview
    std::string output;
    std::string message;
  };
  const Case cases[] = {
      {"missing table", path("absent.csv"), {}, path("o.png"), "cannot open results table"},
      {"unknown signal", csv, {"pump_speed", "pump_sped"}, path("o.png"),
       "unknown signal 'pump_sped'; the results table '" + csv + "' has: " + knownNames},
      {"no signals", csv, {""}, path("o.png"), "unknown signal ''"},
      {"unwritable output", csv, {}, path("no/such/folder/o.png"), "cannot write the plot"},
      {"no time column", write("notime.csv", "a [bar]\n1\n"), {"a"}, path("o.png"),
       "has no 'time' column"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      if (c.signals.empty())
        plotOverview(c.csv, c.output, PlotFormat::Png);
      else
        plotSignals(c.csv, c.signals, c.output, PlotFormat::Png);
      ADD_FAILURE() << "no error";
    } catch (const ReportError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace travon::report
