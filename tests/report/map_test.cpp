// Efficiency maps of the unit modules: the grid, map.csv checked against the unit's own outputs
// with the efficiencies worked out by hand, the picture, and the errors.
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "page.h"
#include "report_fixtures.h"
#include "results_table.h"
#include "travon/hosted_block.h"
#include "travon/loader.h"
#include "travon/report.h"
#include "travon/unit_map.h"

namespace travon::report {
namespace {

using studies::defaultUnitMapSettings;
using studies::MapError;
using studies::parseGridRange;
using studies::UnitMapSettings;
using studies::writeUnitMap;
using testing::pngSize;
using testing::ScratchFolder;

TEST(GridRangeTest, ParsesRangesAndRejectsBadOnes) {
  struct Good {
    const char* text;
    std::vector<double> values;
  };
  const Good good[] = {
      {"200:1000:200", {200, 400, 600, 800, 1000}},
      {"20:455:108.75", {20, 128.75, 237.5, 346.25, 455}},  // the end reached in 4 steps
      {"0.1:0.35:0.1", {0.1, 0.2, 0.30000000000000004}},    // stops before passing TO
      {"5:3:-1", {5, 4, 3}},
      {"+7:7:1", {7}},
  };
  for (const auto& g : good) {
    SCOPED_TRACE(g.text);
    const std::vector<double> values = parseGridRange(g.text, "--n").values();
    ASSERT_EQ(values.size(), g.values.size());
    for (std::size_t i = 0; i < values.size(); ++i) EXPECT_DOUBLE_EQ(values[i], g.values[i]);
  }

  struct Bad {
    const char* text;
    const char* message;
  };
  const Bad bad[] = {
      {"1000:200:100", "--n '1000:200:100' is empty"},
      {"3:5:-1", "is empty"},
      {"200:1000", "expected FROM:TO:STEP"},
      {"200:1000:100:5", "expected FROM:TO:STEP"},
      {"200:1e3:x", "expected FROM:TO:STEP"},
      {"200::100", "expected FROM:TO:STEP"},
      {"200:1000:0", "step non-zero"},
      {"0:inf:1", "finite"},
      {"0:1:1e-4", "more than 1000 values"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.text);
    try {
      parseGridRange(b.text, "--n");
      ADD_FAILURE() << "no error";
    } catch (const MapError& e) {
      EXPECT_NE(std::string(e.what()).find(b.message), std::string::npos) << e.what();
    }
  }
}

// The ten outputs of a unit at one operating point, through its own block.
std::vector<double> unitOutputs(const std::string& module, int configuration, const double* point) {
  // The input port takes the five values in the order of `point`. outputs() has to run after they
  // are set and before the port is read, and the ten results are copied because the block ends
  // with this function.
  HostedBlock block(module, {{0.002}, {static_cast<double>(configuration)}});
  std::copy(point, point + 5, block.input(0));
  block.outputs();
  return {block.output(0), block.output(0) + 10};
}

class MapTest : public ScratchFolder {
 protected:
  // The rows of map.csv, by column name.
  std::vector<std::vector<double>> readMap(const std::string& folder, ResultsTable*& table) {
    // The fixture owns the table, so the pointer handed out stays usable for column lookups after
    // the return. The next call replaces the table and leaves the earlier pointer dangling.
    table_ = std::make_unique<ResultsTable>(folder + "/map.csv");
    table = table_.get();
    std::vector<std::vector<double>> rows;
    std::vector<double> row;
    while (table_->nextRow(row)) rows.push_back(row);
    return rows;
  }

 private:
  std::unique_ptr<ResultsTable> table_;
};

// Each unit in its own mode at Bt = 100 %, with Delta p >= 20 bar and n >= 10 rpm, so the port
// flows and the loss torque take their unblended, unscaled forms:
//   theoretical flow Qt = n Vi / 1000, theoretical torque Mt = dp Vi / (20 pi);
//   pump:  delivered flow Qt - Qs, shaft torque Mt + Ms:
//          eta_v = (Qt - Qs) / Qt, eta_hm = Mt / (Mt + Ms);
//   motor: flow taken in Qt + Qs, shaft torque Mt - Ms:
//          eta_v = Qt / (Qt + Qs), eta_hm = (Mt - Ms) / Mt.
TEST_F(MapTest, EfficienciesAgreeWithTheUnitsOutputsWorkedByHand) {
  struct Case {
    const char* module;
    bool motor;
  };
  for (const Case c : {Case{"Kesmar", true}, Case{"Lundor", false}, Case{"Pirsel", false}}) {
    SCOPED_TRACE(c.module);
    UnitMapSettings settings = defaultUnitMapSettings(c.module);
    settings.speed = parseGridRange("500:2500:1000", "--n");
    settings.pressure = parseGridRange("25:35:5", "--dp");
    const std::string folder = path(c.module);
    writeUnitMap(settings, folder, PlotFormat::Png);

    ResultsTable* table = nullptr;
    const auto rows = readMap(folder, table);
    ASSERT_EQ(rows.size(), 9u);
    const auto col = [&](const char* name) {
      const int i = table->find(name);
      EXPECT_GE(i, 0) << name;
      return static_cast<std::size_t>(i);
    };
    std::size_t r = 0;
    for (double n : {500.0, 1500.0, 2500.0}) {
      for (double dp : {25.0, 30.0, 35.0}) {
        SCOPED_TRACE("n " + std::to_string(n) + ", dp " + std::to_string(dp));
        const auto& row = rows[r++];
        const double modeSign = c.motor ? -1.0 : 1.0;
        const double point[5] = {100.0, n, dp, modeSign, 1.5e9};
        EXPECT_EQ(row[col("n")], n);
        EXPECT_EQ(row[col("dp")], dp);
        EXPECT_EQ(row[col("bt")], 100.0);
        EXPECT_EQ(row[col("mode_sign")], modeSign);

        const std::vector<double> y = unitOutputs(c.module, c.motor ? 1 : 0, point);
        const char* names[10] = {"Qs", "Ms", "Ps", "Vi", "QL", "theoretical_flow",
                                 "theoretical_torque", "flow_a", "flow_b", "shaft_torque"};
        for (int k = 0; k < 10; ++k) EXPECT_EQ(row[col(names[k])], y[k]) << names[k];

        const double qs = y[0], ms = y[1], vi = y[3];
        const double qt = n * vi / 1000.0, mt = dp * vi / (20.0 * M_PI);
        const double etaV = c.motor ? qt / (qt + qs) : (qt - qs) / qt;
        const double etaHm = c.motor ? (mt - ms) / mt : mt / (mt + ms);
        EXPECT_NEAR(row[col("eta_v")], etaV, 1e-12);
        EXPECT_NEAR(row[col("eta_hm")], etaHm, 1e-12);
        EXPECT_NEAR(row[col("eta_total")], etaV * etaHm, 1e-12);
        EXPECT_GT(etaHm, 0.3);
        EXPECT_LT(etaHm, 1.0);
        EXPECT_LT(etaV, 1.0);
      }
    }
    const PageSize page = contourPageSize(3);
    EXPECT_EQ(pngSize(folder + "/map.png"), std::make_pair(page.width, page.height));
  }
}

TEST_F(MapTest, DefaultsSpanEachUnitsNormalisingValues) {
  struct Case {
    const char* module;
    int configuration;
    double topSpeed, topPressure;
  };
  const Case cases[] = {{"Kesmar", 1, 5006, 455}, {"Lundor", 0, 4020, 455}, {"Pirsel", 0, 4000, 35}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.module);
    const UnitMapSettings s = defaultUnitMapSettings(c.module);
    EXPECT_EQ(s.configuration, c.configuration);
    EXPECT_EQ(s.displacement, 100.0);
    const auto speeds = s.speed.values(), pressures = s.pressure.values();
    EXPECT_EQ(speeds.front(), 200.0);
    EXPECT_NEAR(speeds.back(), c.topSpeed, 1e-9);
    EXPECT_EQ(pressures.front(), 20.0);
    EXPECT_NEAR(pressures.back(), c.topPressure, 1e-9);
  }
}

TEST_F(MapTest, TheMapsFilesAreNeverWrittenThroughALink) {
  // A link standing where the table or the picture goes is replaced by the file; what it pointed
  // to stays as it was.
  namespace fs = std::filesystem;
  const fs::path folder = path("map");
  fs::create_directories(folder);
  std::ofstream(path("outside.txt")) << "kept";
  for (const char* name : {"map.csv", "map.png"}) fs::create_symlink(path("outside.txt"), folder / name);
  UnitMapSettings s = defaultUnitMapSettings("Lundor");
  s.speed = parseGridRange("500:1500:500", "--n");
  s.pressure = parseGridRange("25:35:5", "--dp");
  writeUnitMap(s, folder.string(), PlotFormat::Png);
  std::ifstream outside(path("outside.txt"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(outside), {}), "kept");
  for (const char* name : {"map.csv", "map.png"}) {
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / name))) << name;
  }
  ResultsTable* table = nullptr;
  EXPECT_EQ(readMap(folder.string(), table).size(), 9u);
}

// What the plotting library writes to standard error while `draw` runs.
template <typename Draw>
std::string standardErrorOf(const std::string& scratchFile, Draw draw) {
  std::fflush(stderr);
  const int saved = ::dup(2);
  const int file = ::open(scratchFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(file, 2);
  ::close(file);
  draw();
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  std::ifstream in(scratchFile);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(MapTest, MapsOfOneValueShadeWithoutAColourOfZeroOverZero) {
  // One point, or a map whose values all lie within one contour step, still has two shaded
  // bands: PLplot colours a band of n levels i / (n - 2).
  using travon::report::OperatingMap;
  OperatingMap one{"one point", {{800.0}}, {{200.0}}, {{true}}, {{"efficiency", {{0.77}}}}, {}, {}};
  OperatingMap flat{"flat", {{800.0, 800.0}, {1600.0, 1600.0}}, {{100.0, 300.0}, {100.0, 300.0}},
                    {{true, true}, {true, true}}, {{"efficiency", {{0.771, 0.772}, {0.773, 0.774}}}}, {}, {}};
  for (const OperatingMap& map : {one, flat}) {
    SCOPED_TRACE(map.title);
    const std::string out = path(map.title + ".png");
    EXPECT_EQ(standardErrorOf(path("stderr.txt"), [&] { travon::report::plotOperatingMap(map, out); }), "");
    EXPECT_GT(pngSize(out).first, 0);
  }
  travon::report::ContourMap constant{"constant", {1.0, 2.0}, {1.0, 2.0}, {{0.5, 0.5}, {0.5, 0.5}}};
  const std::string out = path("contour.png");
  EXPECT_EQ(standardErrorOf(path("stderr.txt"),
                            [&] { travon::report::drawContourMaps("t", "x", "y", {constant}, out, PlotFormat::Png); }),
            "");
}

TEST_F(MapTest, BadSettingsFailClearlyAndWriteNothing) {
  const auto settings = [](auto change) {
    UnitMapSettings s = defaultUnitMapSettings("Lundor");
    s.speed = parseGridRange("500:1500:500", "--n");
    s.pressure = parseGridRange("25:35:5", "--dp");
    change(s);
    return s;
  };
  struct Case {
    const char* what;
    UnitMapSettings settings;
    const char* message;
  };
  const Case cases[] = {
      {"single speed", settings([](UnitMapSettings& s) { s.speed = {500, 500, 100}; }),
       "has a single value"},
      {"speeds through zero", settings([](UnitMapSettings& s) { s.speed = {-500, 500, 500}; }),
       "must hold positive values only"},
      {"negative pressures", settings([](UnitMapSettings& s) { s.pressure = {-35, -25, 5}; }),
       "must hold positive values only"},
      {"zero setting", settings([](UnitMapSettings& s) { s.displacement = 0; }), "must be positive"},
      {"infinite setting", settings([](UnitMapSettings& s) { s.displacement = INFINITY; }),
       "must be positive and finite"},
      // A plot axis cannot be labelled over a span a few units in the last place wide.
      {"speeds two units in the last place apart",
       settings([](UnitMapSettings& s) { s.speed = {1e15, 1.0000000000000002e15, 0.125}; }),
       "the speed range 1000000000000000:1000000000000000.2:0.125 is too narrow"},
      {"pressures 1e-13 of their size apart",
       settings([](UnitMapSettings& s) { s.pressure = {100, 100 + 1e-11, 0.5e-11}; }),
       "the pressure difference range"},
      {"configuration 2", settings([](UnitMapSettings& s) { s.configuration = 2; }),
       "must be 0 (asPUMP) or 1 (asMOTOR)"},
      {"no outputs method", settings([](UnitMapSettings& s) { s.module = "NoOutputs"; }),
       "has no outputs method"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = path("map");
    try {
      writeUnitMap(c.settings, folder, PlotFormat::Png);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {  // MapError, or UnitLayoutError for the module
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    EXPECT_FALSE(std::filesystem::exists(folder + "/map.csv"));
  }
  EXPECT_THROW(writeUnitMap(settings([](UnitMapSettings& s) { s.module = "Nowhere"; }),
                                  path("map"), PlotFormat::Png),
               LoadError);
  EXPECT_THROW(defaultUnitMapSettings("Nowhere"), MapError);
}

}  // namespace
}  // namespace travon::report
