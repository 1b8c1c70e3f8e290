// 'travon unit': the command run as a process, its JSON and text output and its exit status.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "test_support.h"

namespace {

using CommandRun = travon::test_support::CommandOutcome;

CommandRun travonUnit(const std::string& arguments) {
  const travon::test_support::ScratchFolder dir;
  return travon::test_support::runIn(dir, std::string("'") + TRAVON_APP + "' unit " + arguments +
                                              " --module-path '" + TRAVON_UNIT_MODULE_DIR + "'");
}

TEST(TravonUnit, JsonCarriesInputsOutputsNamesAndWarnings) {
  const CommandRun kesmar = travonUnit("Kesmar --bt 100 --n 3000 --dp 300 --json");
  ASSERT_EQ(kesmar.status, 0) << kesmar.err;
  const auto j = nlohmann::json::parse(kesmar.out);
  EXPECT_EQ(j["module"], "Kesmar");
  EXPECT_EQ(j["inputs"], nlohmann::json::parse("[100.0, 3000.0, 300.0, -1.0, 1.5e9]"));
  ASSERT_EQ(j["outputs"].size(), 10u);
  ASSERT_EQ(j["names"].size(), 10u);
  EXPECT_EQ(j["names"][3], "Vi");
  EXPECT_NEAR(j["outputs"][3].get<double>(), 112.2, 0.05);
  EXPECT_EQ(j["warnings"], nlohmann::json::array());

  const CommandRun pirsel = travonUnit("Pirsel --bt 100 --n 2000 --dp 25 --mode 0.5 --bulk 1.2e9 --json");
  ASSERT_EQ(pirsel.status, 0) << pirsel.err;
  const auto p = nlohmann::json::parse(pirsel.out);
  EXPECT_EQ(p["inputs"][3], 0.5);
  EXPECT_EQ(p["inputs"][4], 1.2e9);
  ASSERT_EQ(p["warnings"].size(), 1u);
  EXPECT_EQ(p["warnings"][0].get<std::string>().rfind("[QL]:Input DATA", 0), 0u);
}

TEST(TravonUnit, ConfigurationAndModeSignDefaultsAndSpellings) {
  // Without --mode the unit gets the sign the transmission gives a unit so configured: -1 to a
  // motor, +1 to a pump.
  struct Case {
    const char* arguments;
    double configuration;
    double modeSign;
  };
  for (const Case& c : {Case{"Kesmar", 1, -1}, Case{"Lundor", 0, 1}, Case{"Pirsel", 0, 1},
                        Case{"Lundor --config asMOTOR", 1, -1}, Case{"Kesmar --config asPUMP", 0, 1},
                        Case{"Kesmar --config 1.7", 1.7, -1}, Case{"Kesmar --mode 1", 1, 1},
                        Case{"Lundor --mode -1", 0, -1}}) {
    const CommandRun r = travonUnit(std::string(c.arguments) + " --bt 50 --n 1500 --dp 100 --json");
    ASSERT_EQ(r.status, 0) << c.arguments << ": " << r.err;
    const auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["configuration"], c.configuration) << c.arguments;
    EXPECT_EQ(j["inputs"][3], c.modeSign) << c.arguments;
  }

  // So the motor, asked with no mode, loses torque to friction instead of gaining it.
  const auto motor = nlohmann::json::parse(travonUnit("Kesmar --bt 100 --n 2000 --dp 200 --json").out);
  const auto& names = motor["names"];
  const auto at = [&](const char* name) {
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return motor["outputs"][i].get<double>();
    ADD_FAILURE() << "no output " << name;
    return 0.0;
  };
  EXPECT_LT(std::abs(at("shaft_torque")), std::abs(at("theoretical_torque")));
  EXPECT_NE(travonUnit("Kesmar --config motor --bt 50 --n 1500 --dp 100").status, 0);
}

TEST(TravonUnit, TextListsTheTenOutputsWithUnits) {
  const CommandRun r = travonUnit("Lundor --bt 80 --n 2000 --dp 300");
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* line : {" 3  Vi ", " cm³ ", " 9  shaft_torque ", " N·m ", " 7  flow_a ",
                           "dp 300 bar, mode_sign 1, bulk_modulus 1.5e+09 Pa"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  }
}

// The unit's outputs carry one name and one unit spelling in `travon unit --json`, in map.csv of
// `travon map` and in the columns of a unit module's `travon run`.
TEST(TravonUnit, OutputsAreNamedAsInTheMapAndInAUnitRun) {
  const auto j = nlohmann::json::parse(travonUnit("Lundor --bt 80 --n 2000 --dp 300 --json").out);
  std::vector<std::string> cells;
  for (std::size_t i = 0; i < j["names"].size(); ++i)
    cells.push_back(j["names"][i].get<std::string>() + " [" + j["units"][i].get<std::string>() + "]");
  std::vector<std::string> inputCells;
  for (std::size_t i = 0; i < j["input_names"].size(); ++i)
    inputCells.push_back(j["input_names"][i].get<std::string>() + " [" +
                         j["input_units"][i].get<std::string>() + "]");
  ASSERT_EQ(cells.size(), 10u);
  ASSERT_EQ(inputCells.size(), 5u);
  EXPECT_EQ(cells[9], "shaft_torque [N·m]");

  // The header line of a CSV file, split at its commas.
  const auto header = [](const std::string& file) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line) && line.rfind('#', 0) == 0) {
    }
    std::vector<std::string> names;
    std::stringstream split(line);
    for (std::string cell; std::getline(split, cell, ',');) names.push_back(cell);
    return names;
  };
  // The operating point, the ten outputs, then the map's efficiencies.
  const std::string dir = ::testing::TempDir() + "/travon_unit_names";
  const std::string map = std::string("'") + TRAVON_APP + "' map Lundor --n 500:1500:500 --dp 50:150:50 -o '" +
                          dir + "/map' --module-path '" + TRAVON_UNIT_MODULE_DIR + "' >/dev/null";
  ASSERT_EQ(std::system(map.c_str()), 0);
  const std::vector<std::string> mapHeader = header(dir + "/map/map.csv");
  ASSERT_GE(mapHeader.size(), 15u);
  EXPECT_EQ(std::vector<std::string>(mapHeader.begin(), mapHeader.begin() + 5), inputCells);
  EXPECT_EQ(std::vector<std::string>(mapHeader.begin() + 5, mapHeader.begin() + 15), cells);

  // time, the operating point, the ten outputs.
  const std::string run = std::string("'") + TRAVON_APP + "' run '" + TRAVON_SCENARIOS_DIR +
                          "/pump_unit.toml' --stop-time 0.01 --quiet --no-plot --no-report -o '" + dir +
                          "/run' --module-path '" + TRAVON_UNIT_MODULE_DIR + "' >/dev/null";
  ASSERT_EQ(std::system(run.c_str()), 0);
  const std::vector<std::string> runHeader = header(dir + "/run/signals.csv");
  ASSERT_EQ(runHeader.size(), 16u);
  EXPECT_EQ(std::vector<std::string>(runHeader.begin() + 1, runHeader.begin() + 6), inputCells);
  EXPECT_EQ(std::vector<std::string>(runHeader.begin() + 6, runHeader.end()), cells);
}

TEST(TravonUnit, NumbersAreDecimalAndFiniteAsInScenarios) {
  for (const char* arguments : {"--bt 0x10 --n 1000 --dp 100", "--bt 10 --n inf --dp 100",
                                "--bt 10 --n 1000 --dp nan", "--bt 10 --n 1000 --dp 100 --bulk 1e999"}) {
    const CommandRun r = travonUnit(std::string("Lundor ") + arguments);
    EXPECT_NE(r.status, 0) << arguments;
    EXPECT_NE(r.err.find("is not a finite decimal number"), std::string::npos) << arguments << r.err;
  }
  const CommandRun config = travonUnit("Lundor --bt 10 --n 1000 --dp 100 --config 0x1");
  EXPECT_NE(config.status, 0);
  EXPECT_NE(config.err.find("--config must be asPUMP, asMOTOR or a number, not '0x1'"), std::string::npos)
      << config.err;
  EXPECT_EQ(travonUnit("Lundor --bt +10 --n 1e3 --dp 100 --json").status, 0);
}

TEST(TravonUnit, ModelErrorExitsNonZeroWithItsMessage) {
  const CommandRun r = travonUnit("Kesmar --bt -1 --n 3000 --dp 300 --json");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("in case Unit 'asMOTOR' parameter Bt [%] has to be always POSITIVE !!"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(travonUnit("Nowhere --bt 1 --n 1 --dp 1").status, 0);
}

}  // namespace
