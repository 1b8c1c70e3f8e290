// A scenario's machine in use: `travon machine`, and runs of the transmission with a machine.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"
#include "travon/scenario_run.h"
#include "travon/unit_tables.h"

namespace travon::scenario {
namespace {

using test_support::ScratchFolder;
using Outcome = test_support::CommandOutcome;

Outcome travon(const ScratchFolder& dir, const std::string& arguments) {
  return test_support::runIn(dir, std::string("'") + TRAVON_APP + "' " + arguments);
}

const nlohmann::json* valueOf(const nlohmann::json& machine, const std::string& key) {
  for (const auto& v : machine.at("values")) {
    if (v.at("key") == key) return &v;
  }
  return nullptr;
}

TEST(MachineCommand, GivesTheBuiltInMachineFromItsTables) {
  ScratchFolder dir;
  const Outcome out = travon(dir, "machine --json");
  ASSERT_EQ(out.status, 0) << out.err;
  const auto j = nlohmann::json::parse(out.out);
  EXPECT_TRUE(j.at("built_in").get<bool>());
  ASSERT_EQ(j.at("units").size(), 3u);
  // The motor's displacement at full setting is its table's, not the nominal 117 cm³.
  const auto& motor = j.at("units")[1];
  EXPECT_EQ(motor.at("module"), "Kesmar");
  EXPECT_NEAR(motor.at("displacement").get<double>(),
              catalogue::displacementAtFullSetting(catalogue::builtInUnitTable("Kesmar")), 1e-9);
  EXPECT_GT(motor.at("displacement").get<double>(), 112.0);
  EXPECT_LT(motor.at("displacement").get<double>(), 113.0);
  EXPECT_EQ(motor.at("speed")[1], 5005);
  EXPECT_NEAR(j.at("lines").at("a").at("volume").get<double>(), 2.3827, 1e-4);
  EXPECT_EQ(valueOf(j, "relief.setting")->at("value"), 481);
  EXPECT_EQ(valueOf(j, "charge_relief.setting")->at("value"), 25);
  EXPECT_EQ(valueOf(j, "relief.to")->at("value"), "tank");
  for (const auto& v : j.at("values")) EXPECT_EQ(v.at("origin"), "built-in") << v.at("key");
}

TEST(MachineCommand, SaysWhereEachValueCameFrom) {
  ScratchFolder dir;
  dir.write("machines/small.toml", "[motor]\ndisplacement = 28\n[relief]\nsetting = 350\n");
  dir.write("small.toml", "machine = \"machines/small.toml\"\n");
  dir.write("over.toml", "[machine]\nfile = \"machines/small.toml\"\nrelief.setting = 300\n");
  const Outcome text = travon(dir, "machine small.toml");
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("28 cm³/rev (scaled)"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("machine file (machines/small.toml:4)"), std::string::npos) << text.out;
  // The header says the scenario's keys lie over the file's only where it sets some.
  EXPECT_NE(text.out.find("Machine of small.toml: machines/small.toml\n"), std::string::npos) << text.out;
  const Outcome overText = travon(dir, "machine over.toml");
  ASSERT_EQ(overText.status, 0) << overText.err;
  EXPECT_NE(overText.out.find("Machine of over.toml: machines/small.toml, with the scenario's keys over it\n"),
            std::string::npos)
      << overText.out;
  dir.write("sub/named.toml", "machine = \"../machines/small.toml\"\n");
  const Outcome named = travon(dir, "machine sub/named.toml");
  ASSERT_EQ(named.status, 0) << named.err;
  EXPECT_NE(named.out.find("Machine of sub/named.toml: machines/small.toml\n"), std::string::npos) << named.out;

  const Outcome json = travon(dir, "machine over.toml --json");
  ASSERT_EQ(json.status, 0) << json.err;
  const auto j = nlohmann::json::parse(json.out);
  EXPECT_FALSE(j.at("built_in").get<bool>());
  EXPECT_EQ(j.at("file"), "machines/small.toml");
  EXPECT_NEAR(j.at("units")[1].at("displacement").get<double>(), 28.0, 1e-9);
  EXPECT_EQ(valueOf(j, "relief.setting")->at("value"), 300);
  EXPECT_EQ(valueOf(j, "relief.setting")->at("origin"), "scenario (over.toml:3)");
  EXPECT_EQ(valueOf(j, "oil.density")->at("origin"), "built-in");
}

// A machine file alone (a shipped one, or one a scenario names) is shown as such a scenario runs it.
TEST(MachineCommand, ShowsAMachineFileAlone) {
  ScratchFolder dir;
  dir.write("machines/small.toml", "[motor]\ndisplacement = 28\n[relief]\nsetting = 350\n");
  dir.write("bad.toml", "[relief]\nsetting = 5\n");
  const Outcome out = travon(dir, "machine machines/small.toml --json");
  ASSERT_EQ(out.status, 0) << out.err;
  const auto j = nlohmann::json::parse(out.out);
  EXPECT_EQ(j.at("scenario"), "small");
  EXPECT_NEAR(j.at("units")[1].at("displacement").get<double>(), 28.0, 1e-9);
  EXPECT_EQ(valueOf(j, "relief.setting")->at("origin"), "machine file (machines/small.toml:4)");
  const Outcome bad = travon(dir, "machine bad.toml");
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("bad.toml:2: [relief] setting: must not be less than 10 bar"), std::string::npos)
      << bad.err;
}

TEST(MachineCommand, ABadMachineIsAnErrorNamingItsKey) {
  ScratchFolder dir;
  dir.write("bad.toml", "[machine.relief]\nsetting = -5\n");
  const Outcome bad = travon(dir, "machine bad.toml");
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("bad.toml:2: [machine.relief] setting: must not be less than 10 bar"),
            std::string::npos)
      << bad.err;
  EXPECT_EQ(travon(dir, "machine missing.toml").status, 2);
}

// Every built-in value restated as a user writes it, as overrides (so that they reach a scenario
// that names a machine of its own too).
const std::vector<Override> restatedBuiltInMachine = {
    {"machine.lines.length", "3.0"},
    {"machine.lines.bore", "31.8"},
    {"machine.relief.setting", "481"},
    {"machine.relief.characteristic", "[[20, 50]]"},
    {"machine.relief.to", "\"tank\""},
    {"machine.charge_relief.setting", "25"},
    {"machine.charge_relief.characteristic", "[[2, 50]]"},
    {"machine.check_valves.cracking_pressure", "0"},
    {"machine.oil.density", "841.0000000000001"},  // the built-in value to its last digit
    {"machine.oil.kinematic_viscosity", "11"},
    {"machine.oil.air_content", "1"},
    {"machine.oil.temperature", "80"},
};

// The built-in tables from the data files the build writes of them.
std::vector<Override> builtInTableFiles() {
  const std::filesystem::path dir = TRAVON_TABLE_FILES_DIR;
  std::vector<Override> overrides;
  for (const auto& [part, file] : {std::pair{"pump", "lundor.toml"}, std::pair{"motor", "kesmar.toml"},
                                   std::pair{"charge_pump", "pirsel.toml"}}) {
    std::string quoted("'");
    quoted.append((dir / file).string()).append("'");
    overrides.push_back({std::string("machine.").append(part).append(".table"), quoted});
  }
  return overrides;
}

ColumnRun runWith(const std::filesystem::path& file, const std::vector<Override>& overrides) {
  return runScenarioInMemory(loadScenario(file, overrides));
}

// A machine that is the built-in one, however it is written, runs as a scenario without one: the
// same rows to the bit, on every shipped scenario of the transmission. Each run with a machine
// passes the block its parameter (the tables' cells, with the table files), which a changed value
// shows.
TEST(MachineRun, TheBuiltInMachineWrittenOutRunsAsNoMachineOnEveryShippedScenario) {
  std::vector<Override> everything = restatedBuiltInMachine;
  for (const Override& o : builtInTableFiles()) everything.push_back(o);
  int runs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(TRAVON_SCENARIOS_DIR)) {
    const Scenario plain = loadScenario(entry.path());
    // A scenario on a machine of its own (machines/) is not the built-in machine's.
    if (plain.kind != ModuleKind::Transmission || plain.machine) continue;
    SCOPED_TRACE(entry.path().filename().string());
    const ColumnRun without = runScenarioInMemory(plain);
    ASSERT_TRUE(without.summary.ok) << without.summary.error;
    for (const std::vector<Override>* overrides : {&restatedBuiltInMachine, &std::as_const(everything)}) {
      const ColumnRun with = runWith(entry.path(), *overrides);
      ASSERT_TRUE(with.summary.ok) << with.summary.error;
      EXPECT_TRUE(with.values == without.values);
      EXPECT_EQ(with.summary.stats.steps, without.summary.stats.steps);
    }
    ++runs;
  }
  EXPECT_GE(runs, 7);
  const auto defaultFile = std::filesystem::path(TRAVON_SCENARIOS_DIR) / "default.toml";
  EXPECT_FALSE(runWith(defaultFile, {{"machine.relief.setting", "450"}}).values ==
               runWith(defaultFile, {}).values);
}

// The files of `travon run`: signals.csv byte for byte, and summary.json's machine.
TEST(MachineRun, SignalsCsvIsByteIdenticalAndTheSummaryShowsTheMachine) {
  ScratchFolder dir;
  std::string text = "[time]\nstop = 3\n[machine]\n";
  for (const Override& o : restatedBuiltInMachine) {
    text.append(o.key, std::string("machine.").size()).append(" = ").append(o.value).append("\n");
  }
  dir.write("restated.toml", text);
  dir.write("plain.toml", "[time]\nstop = 3\n");
  ASSERT_EQ(travon(dir, "run plain.toml -o plain --quiet --no-plot --no-report").status, 0);
  const Outcome restated = travon(dir, "run restated.toml -o restated --quiet --no-plot --no-report");
  ASSERT_EQ(restated.status, 0) << restated.err;
  EXPECT_EQ(test_support::readText(dir.path("plain/signals.csv")),
            test_support::readText(dir.path("restated/signals.csv")));
  const auto plain = nlohmann::json::parse(test_support::readText(dir.path("plain/summary.json")));
  EXPECT_FALSE(plain.contains("machine"));
  const auto summary = nlohmann::json::parse(test_support::readText(dir.path("restated/summary.json")));
  ASSERT_TRUE(summary.contains("machine"));
  const auto& machine = summary.at("machine");
  EXPECT_EQ(valueOf(machine, "relief.setting")->at("origin"), "scenario (restated.toml:6)");
  EXPECT_EQ(machine.at("units")[0].at("table"), "built-in");
  EXPECT_NEAR(machine.at("units")[2].at("displacement").get<double>(), 16.7653, 1e-4);
}

}  // namespace
}  // namespace travon::scenario
