// The transmission's efficiency map: the physics of the settled points, and the judgement of
// steady state.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"
#include "travon/efficiency_map.h"
#include "travon/machine.h"

namespace travon::studies {
namespace {

namespace fs = std::filesystem;

std::vector<std::map<std::string, double>> readMap(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  std::vector<std::string> names;
  std::stringstream header(line);
  for (std::string cell; std::getline(header, cell, ',');) names.push_back(cell.substr(0, cell.find(" [")));
  std::vector<std::map<std::string, double>> rows;
  while (std::getline(in, line)) {
    std::stringstream cells(line);
    std::map<std::string, double> row;
    std::size_t k = 0;
    for (std::string cell; std::getline(cells, cell, ','); ++k) row[names.at(k)] = std::strtod(cell.c_str(), nullptr);
    rows.push_back(row);
  }
  return rows;
}

TEST(EfficiencyMap, TheMapsFilesAreNeverWrittenThroughALink) {
  // A link standing where the table or the picture goes is replaced by the file; what it pointed
  // to stays as it was.
  const test_support::ScratchFolder scratch;
  const fs::path dir = scratch.path("map");
  fs::create_directories(dir);
  scratch.write("outside.txt", "kept");
  for (const char* name : {"efficiency_map.csv", "efficiency_map.png"}) {
    fs::create_symlink(scratch.path("outside.txt"), dir / name);
  }
  const std::string command = std::string("'") + TRAVON_APP + "' efficiency-map -o '" + dir.string() +
                              "' --displacements 60:100:40 --torques 120:320:200 -j 2 --quiet";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(test_support::readText(scratch.path("outside.txt")), "kept");
  for (const char* name : {"efficiency_map.csv", "efficiency_map.png"}) {
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / name))) << name;
  }
  EXPECT_EQ(readMap(dir / "efficiency_map.csv").size(), 4u);
}

TEST(EfficiencyMap, SettledPointsArePhysicalWithTheBestInTheMiddle) {
  const test_support::ScratchFolder scratch;
  const fs::path dir = scratch.path("map");
  const std::string command = std::string("'") + TRAVON_APP + "' efficiency-map -o '" + dir.string() +
                              "' --displacements 20:100:40 --torques 20:820:200 -j 4 --quiet";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const auto rows = readMap(dir / "efficiency_map.csv");
  EXPECT_TRUE(fs::file_size(dir / "efficiency_map.png") > 0);
  ASSERT_EQ(rows.size(), 15u);
  // Its sweep has the page any sweep has: the one `travon report` writes of that folder.
  const fs::path page = dir / "sweep" / "sweep.html";
  ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(page)));
  const std::string written = test_support::readText(page);
  const std::string report = std::string("'") + TRAVON_APP + "' report '" + (dir / "sweep").string() + "' > /dev/null";
  ASSERT_EQ(std::system(report.c_str()), 0);
  EXPECT_EQ(test_support::readText(page), written);

  std::size_t settled = 0;
  double best = 0.0;
  for (const auto& p : rows) {
    if (p.at("settled") != 1.0) continue;
    ++settled;
    EXPECT_GT(p.at("efficiency"), 0.0);
    EXPECT_LT(p.at("efficiency"), 1.0);
    EXPECT_GT(p.at("volumetric_efficiency"), 0.0);
    EXPECT_LE(p.at("volumetric_efficiency"), 1.0);
    EXPECT_NEAR(p.at("volumetric_efficiency") * p.at("hydromechanical_efficiency"), p.at("efficiency"), 1e-12);
    // The shares of the two units and of the charge circuit: the charge circuit's part of the
    // drive never reaches the motor, and what the units pass on, the lines and the relief valves
    // can only lessen (up to what the window's small drift of stored energy gives back).
    const double pump = p.at("pump_unit_efficiency"), motor = p.at("motor_unit_efficiency");
    const double charge = p.at("charge_circuit_share");
    EXPECT_GT(pump, 0.0);
    EXPECT_LT(pump, 1.0);
    EXPECT_GT(motor, 0.0);
    EXPECT_LT(motor, 1.0);
    EXPECT_GT(charge, 0.0);
    EXPECT_LT(charge, 1.0);
    EXPECT_LT(p.at("efficiency"), (1.0 - charge) * pump * motor + 0.01);
    best = std::max(best, p.at("efficiency"));
  }
  EXPECT_GE(settled, 12u);
  EXPECT_GE(best, 0.75);
  EXPECT_LE(best, 0.92);

  // Along each pump displacement (five brake torques, the last beyond the relief setting), the
  // efficiency falls towards low torque, where the losses are large against the power carried,
  // and towards the relief setting, where the valve takes flow from the motor.
  const double reliefOpeningPressure = scenario::builtInMachine().reliefSetting.value;
  for (std::size_t row = 0; row < 3; ++row) {
    double top = 0.0;
    for (std::size_t j = 0; j < 5; ++j) top = std::max(top, rows[row * 5 + j].at("efficiency"));
    const auto& low = rows[row * 5];
    const auto& relief = rows[row * 5 + 4];
    EXPECT_LT(low.at("efficiency"), top - 0.05) << "displacement " << low.at("pump_displacement");
    EXPECT_LT(relief.at("efficiency"), top - 0.05) << "displacement " << relief.at("pump_displacement");
    EXPECT_GT(relief.at("line_a_pressure"), reliefOpeningPressure);
    EXPECT_LT(rows[row * 5 + 3].at("line_a_pressure"), reliefOpeningPressure);
  }
}

// The map of a scenario's machine: a larger motor turns slower for the same pump flow, and its
// displacement in the volumetric efficiency is its own; lower reliefs cap the line pressure.
TEST(EfficiencyMap, OfAScenariosMachineUsesItsUnitsAndItsReliefs) {
  const test_support::ScratchFolder scratch;
  scratch.write("big_motor.toml", "[machine]\nmotor.displacement = 140\nrelief.setting = 250\n");
  const auto map = [&](const std::string& folder, const std::string& options) {
    const std::string command = std::string("'") + TRAVON_APP + "' efficiency-map -o '" +
                                scratch.path(folder).string() +
                                "' --displacements 60:60:10 --torques 100:700:600 -j 2 --quiet " + options;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return readMap(scratch.path(folder) / "efficiency_map.csv");
  };
  const auto builtIn = map("built_in", "");
  const auto big = map("big", "--scenario '" + scratch.path("big_motor.toml").string() + "'");
  ASSERT_EQ(builtIn.size(), 2u);
  ASSERT_EQ(big.size(), 2u);
  const double ownSize = catalogue::displacementAtFullSetting(catalogue::builtInUnitTable("Kesmar"));
  EXPECT_NEAR(big[0].at("motor_speed") / builtIn[0].at("motor_speed"), ownSize / 140.0, 0.02);
  EXPECT_NEAR(big[0].at("volumetric_efficiency"), builtIn[0].at("volumetric_efficiency"), 0.02);
  // 700 N·m takes about 390 bar on the built-in motor, below its reliefs; on the larger motor
  // about 315 bar, beyond the machine's 250 bar.
  EXPECT_GT(builtIn[1].at("line_a_pressure"), 350.0);
  EXPECT_GT(big[1].at("line_a_pressure"), 250.0);
  EXPECT_LT(big[1].at("line_a_pressure"), 290.0);
}

CaseRecord record(std::size_t id, double speedSpread, double pressureSpread) {
  // mean: speed, torque, pump power, motor power, line A, line B, the pump unit's, the motor
  // unit's and the charge pump's loss, the charge pump's delivered power; max, min of speed and
  // line A; efficiency
  CaseRecord r;
  r.id = id;
  r.status = CaseStatus::Ok;
  r.metrics = {800.0, 400.0, 40.0, 32.0, 280.0, 26.0, 3.0, 2.0, 0.5, 1.5,
               800.0 + speedSpread / 2, 280.0 + pressureSpread / 2,
               800.0 - speedSpread / 2, 280.0 - pressureSpread / 2, 0.8};
  return r;
}

TEST(EfficiencyMap, APointIsSettledOnlyWhenSpeedAndPressureStayStill) {
  EfficiencyMapSettings settings = defaultEfficiencyMapSettings();
  settings.pumpDisplacements = {60};
  settings.loadTorques = {100, 200, 300, 400};
  const Plan plan = efficiencyMapPlan(settings);
  ASSERT_EQ(plan.cases.size(), 4u);
  // within 1 % + 1 rpm and 1 % + 1 bar; speed drifting; pressure drifting; case 3 failed
  std::vector<CaseRecord> records = {record(0, 8.0, 3.0), record(1, 12.0, 0.0),
                                     record(2, 0.0, 5.0), record(3, 0.0, 0.0)};
  records[3].status = CaseStatus::Error;
  records[3].metrics.clear();
  const auto points = operatingPoints(settings, plan, records);
  ASSERT_EQ(points.size(), 4u);
  EXPECT_TRUE(points[0].settled);
  EXPECT_FALSE(points[1].settled);
  EXPECT_FALSE(points[2].settled);
  EXPECT_FALSE(points[3].settled);
  EXPECT_TRUE(std::isnan(points[3].efficiency));
  EXPECT_EQ(points[2].loadTorque, 300.0);
  // at 60 % the pump displaces 0.6 x 81.7 cm³ against the motor's 112.7: 800 rpm is about 96 %
  EXPECT_NEAR(points[0].volumetricEfficiency, 800.0 * 112.7 / (1800.0 * 0.6 * 81.73), 0.01);
  // the charge pump takes 0.5 + 1.5 kW of the 40: the pump unit 38 kW, of which it loses 3; the
  // motor unit gives 32 kW of the 34 it takes
  EXPECT_DOUBLE_EQ(points[0].chargeCircuitShare, 2.0 / 40.0);
  EXPECT_DOUBLE_EQ(points[0].pumpUnitEfficiency, 35.0 / 38.0);
  EXPECT_DOUBLE_EQ(points[0].motorUnitEfficiency, 32.0 / 34.0);
}

}  // namespace
}  // namespace travon::studies
