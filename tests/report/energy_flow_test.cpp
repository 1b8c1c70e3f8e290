// The overview's energy panel: a flow from the pump's shaft to the load whose bars are the figures
// of summary.json's account, drawn below the time panels when the run has one.
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "energy_flow.h"
#include "page.h"
#include "report_fixtures.h"
#include "travon/report.h"

namespace travon::report {
namespace {

using testing::pngSize;
using testing::ScratchFolder;

// An account as a run with an inertia load writes it (kJ), which closes but for its residual.
nlohmann::json inertiaAccount() {
  return nlohmann::json::parse(R"({"unit": "kJ", "pump_shaft": 692.0, "motor_shaft": 291.3,
    "input": 692.0, "output": 286.8, "pump_unit": 89.9, "motor_unit": 63.6, "charge_pump": 5.6,
    "charge_relief": 19.1, "main_relief_a": 199.1, "main_relief_b": 17.4, "check_valves": 0.23,
    "line_friction_a": 0.25, "line_friction_b": 0.24, "charge_pump_delivered": 21.0,
    "losses": 395.42, "oil_line_a_change": 5.2, "oil_line_b_change": -0.4,
    "oil_charge_change": 0.01, "inertia_change": 4.5, "stored_change": 9.31, "residual": 0.47,
    "efficiency": 0.4144})");
}

// A run with an engine on the pump shaft: the engine's work is the input, its inertia keeps some.
nlohmann::json engineAccount() {
  nlohmann::json e = inertiaAccount();
  e["input"] = 730.0;
  e["engine_inertia_change"] = 38.0;
  return e;
}

// A drive cycle's: no inertia load (the account ends at the motor's shaft), the cycle's terms
// beside it, and an overrunning phase that leaves no efficiency.
nlohmann::json vehicleAccount() {
  nlohmann::json e = inertiaAccount();
  e["inertia_change"] = 0.0;
  e["output"] = 291.3;
  e["wheels"] = 250.0;
  e["efficiency"] = nullptr;
  return e;
}

std::vector<std::string> labels(const EnergyFlow& flow) {
  std::vector<std::string> v;
  for (const auto& b : flow.bars) v.push_back(b.label);
  return v;
}

TEST(EnergyFlow, BarsAreTheAccountsFiguresAlongTheFlow) {
  struct Case {
    const char* what;
    nlohmann::json energy;
    std::vector<std::string> labels;
  };
  const std::vector<std::string> pumpSide = {"pump shaft", "charge pump", "charge relief",
                                             "check valves", "pump unit", "relief A", "relief B",
                                             "line A friction", "line B friction", "oil (stored)",
                                             "motor unit", "motor shaft"};
  std::vector<std::string> inertia = pumpSide;
  inertia.insert(inertia.end(), {"inertia (stored)", "load"});
  std::vector<std::string> engine = {"engine", "engine (stored)"};
  engine.insert(engine.end(), inertia.begin(), inertia.end());
  const Case cases[] = {{"inertia load", inertiaAccount(), inertia},
                        {"vehicle", vehicleAccount(), pumpSide},
                        {"engine", engineAccount(), engine}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto flow = energyFlow(c.energy);
    ASSERT_TRUE(flow);
    EXPECT_EQ(labels(*flow), c.labels);
    EXPECT_EQ(flow->input, c.energy["input"].get<double>());
    EXPECT_EQ(flow->residual, c.energy["residual"].get<double>());
    EXPECT_EQ(std::isnan(flow->efficiency), c.energy["efficiency"].is_null());
    double level = 0.0;
    for (const FlowBar& b : flow->bars) {
      SCOPED_TRACE(b.label);
      const double oil = c.energy["oil_line_a_change"].get<double>() +
                         c.energy["oil_line_b_change"].get<double>() +
                         c.energy["oil_charge_change"].get<double>();
      EXPECT_EQ(b.value, b.key == "oil" ? oil : c.energy[b.key].get<double>());
      if (b.total) {
        EXPECT_EQ(b.low, 0.0);
        EXPECT_EQ(b.high, b.value);
        level = b.value;
      } else {
        // A branch hangs from what reached it: from the level down by its value, or up for
        // energy given back.
        EXPECT_NEAR(b.high - b.low, std::fabs(b.value), 1e-9);
        EXPECT_DOUBLE_EQ(b.value >= 0.0 ? b.high : b.low, level);
        level -= b.value;
      }
    }
    // What the branches leave at the end is the output but for the residual.
    EXPECT_EQ(flow->bars.back().value, c.energy["output"].get<double>());
  }
  // Nothing to draw without an account, or without energy put in.
  nlohmann::json idle = inertiaAccount();
  idle["input"] = 0.0;
  nlohmann::json cycleOnly = {{"unit", "kJ"}, {"wheels", 3.0}};
  nlohmann::json partial = inertiaAccount();
  partial.erase("main_relief_b");
  for (const nlohmann::json& e : {idle, cycleOnly, partial, nlohmann::json()})
    EXPECT_FALSE(energyFlow(e)) << e.dump();
}

// The pixels of a PNG file, three bytes a pixel.
std::vector<unsigned char> pixels(const std::string& file, int& width, int& height) {
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  std::vector<unsigned char> rgb;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return rgb;
  image.format = PNG_FORMAT_RGB;
  rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  return rgb;
}

using OverviewEnergyTest = ScratchFolder;

// With the account in the summary beside the table the overview grows by the energy panel, and
// the bar of the main relief (the sixth bar, the fifth branch's colour) is drawn in it; without
// one, or with a summary of no account, the page is as before.
TEST_F(OverviewEnergyTest, TheOverviewShowsTheFlowOfTheSummarysAccount) {
  std::ostringstream table;
  table << "time [s],line_a_pressure [bar],pump_speed [rpm],pump_power [kW],motor_power [kW]\n";
  for (int row = 0; row < 20; ++row) table << row * 0.1 << ",100,1800,50,40\n";
  struct Case {
    const char* what;
    const char* summary;  // nullptr: none
    bool flow;
  };
  const std::string account = nlohmann::json({{"status", "ok"}, {"energy", inertiaAccount()}}).dump();
  const Case cases[] = {
      {"with the account", account.c_str(), true},
      {"without a summary", nullptr, false},
      {"a unit module's summary", R"({"status": "ok"})", false},
      {"a summary that is no JSON", "{\"energy\": {", false},
  };
  int folder = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = "run" + std::to_string(folder++) + "/";
    const std::string csv = write(dir + "signals.csv", table.str());
    if (c.summary != nullptr) write(dir + "summary.json", c.summary);
    const std::string png = path(dir + "overview.png");
    plotOverview(csv, png, PlotFormat::Png);
    const PageSize expected = timePageSize(3, c.flow ? energyFlowPanelHeight : 0);
    EXPECT_EQ(pngSize(png), std::make_pair(expected.width, expected.height));
    if (!c.flow) continue;
    int width = 0, height = 0;
    const auto rgb = pixels(png, width, height);
    ASSERT_FALSE(rgb.empty());
    // The relief's colour, counted in the strip below the time panels.
    const unsigned char purple[] = {148, 103, 189};
    const int below = timePageSize(3).height;
    int count = 0;
    for (int y = below; y < height; ++y)
      for (int x = 0; x < width; ++x)
        count += std::equal(purple, purple + 3, &rgb[3 * (std::size_t(y) * width + x)]);
    EXPECT_GT(count, 1000) << "pixels of the relief's bar";
  }
}

}  // namespace
}  // namespace travon::report
