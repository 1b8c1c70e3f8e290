// Sweep plans: expansion of axes and case lists, hashes, and the errors of bad plans, each of
// which must name the key and the line before anything runs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "test_support.h"
#include "travon/sweep.h"
#include "travon/sweep_plan.h"
#include "travon/unit_tables.h"

namespace travon::studies {
namespace {

namespace fs = std::filesystem;

const std::string bench = std::string("base = \"") + TRAVON_SCENARIOS_DIR + "/test_bench.toml\"\n";

Plan parse(const std::string& text, const fs::path& dir = fs::temp_directory_path()) {
  return parsePlan(text, "plan.toml", dir);
}

std::vector<std::string> texts(const Axis& a) {
  std::vector<std::string> v;
  for (const auto& x : a.values) v.push_back(x.toml);
  return v;
}

TEST(Plan, ExpandsTheProductInPlanOrderWithTheLastAxisFastest) {
  const Plan plan = parse(bench +
                          "[axes]\n"
                          "\"inputs.pump_speed\" = [1000, 1500]\n"
                          "\"load.viscous\" = { from = 0.5, to = 4, steps = 8 }\n"
                          "\"solver.rel_tol\" = { from = 1e-5, to = 1e-3, steps = 3, log = true }\n"
                          "\"inputs.motor_speed\" = [{ load = true }]\n");
  ASSERT_EQ(plan.axes.size(), 4u);
  EXPECT_EQ(plan.axes[0].key, "inputs.pump_speed");
  EXPECT_EQ(plan.axes[0].unit, "rpm");
  EXPECT_EQ(plan.axes[1].unit, "N·m·s/rad");
  EXPECT_EQ(texts(plan.axes[1]), (std::vector<std::string>{"0.5", "1", "1.5", "2", "2.5", "3",
                                                           "3.5", "4"}));
  EXPECT_TRUE(plan.axes[2].log);
  ASSERT_EQ(plan.axes[2].values.size(), 3u);
  EXPECT_DOUBLE_EQ(*plan.axes[2].values[1].number, 1e-4);
  EXPECT_EQ(plan.axes[2].values[2].toml, "0.001");
  EXPECT_EQ(plan.axes[3].values[0].toml, "{ load = true }");
  ASSERT_EQ(plan.cases.size(), 2u * 8u * 3u);
  const Case& c = plan.cases[2 * 3 + 2];  // pump 1000, viscous 1.5, tolerance 1e-3
  EXPECT_EQ(c.values[0].toml, "1000");
  EXPECT_EQ(c.values[1].toml, "1.5");
  EXPECT_EQ(c.values[2].toml, "0.001");
  EXPECT_EQ(plan.cases[24].values[0].toml, "1500");
  EXPECT_NO_THROW(caseScenario(plan, c));
}

TEST(Plan, HashesFollowTheScenarioAndTheMetricsOnly) {
  const std::string axes = "[axes]\n\"inputs.pump_speed\" = [1000, 1500]\n";
  const Plan a = parse(bench + axes);
  const Plan b = parse(bench + "timeout = 3\n" + axes);
  const Plan c = parse(bench + "[axes]\n\"inputs.pump_speed\" = [1000, 1600]\n");
  const Plan d = parse(bench + axes + "[metrics]\nmean = [\"motor_speed\"]\n");
  const Plan e = parse(bench + axes + "[metrics]\nenergy = [\"pump_unit\"]\n");
  EXPECT_EQ(a.cases[0].hash.size(), 16u);
  EXPECT_NE(a.cases[0].hash, a.cases[1].hash);
  EXPECT_EQ(a.cases[1].hash, b.cases[1].hash);  // the timeout does not change a result
  EXPECT_EQ(a.hash, b.hash);
  EXPECT_EQ(a.cases[0].hash, c.cases[0].hash);
  EXPECT_NE(a.cases[1].hash, c.cases[1].hash);
  EXPECT_NE(a.hash, c.hash);
  EXPECT_NE(a.cases[0].hash, d.cases[0].hash);  // other metrics: the record would lack them
  EXPECT_NE(a.cases[0].hash, e.cases[0].hash);
}

// A case's hash covers the contents of every file its scenario reads, whether the base or an axis
// value names it; not the file's time.
TEST(Plan, HashesFollowTheContentsOfTheFilesACaseReads) {
  const test_support::ScratchFolder scratch;
  const fs::path& dir = scratch.path();
  std::ofstream(dir / "base.toml") << "[inputs]\npump_displacement = { csv = \"rig.csv\", column = \"pd\" }\n";
  const auto write = [&](const char* file, const char* text) { std::ofstream(dir / file) << text; };
  write("rig.csv", "time,pd\n0,10\n1,80\n");
  write("speed.csv", "time,n\n0,0\n1,1500\n");
  const std::string text = "base = \"base.toml\"\n[axes]\n"
                           "\"inputs.pump_speed\" = [1000, { csv = \"speed.csv\", column = \"n\" }]\n";
  const Plan before = parse(text, dir);
  const struct {
    const char* what;
    const char* file;
    const char* text;
    bool first, second;  // whether each case's hash changes
  } edits[] = {
      {"the same contents written again", "rig.csv", "time,pd\n0,10\n1,80\n", false, false},
      {"the base's series", "rig.csv", "time,pd\n0,10\n1,90\n", true, true},
      {"an axis value's series", "speed.csv", "time,n\n0,0\n1,1600\n", false, true},
  };
  for (const auto& e : edits) {
    const Plan original = parse(text, dir);
    write(e.file, e.text);
    const Plan after = parse(text, dir);
    EXPECT_EQ(after.cases[0].hash != original.cases[0].hash, e.first) << e.what;
    EXPECT_EQ(after.cases[1].hash != original.cases[1].hash, e.second) << e.what;
    EXPECT_EQ(after.hash != original.hash, e.first || e.second) << e.what;
  }
  EXPECT_NE(parse(text, dir).cases[0].hash, before.cases[0].hash);
}

// The same for a machine: its file, the tables it names and a table an axis value names.
TEST(Plan, HashesFollowTheContentsOfTheMachineFilesACaseReads) {
  const test_support::ScratchFolder scratch;
  const fs::path& dir = scratch.path();
  const auto write = [&](const char* file, const char* text) { std::ofstream(dir / file) << text; };
  // A table file written again with another comment: the same table, other contents.
  const auto table = [&](const char* file, const char* unit, const char* comment) {
    catalogue::writeUnitTable(catalogue::builtInUnitTable(unit), dir / file, {comment});
  };
  write("base.toml", "machine = \"m.toml\"\n");
  write("m.toml", "[motor]\ntable = \"kesmar.toml\"\n");
  table("kesmar.toml", "Kesmar", "first");
  table("lundor_a.toml", "Lundor", "first");
  table("lundor_b.toml", "Lundor", "first");
  const std::string text = "base = \"base.toml\"\n[axes]\n"
                           "\"machine.pump.table\" = [\"lundor_a.toml\", \"lundor_b.toml\"]\n";
  const struct {
    const char* what;
    std::function<void()> edit;
    bool first, second;  // whether each case's hash changes
  } edits[] = {
      {"the machine file", [&] { write("m.toml", "[motor]\ntable = \"kesmar.toml\"\n\n"); }, true, true},
      {"the table the machine file names", [&] { table("kesmar.toml", "Kesmar", "second"); }, true, true},
      {"an axis value's table", [&] { table("lundor_b.toml", "Lundor", "second"); }, false, true},
  };
  for (const auto& e : edits) {
    const Plan original = parse(text, dir);
    e.edit();
    const Plan after = parse(text, dir);
    EXPECT_EQ(after.cases[0].hash != original.cases[0].hash, e.first) << e.what;
    EXPECT_EQ(after.cases[1].hash != original.cases[1].hash, e.second) << e.what;
  }
}

TEST(Plan, ReadsACasesFileThatStartsWithAByteOrderMark) {
  const test_support::ScratchFolder scratch;
  const fs::path& dir = scratch.path();
  std::ofstream(dir / "cases.csv") << "\xEF\xBB\xBFinputs.pump_speed\r\n1500\r\n1800\r\n";
  const Plan plan = parse(bench + "cases = \"cases.csv\"\n", dir);
  ASSERT_EQ(plan.axes.size(), 1u);
  EXPECT_EQ(plan.axes[0].key, "inputs.pump_speed");
  EXPECT_EQ(plan.cases.size(), 2u);
}

TEST(Plan, ReadsACasesFileWithQuotedTableCellsAndBareStrings) {
  const test_support::ScratchFolder scratch;
  const fs::path& dir = scratch.path();
  std::ofstream(dir / "cases.csv") << "# explicit cases\n"
                                      "inputs.pump_speed, solver.method, inputs.pump_displacement\n"
                                      "1500, esdirk, 80\n"
                                      "1800, trbdf2, \"{ table = [[0, 0], [1, 60]] }\"\n";
  const Plan plan = parse(bench + "cases = \"cases.csv\"\n", dir);
  ASSERT_EQ(plan.cases.size(), 2u);
  ASSERT_EQ(plan.axes.size(), 3u);
  EXPECT_EQ(plan.axes[1].key, "solver.method");
  EXPECT_EQ(plan.cases[1].values[0].toml, "1800");
  EXPECT_EQ(plan.cases[1].values[1].toml, "'trbdf2'");
  EXPECT_EQ(plan.cases[1].values[2].toml, "{ table = [ [ 0, 0 ], [ 1, 60 ] ] }");
  EXPECT_EQ(caseScenario(plan, plan.cases[1]).solver.method, engine::Method::TrBdf2);
}

// The signals a metric may name are the columns of the cases' results: a vehicle's where the base
// has one, the loss account's powers of every transmission run. A message for one it does not
// write lists them.
TEST(Plan, MetricsNameAnyColumnOfTheCasesResults) {
  const std::string vehicle = std::string("base = \"") + TRAVON_SCENARIOS_DIR + "/vehicle_ramp.toml\"\n";
  const std::string engine = std::string("base = \"") + TRAVON_SCENARIOS_DIR + "/fan_drive.toml\"\n";
  const std::string axes = "[axes]\n\"time.stop\" = [5]\n[metrics]\n";
  struct Case {
    std::string base;
    const char* metric;
    const char* unit;  // of the signal; nullptr: unknown
  };
  const Case cases[] = {
      {vehicle, "tractive_force", "kN"},   {vehicle, "vehicle_speed", "km/h"},
      {vehicle, "target_speed", "km/h"},   {vehicle, "pump_unit_loss", "kW"},
      {bench, "check_valve_loss", "kW"},   {bench, "motor_speed", "rpm"},
      {bench, "tractive_force", nullptr},  {bench, "target_speed", nullptr},
      {engine, "engine_torque", "N·m"},    {engine, "fuel_flow", "kg/h"},
      {engine, "engine_load", "%"},        {engine, "fuel", "g"},
      {engine, "target_speed", "rpm"},     {engine, "main_relief_a_loss", "kW"},
      {engine, "engine_speed", nullptr},   {bench, "fuel_flow", nullptr},
  };
  for (const Case& c : cases) {
    const std::string text = c.base + axes + "max = [\"" + c.metric + "\"]\n";
    if (c.unit == nullptr) {
      try {
        parse(text);
        ADD_FAILURE() << c.metric << ": no error";
      } catch (const PlanError& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find(std::string("unknown signal '") + c.metric + "'"), std::string::npos) << message;
        EXPECT_NE(message.find(", pump_unit_loss, "), std::string::npos) << message;
      }
      continue;
    }
    const Plan plan = parse(text);
    const auto column = std::find_if(plan.columns.begin(), plan.columns.end(),
                                     [&](const auto& k) { return k.name == c.metric; });
    ASSERT_NE(column, plan.columns.end()) << c.metric;
    EXPECT_EQ(column->unit, c.unit) << c.metric;
  }
  // The list of a vehicle's cases holds its signals, that of an engine's cases the engine's.
  for (const auto& [base, listed] : {std::pair{vehicle, ", tractive_force, "}, std::pair{engine, ", fuel_flow, "}}) {
    try {
      parse(base + axes + "final = [\"tractive_forc\"]\n");
      ADD_FAILURE() << "no error";
    } catch (const PlanError& e) {
      EXPECT_NE(std::string(e.what()).find(listed), std::string::npos) << e.what();
    }
  }
  // The engine's energy term is one of the account where there is an engine, and only there.
  EXPECT_EQ(parse(engine + axes + "energy = [\"engine_inertia_change\", \"input\"]\n").metrics.energy.size(), 2u);
  for (const auto& [base, listed] : {std::pair{bench, false}, std::pair{engine, true}}) {
    try {
      parse(base + axes + "energy = [\"engine_inertia\"]\n");
      ADD_FAILURE() << "no error";
    } catch (const PlanError& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find("unknown energy term 'engine_inertia'; the account has: pump_shaft, "), std::string::npos) << message;
      EXPECT_EQ(message.find(", efficiency, engine_inertia_change") != std::string::npos, listed) << message;
    }
  }
  try {
    parse(bench + axes + "energy = [\"engine_inertia_change\"]\n");
    ADD_FAILURE() << "no error";
  } catch (const PlanError& e) {
    EXPECT_NE(std::string(e.what()).find("unknown energy term 'engine_inertia_change'"), std::string::npos) << e.what();
  }
}

// The axes carry the units of their keys in the base scenario, as sweep.csv's header and each
// case's summary.json name them: a vehicle's initial speed in km/h, its brake's torque, the target
// speed a controller follows, machine and engine keys.
TEST(Plan, AxesCarryTheUnitsOfTheirKeysInTheBase) {
  struct Case {
    const char* base;
    const char* key;
    const char* value;
    const char* unit;
  };
  const Case cases[] = {
      {"hill_start", "load.initial_speed", "0", "km/h"},
      {"hill_start", "load.brake.parking_torque", "8000", "N·m"},
      {"hill_start", "control.target_speed", "6", "km/h"},
      {"hill_start", "machine.motor.displacement", "125", "cm³/rev"},
      {"hill_start", "machine.relief.setting", "420", "bar"},
      {"hill_start", "load.mass", "5000", "kg"},
      {"default", "load.initial_speed", "100", "rpm"},
      {"fan_drive", "control.target_speed", "1200", "rpm"},
      {"fan_drive", "load.rated_power", "25", "kW"},
      {"fan_drive", "engine.droop", "4", "%"},
      {"fan_drive", "engine.rated_speed", "2300", "rpm"},
  };
  for (const Case& c : cases) {
    const Plan plan = parse(std::string("base = \"") + TRAVON_SCENARIOS_DIR + "/" + c.base + ".toml\"\n[axes]\n\"" +
                            c.key + "\" = [" + c.value + "]\n");
    ASSERT_EQ(plan.axes.size(), 1u);
    EXPECT_EQ(plan.axes[0].unit, c.unit) << c.base << " " << c.key;
  }
}

struct BadPlan {
  const char* what;
  std::string text;
  std::string casesFile;  // written as cases.csv when not empty
  std::string expected;   // the start of the message: file, line and key
};

TEST(Plan, BadPlansNameTheKeyAndTheLine) {
  const std::string metrics = "[axes]\n\"inputs.pump_speed\" = [1000]\n[metrics]\n";
  const BadPlan cases[] = {
      {"unknown scenario key", bench + "[axes]\n\"inputs.pump_sped\" = [1000]\n", "",
       "plan.toml:3: [axes] inputs.pump_sped = 1000: "},
      {"unknown section", bench + "[axes]\n\"pump.speed\" = [1, 2]\n", "",
       "plan.toml:3: [axes] pump.speed = 1: "},
      {"wrong type", bench + "[axes]\n\"inputs.pump_speed\" = [1000,\n  \"fast\"]\n", "",
       "plan.toml:4: [axes] inputs.pump_speed = 'fast': "},
      {"a value the schema refuses", bench + "[axes]\n\"time.stop\" = [1, -2]\n", "",
       "plan.toml:3: [axes] time.stop = -2: "},
      {"integer a double cannot hold",
       bench + "[axes]\n\"load.viscous\" = { from = 9007199254740993, to = 1e16, steps = 2 }\n", "",
       "plan.toml:3: [axes] load.viscous from: the integer 9007199254740993 has no exact double"},
      {"steps a float beyond int64", bench + "[axes]\n\"load.viscous\" = { from = 1, to = 2, steps = 1e30 }\n",
       "", "plan.toml:3: [axes] load.viscous steps: expected a whole number"},
      {"non-ASCII bare key", bench + "[axes]\n\xC3\xBC = [1]\n", "", "plan.toml:3: a character outside ASCII"},
      {"empty axis", bench + "[axes]\n\"inputs.pump_speed\" = []\n", "",
       "plan.toml:3: [axes] inputs.pump_speed: empty axis"},
      {"range without steps", bench + "[axes]\n\"load.viscous\" = { from = 1, to = 2 }\n", "",
       "plan.toml:3: [axes] load.viscous: a range needs steps"},
      {"log range through zero",
       bench + "[axes]\n\"solver.rel_tol\" = { from = 0, to = 1e-3, steps = 3, log = true }\n", "",
       "plan.toml:3: [axes] solver.rel_tol: a log range"},
      {"unknown metric signal", bench + metrics + "window = 1\nmean = [\"motor_speed\",\n \"motor_sped\"]\n",
       "", "plan.toml:7: [metrics] mean: unknown signal 'motor_sped'"},
      {"a vehicle signal without a vehicle", bench + metrics + "max = [\"tractive_force\"]\n", "",
       "plan.toml:5: [metrics] max: unknown signal 'tractive_force'; the cases' results hold: time, "
       "pump_displacement,"},
      {"unknown energy term", bench + metrics + "energy = [\"pump_unit\",\n \"main_relief\"]\n", "",
       "plan.toml:6: [metrics] energy: unknown energy term 'main_relief'; the account has: pump_shaft, "
       "motor_shaft, input, output, pump_unit,"},
      {"energy terms of a unit module",
       std::string("base = \"") + TRAVON_SCENARIOS_DIR +
           "/pump_unit.toml\"\n[axes]\n\"inputs.n\" = [1000]\n[metrics]\nenergy = [\"input\"]\n",
       "", "plan.toml:5: [metrics] energy: needs the loss account of a transmission run"},
      {"energy terms not a list", bench + metrics + "energy = \"input\"\n", "",
       "plan.toml:5: [metrics] energy: expected a list"},
      {"unknown metric kind", bench + metrics + "median = [\"motor_speed\"]\n", "",
       "plan.toml:5: [metrics] median: unknown key"},
      {"unknown plan key", bench + "workers = 4\n" + metrics, "", "plan.toml:2: workers: unknown key"},
      {"wrong keep", bench + metrics + "[output]\nkeep = \"some\"\n", "",
       "plan.toml:6: [output] keep: expected"},
      {"cases file with an unknown column", bench + "cases = \"cases.csv\"\n",
       "inputs.pump_speed,inputs.pump_sped\n1500,1\n", "cases.csv:2: inputs.pump_sped = 1: "},
      {"cases file with a short row", bench + "cases = \"cases.csv\"\n",
       "inputs.pump_speed,time.stop\n1500,1\n1800\n", "cases.csv:3: 1 cells, the header has 2"},
  };
  for (const auto& c : cases) {
    const test_support::ScratchFolder scratch;
    const fs::path& dir = scratch.path();
    if (!c.casesFile.empty()) std::ofstream(dir / "cases.csv") << c.casesFile;
    try {
      parse(c.text, dir);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const PlanError& e) {
      EXPECT_EQ(std::string(e.what()).substr(0, c.expected.size()), c.expected)
          << c.what << ": " << e.what();
    }
  }
}

// A plan may name any file as its cases: one that is no table of scenario keys is named with the
// line, and no text of it is repeated.
TEST(Plan, ACasesFileThatIsNoTableOfKeysIsNamedNotQuoted) {
  const char* files[] = {
      "root:$y$j9T$secretsalt$secrethash:19000:0:99999:7:::\ndaemon:*:19000:0:99999:7:::\n",
      "secret token\nanother secret\n",
      "\x7f" "ELF\x02\x01\x01secret\n\x03\x00secret\n",
      "inputs.pump_speed, secret value\n1500, 1\n",
      "# secret comment\n\"inputs.pump_speed,secret\"\n1500\n",
  };
  for (const char* file : files) {
    const test_support::ScratchFolder scratch;
    const fs::path& dir = scratch.path();
    std::ofstream(dir / "cases.csv") << file;
    try {
      parse(bench + "cases = \"cases.csv\"\n", dir);
      ADD_FAILURE() << file << ": no error";
    } catch (const PlanError& e) {
      const std::string message = e.what();
      EXPECT_EQ(message.rfind("cases.csv:", 0), 0u) << message;
      EXPECT_NE(message.find(": column "), std::string::npos) << message;
      for (const char* text : {"secret", "root", "daemon", "ELF"}) {
        EXPECT_EQ(message.find(text), std::string::npos) << message;
      }
    }
  }
}

// A base or a cases file that is no regular file is refused at once: a folder would read as an
// empty scenario, a pipe with no writer would block the sweep, a device would feed it for ever.
TEST(Plan, ABaseOrCasesFileThatIsNoFileIsRefused) {
  const test_support::ScratchFolder scratch;
  const fs::path& dir = scratch.path();
  fs::create_directories(dir / "folder");
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  const struct {
    std::string plan;
    const char* expected;
  } cases[] = {
      {"base = \"folder\"\n", "plan.toml:1: base: cannot read the scenario "},
      {"base = \"pipe\"\n", "plan.toml:1: base: cannot read the scenario "},
      {"base = \"/dev/zero\"\n", "plan.toml:1: base: cannot read the scenario /dev/zero: not a regular"},
      {"cases = \"folder\"\n", "cannot read the cases file "},
      {"cases = \"pipe\"\n", "cannot read the cases file "},
  };
  for (const auto& c : cases) {
    try {
      parse(c.plan + "[metrics]\nmean = [\"motor_speed\"]\n", dir);
      ADD_FAILURE() << c.plan << ": no error";
    } catch (const PlanError& e) {
      const std::string message = e.what();
      EXPECT_EQ(message.rfind(c.expected, 0), 0u) << message;
      EXPECT_TRUE(message.find("a folder, not a file") != std::string::npos ||
                  message.find("not a regular file") != std::string::npos)
          << message;
    }
  }
}

// The plan's limit of cases holds for a cases file too, before any row is read.
TEST(Plan, ACasesFileHoldsNoMoreCasesThanAPlan) {
  const test_support::ScratchFolder scratch;
  const fs::path& dir = scratch.path();
  {
    std::ofstream out(dir / "cases.csv");
    out << "# many\ninputs.pump_speed\n";
    for (int row = 0; row < 1000001; ++row) out << "1500\n";
  }
  try {
    parse(bench + "cases = \"cases.csv\"\n", dir);
    ADD_FAILURE() << "no error";
  } catch (const PlanError& e) {
    EXPECT_EQ(std::string(e.what()), "cases.csv:1000003: more than 1000000 cases");
  }
}

TEST(Plan, ACaseThatOnlyFailsInCombinationIsNamedWithItsValues) {
  // A load on the test bench needs its prescribed motor speed replaced: each value alone is a
  // fine key, the combination is not.
  try {
    parse(bench + "[axes]\n\"load.viscous\" = [1]\n\"time.stop\" = [1]\n");
    FAIL() << "no error";
  } catch (const PlanError& e) {
    EXPECT_NE(std::string(e.what()).find("load.viscous = 1"), std::string::npos) << e.what();
  }
}

TEST(Shard, ParsesKOfNAndTakesTheArrayTaskFromTheEnvironment) {
  EXPECT_EQ(parseShard("2/3").index, 2u);
  EXPECT_EQ(parseShard("2/3").count, 3u);
  for (const char* bad : {"3/3", "1", "a/3", "1/0", "-1/3", "1/3/4", ""}) {
    EXPECT_THROW(parseShard(bad), std::invalid_argument) << bad;
  }
  unsetenv("SLURM_ARRAY_TASK_ID");
  unsetenv("SLURM_ARRAY_TASK_MIN");
  EXPECT_FALSE(shardFromEnvironment());
  setenv("SLURM_ARRAY_TASK_ID", "5", 1);
  setenv("SLURM_ARRAY_TASK_COUNT", "4", 1);
  EXPECT_THROW(shardFromEnvironment(), std::invalid_argument);
  setenv("SLURM_ARRAY_TASK_MIN", "4", 1);  // --array=4-7
  ASSERT_TRUE(shardFromEnvironment());
  EXPECT_EQ(shardFromEnvironment()->index, 1u);
  EXPECT_EQ(shardFromEnvironment()->count, 4u);
  for (const char* v : {"SLURM_ARRAY_TASK_ID", "SLURM_ARRAY_TASK_COUNT", "SLURM_ARRAY_TASK_MIN"}) unsetenv(v);
}

TEST(Shard, IdRangesAreShortForMessages) {
  EXPECT_EQ(idRanges({0, 1, 2, 3, 7, 9, 10}), "0-3, 7, 9-10");
  EXPECT_EQ(idRanges({}), "");
}

}  // namespace
}  // namespace travon::studies
