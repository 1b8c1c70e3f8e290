// Reading a scenario's machine: [machine] and machine files, which value wins, where each came
// from, and errors that name the file, the line and the key.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <ostream>
#include <string>

#include "test_support.h"
#include "travon/scenario.h"

namespace travon::scenario {
namespace {

using test_support::ScratchFolder;

Scenario parseIn(const ScratchFolder& dir, const std::string& text,
                 const std::vector<Override>& overrides = {}) {
  return parseScenario(text, (dir.path() / "case.toml").string(), dir.path(), overrides);
}

TEST(MachineParse, AScenarioWithoutOneHasNoMachine) {
  EXPECT_FALSE(parseScenario("", "case.toml", {}).machine.has_value());
  EXPECT_FALSE(defaultScenario().machine.has_value());
}

TEST(MachineParse, AnEmptyMachineIsTheBuiltInOneWithEveryValueBuiltIn) {
  ScratchFolder dir;
  const Scenario s = parseIn(dir, "[machine]\n");
  ASSERT_TRUE(s.machine.has_value());
  const Machine& m = *s.machine;
  EXPECT_DOUBLE_EQ(m.reliefSetting.value, 481.0);
  EXPECT_DOUBLE_EQ(m.chargeReliefSetting.value, 25.0);
  EXPECT_DOUBLE_EQ(m.lineA.length.value, 3.0);
  EXPECT_DOUBLE_EQ(m.lineB.bore.value, 31.8);
  EXPECT_NEAR(m.lineA.volume(), 2.3827, 1e-4);
  EXPECT_DOUBLE_EQ(m.oilTemperature.value, 80.0);
  EXPECT_EQ(m.reliefTo.value, ReliefDischarge::Tank);
  EXPECT_TRUE(m.pump.table.value.empty());
  EXPECT_FALSE(m.motor.displacement.has_value());
  for (const MachineEntry& e : describeMachine(m)) {
    EXPECT_EQ(e.origin, "built-in") << e.path;
  }
}

// The file's values, the scenario's over them, each with where it came from; paths in the file
// are the file's, in the scenario the scenario's.
TEST(MachineParse, TheScenarioOverridesItsMachineFile) {
  ScratchFolder dir;
  std::filesystem::create_directories(dir.path("machines"));
  catalogue::writeUnitTable(catalogue::builtInUnitTable("Lundor"), dir.path("machines/pump.toml"));
  catalogue::writeUnitTable(catalogue::builtInUnitTable("Kesmar"), dir.path("motor.toml"));
  dir.write("machines/loader.toml",
            "[pump]\ntable = \"pump.toml\"\ndisplacement = 100\n"
            "[motor]\ndisplacement = 160\n"
            "[relief]\nsetting = 450\nto = \"low_side\"\ncharacteristic = [[10, 60], [15, 100]]\n"
            "[lines]\nlength = 2\nbore = 25\n"
            "[oil]\ndensity = 870\n");
  const Scenario s = parseIn(dir,
                             "[machine]\nfile = \"machines/loader.toml\"\n"
                             "motor = { table = \"motor.toml\", displacement = 125 }\n"
                             "relief.setting = 420\n"
                             "lines.length_b = 4\n");
  const Machine& m = *s.machine;
  EXPECT_EQ(m.file, dir.path() / "machines/loader.toml");
  EXPECT_EQ(m.pump.table.value, dir.path() / "machines/pump.toml");
  EXPECT_EQ(m.pump.table.origin, MachineOrigin::MachineFile);
  EXPECT_EQ(m.pump.table.where, (dir.path() / "machines/loader.toml").string() + ":2");
  EXPECT_DOUBLE_EQ(m.pump.displacement->value, 100.0);
  // The file's table scaled to the displacement; the charge pump keeps its module's own.
  ASSERT_NE(m.pump.data, nullptr);
  EXPECT_NEAR(catalogue::displacementAtFullSetting(*m.pump.data), 100.0, 1e-9);
  EXPECT_NEAR(catalogue::displacementAtFullSetting(*m.motor.data), 125.0, 1e-9);
  EXPECT_EQ(m.chargePump.data, nullptr);
  EXPECT_EQ(m.motor.table.value, dir.path() / "motor.toml");
  EXPECT_DOUBLE_EQ(m.motor.displacement->value, 125.0);
  EXPECT_EQ(m.motor.displacement->origin, MachineOrigin::Scenario);
  EXPECT_EQ(m.motor.displacement->where, (dir.path() / "case.toml").string() + ":3");
  EXPECT_DOUBLE_EQ(m.reliefSetting.value, 420.0);
  EXPECT_EQ(m.reliefTo.value, ReliefDischarge::LowSide);
  EXPECT_EQ(m.reliefTo.origin, MachineOrigin::MachineFile);
  ASSERT_EQ(m.reliefCharacteristic.value.size(), 2u);
  EXPECT_DOUBLE_EQ(m.reliefCharacteristic.value[0].second, 60.0);
  EXPECT_DOUBLE_EQ(m.lineA.length.value, 2.0);
  EXPECT_DOUBLE_EQ(m.lineB.length.value, 4.0);
  EXPECT_DOUBLE_EQ(m.lineB.bore.value, 25.0);
  EXPECT_DOUBLE_EQ(m.oilDensity.value, 870.0);
  EXPECT_EQ(m.oilAirContent.origin, MachineOrigin::BuiltIn);
  // Every file the machine read is a file the run depends on (a sweep's case hash covers them).
  EXPECT_EQ(s.inputFiles, (std::vector<std::filesystem::path>{
                              dir.path() / "machines/loader.toml", dir.path() / "machines/pump.toml",
                              dir.path() / "motor.toml"}));
}

TEST(MachineParse, AMachineFileNamedAloneIsTheWholeMachine) {
  ScratchFolder dir;
  dir.write("small.toml", "[charge_relief]\nsetting = 20\n");
  const Scenario s = parseIn(dir, "machine = \"small.toml\"\n");
  EXPECT_DOUBLE_EQ(s.machine->chargeReliefSetting.value, 20.0);
  EXPECT_EQ(s.machine->chargeReliefSetting.origin, MachineOrigin::MachineFile);
}

// A volume with the bore gives the length, with the length the bore; alone it keeps the bore.
TEST(MachineParse, ALineVolumeGivesTheLengthOrTheBore) {
  ScratchFolder dir;
  const auto area = [](double boreMm) { return std::numbers::pi * boreMm * boreMm / 4.0 * 1e-6; };
  const Machine m = *parseIn(dir, "[machine.lines]\nvolume_a = 2\nbore_a = 20\n"
                                  "volume_b = 1.5\nlength_b = 6\n").machine;
  EXPECT_NEAR(m.lineA.length.value, 2e-3 / area(20.0), 1e-12);
  EXPECT_NEAR(m.lineA.volume(), 2.0, 1e-12);
  EXPECT_NEAR(m.lineB.volume(), 1.5, 1e-12);
  EXPECT_DOUBLE_EQ(m.lineB.length.value, 6.0);
  const Machine alone = *parseIn(dir, "[machine.lines]\nvolume = 1\n").machine;
  EXPECT_DOUBLE_EQ(alone.lineA.bore.value, 31.8);
  EXPECT_NEAR(alone.lineB.volume(), 1.0, 1e-12);
}

TEST(MachineParse, OverridesReachKeysOfSubTablesAndKeepTheOthers) {
  ScratchFolder dir;
  dir.write("m.toml", "[motor]\ndisplacement = 90\n[relief]\nsetting = 400\nto = \"low_side\"\n");
  const Scenario s = parseIn(dir, "machine = \"m.toml\"\n",
                             {{"machine.relief.setting", "420"}, {"machine.motor.displacement", "125"}});
  EXPECT_DOUBLE_EQ(s.machine->reliefSetting.value, 420.0);
  EXPECT_EQ(s.machine->reliefSetting.where, "override machine.relief.setting");
  EXPECT_EQ(s.machine->reliefTo.value, ReliefDischarge::LowSide);
  EXPECT_DOUBLE_EQ(s.machine->motor.displacement->value, 125.0);

  // Into a scenario without a machine, and beside keys of the same sub-table.
  const Scenario added = parseIn(dir, "[machine.oil]\ndensity = 850\n",
                                 {{"machine.oil.temperature", "60"}, {"machine.pump.displacement", "70"}});
  EXPECT_DOUBLE_EQ(added.machine->oilDensity.value, 850.0);
  EXPECT_DOUBLE_EQ(added.machine->oilTemperature.value, 60.0);
  EXPECT_DOUBLE_EQ(added.machine->pump.displacement->value, 70.0);
  const Scenario fresh = parseIn(dir, "", {{"machine.motor.displacement", "80"}});
  EXPECT_DOUBLE_EQ(fresh.machine->motor.displacement->value, 80.0);
}

TEST(MachineParse, MachineKeysHaveTheirUnits) {
  EXPECT_EQ(keyUnit("machine.motor.displacement", ModuleKind::Transmission), "cm³/rev");
  EXPECT_EQ(keyUnit("machine.relief.setting", ModuleKind::Transmission), "bar");
  EXPECT_EQ(keyUnit("machine.lines.bore_a", ModuleKind::Transmission), "mm");
  EXPECT_EQ(keyUnit("machine.oil.temperature", ModuleKind::Transmission), "°C");
  EXPECT_EQ(keyUnit("machine.relief.to", ModuleKind::Transmission), "-");
}

struct BadMachine {
  const char* what;
  std::string text;         // the scenario, case.toml
  std::string machineFile;  // m.toml, when not empty
  std::string message;      // part of the error, after the scratch folder's path
};

void PrintTo(const BadMachine& c, std::ostream* os) { *os << c.what; }

class MachineErrors : public ::testing::TestWithParam<BadMachine> {};

TEST_P(MachineErrors, NameTheFileTheLineAndTheKey) {
  ScratchFolder dir;
  if (!GetParam().machineFile.empty()) dir.write("m.toml", GetParam().machineFile);
  catalogue::writeUnitTable(catalogue::builtInUnitTable("Kesmar"), dir.path("kesmar.toml"));
  try {
    parseIn(dir, GetParam().text);
    FAIL() << "accepted: " << GetParam().text;
  } catch (const ScenarioError& e) {
    EXPECT_NE(std::string(e.what()).find(dir.path().string() + "/" + GetParam().message),
              std::string::npos)
        << "message: " << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, MachineErrors,
    ::testing::Values(
        BadMachine{"unknown section key", "[machine]\npumps = {}\n", "",
                   "case.toml:2: [machine] pumps: unknown key (known: file, pump, motor"},
        BadMachine{"unknown key of a unit", "[machine.motor]\nsize = 100\n", "",
                   "case.toml:2: [machine.motor] size: unknown key (known: table, displacement)"},
        BadMachine{"displacement not positive", "[machine.motor]\ndisplacement = 0\n", "",
                   "case.toml:2: [machine.motor] displacement: must be greater than 0, found 0"},
        BadMachine{"relief above what the block takes", "[machine.relief]\nsetting = 2500\n", "",
                   "case.toml:2: [machine.relief] setting: must not be greater than 1900 bar, found 2500"},
        BadMachine{"bore below what the block takes", "[machine.lines]\nbore_b = 1\n", "",
                   "case.toml:2: [machine.lines] bore_b: must not be less than 2 mm, found 1"},
        BadMachine{"air content of 30 %", "[machine.oil]\nair_content = 30\n", "",
                   "case.toml:2: [machine.oil] air_content: must not be greater than 20 %, found 30"},
        BadMachine{"temperature beyond the oil tables", "[machine.oil]\ntemperature = 150\n", "",
                   "case.toml:2: [machine.oil] temperature: must not be greater than 120 °C, found 150"},
        BadMachine{"discharge not a known word", "[machine.relief]\nto = \"case\"\n", "",
                   "case.toml:2: [machine.relief] to: expected \"tank\" or \"low_side\", found 'case'"},
        BadMachine{"characteristic point at the setting", "[machine.relief]\ncharacteristic = [[0, 0], [20, 50]]\n",
                   "", "case.toml:2: [machine.relief] characteristic pressure: must be greater than 0, found 0"},
        BadMachine{"characteristic pressures not rising", "[machine.charge_relief]\ncharacteristic = [[2, 50], [2, 60]]\n",
                   "", "case.toml:2: [machine.charge_relief] characteristic: pressures must increase (2 after 2)"},
        BadMachine{"characteristic of nine points",
                   "[machine.relief]\ncharacteristic = [[1, 1], [2, 2], [3, 3], [4, 4], [5, 5], [6, 6], [7, 7], [8, 8], [9, 9]]\n",
                   "", "case.toml:2: [machine.relief] characteristic: expected 1 to 8"},
        BadMachine{"all three of a line", "[machine.lines]\nlength = 3\nbore = 30\nvolume_a = 2\n", "",
                   "case.toml:4: [machine.lines] volume_a: give two of length, bore and volume of line A"},
        BadMachine{"charge relief above the main reliefs", "[machine]\nrelief.setting = 300\ncharge_relief.setting = 310\n",
                   "", "case.toml:3: [machine.charge_relief] setting: the charge relief setting (310 bar) must be below the main reliefs' (300 bar)"},
        BadMachine{"missing machine file", "machine = \"none.toml\"\n", "",
                   "case.toml:1: machine: cannot read the machine file"},
        BadMachine{"missing table file", "[machine.pump]\ntable = \"none.toml\"\n", "",
                   "case.toml:2: [machine.pump] table: cannot read the unit table"},
        BadMachine{"table of another unit", "[machine.pump]\ntable = \"kesmar.toml\"\n", "",
                   "case.toml:2: [machine.pump] table: a table of Kesmar (motor), but the pump is Lundor"},
        BadMachine{"table file not a table", "[machine.motor]\ntable = \"m.toml\"\n", "[oil]\n",
                   "case.toml:2: [machine.motor] table: " },
        BadMachine{"pressure cut-off above the machine's reliefs",
                   "[inputs]\npump_displacement = { control = true }\n[control]\ntarget_speed = 10\n"
                   "pressure_cutoff = 420\n[machine]\nrelief.setting = 400\n", "",
                   "case.toml:5: [control] pressure_cutoff: must be less than 400 bar, found 420 (the "
                   "machine's relief setting)"},
        BadMachine{"machine not a name or table", "machine = 3\n", "",
                   "case.toml:1: machine: expected a machine file name or a [machine] table"},
        // In the machine file: its own name and line, its keys without [machine.
        BadMachine{"out of range in the file", "machine = \"m.toml\"\n", "[oil]\n\ndensity = -1\n",
                   "m.toml:3: [oil] density: must not be less than 600 kg/m³, found -1"},
        BadMachine{"unknown key in the file", "machine = \"m.toml\"\n", "[lines]\nlenght = 2\n",
                   "m.toml:2: [lines] lenght: unknown key"},
        BadMachine{"unknown section in the file", "machine = \"m.toml\"\n", "machine.pump = {}\n",
                   "m.toml:1: machine: unknown key (known: pump, motor"},
        BadMachine{"table missing beside the file", "machine = \"m.toml\"\n", "[motor]\ntable = \"no.toml\"\n",
                   "m.toml:2: [motor] table: cannot read the unit table"},
        BadMachine{"syntax in the file", "machine = \"m.toml\"\n", "[oil\n", "m.toml:1:"},
        // The scenario's value breaks a check with the file's: the scenario's key is named.
        BadMachine{"cracking above the charge setting", "[machine]\nfile = \"m.toml\"\ncheck_valves.cracking_pressure = 15\n",
                   "[charge_relief]\nsetting = 12\n",
                   "case.toml:3: [machine.check_valves] cracking_pressure: must be below the charge relief setting (12 bar)"}),
    test_support::NamedByWhat());

// The cut-off stays below the reliefs of the machine that runs, not those of the built-in one.
TEST(MachineParse, APressureCutOffMayReachTheMachinesReliefs) {
  ScratchFolder dir;
  const Scenario s = parseIn(dir, "[inputs]\npump_displacement = { control = true }\n[control]\n"
                                  "target_speed = 10\npressure_cutoff = 500\n[machine.relief]\nsetting = 520\n");
  EXPECT_DOUBLE_EQ(*s.control->pressureCutoff, 500.0);
}

// The README's reference of the machine keys reads as a machine (without the files it names) and
// gives every value the built-in machine has, and names every key but the per-line ones.
TEST(MachineParse, TheReadmesReferenceIsTheBuiltInMachine) {
  std::ifstream readme(std::filesystem::path(TRAVON_SCENARIOS_DIR) / ".." / "README.md");
  ASSERT_TRUE(readme.good());
  std::string line, block;
  bool inSection = false, inBlock = false;
  while (std::getline(readme, line)) {
    if (line.rfind("### The machine:", 0) == 0) inSection = true;
    if (!inSection) continue;
    if (line.rfind("    ", 0) == 0) {
      inBlock = true;
      const std::string text = line.substr(4);
      // The keys that name files of the user's.
      if (text.rfind("machine =", 0) == 0 || text.rfind("file =", 0) == 0 || text.rfind("pump =", 0) == 0) continue;
      block += text + "\n";
    } else if (inBlock) {
      break;
    }
  }
  ASSERT_NE(block.find("[machine.oil]"), std::string::npos) << block;
  ScratchFolder dir;
  const Machine m = *parseIn(dir, block).machine;
  const Machine b = builtInMachine();
  const std::vector<std::pair<const Sourced<double>*, const Sourced<double>*>> values = {
      {&m.lineA.length, &b.lineA.length}, {&m.lineB.bore, &b.lineB.bore},
      {&m.reliefSetting, &b.reliefSetting}, {&m.chargeReliefSetting, &b.chargeReliefSetting},
      {&m.checkCrackingPressure, &b.checkCrackingPressure}, {&m.oilDensity, &b.oilDensity},
      {&m.oilKinematicViscosity, &b.oilKinematicViscosity}, {&m.oilAirContent, &b.oilAirContent},
      {&m.oilTemperature, &b.oilTemperature}};
  for (const auto& [given, builtIn] : values) {
    EXPECT_EQ(given->origin, MachineOrigin::Scenario) << given->where;
    EXPECT_NEAR(given->value, builtIn->value, 1e-12 * builtIn->value) << given->where;
  }
  EXPECT_EQ(m.reliefCharacteristic.value, b.reliefCharacteristic.value);
  EXPECT_EQ(m.chargeReliefCharacteristic.value, b.chargeReliefCharacteristic.value);
  EXPECT_EQ(m.reliefTo.origin, MachineOrigin::Scenario);
  for (const MachineKey& k : machineKeys()) {
    const std::string_view path = k.path;
    if (path.ends_with("_a") || path.ends_with("_b") || path.ends_with(".displacement")) continue;
    const std::string_view name = path.substr(path.find('.') + 1);
    EXPECT_NE(block.find(std::string(name) + " ="), std::string::npos) << path;
  }
}

TEST(MachineParse, AUnitModuleTakesNoMachine) {
  ScratchFolder dir;
  EXPECT_THROW(parseIn(dir, "[model]\nmodule = \"Kesmar\"\n[machine]\n"), ScenarioError);
}

}  // namespace
}  // namespace travon::scenario
