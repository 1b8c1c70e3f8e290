// Reading scenarios: defaults, every kind of value, and errors that name the key and the line.
#include <ostream>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"
#include "travon/scenario.h"

namespace travon::scenario {
namespace {

using test_support::ScratchFolder;

Scenario parse(const std::string& text, const std::filesystem::path& baseDir = {}) {
  return parseScenario(text, "case.toml", baseDir);
}

TEST(Signal, InterpolatesLinearlyAndHoldsBeyondItsEnds) {
  const Signal s({1.0, 2.0, 4.0}, {10.0, 20.0, 0.0});
  EXPECT_DOUBLE_EQ(s(0.0), 10.0);
  EXPECT_DOUBLE_EQ(s(1.0), 10.0);
  EXPECT_DOUBLE_EQ(s(1.5), 15.0);
  EXPECT_DOUBLE_EQ(s(2.0), 20.0);
  EXPECT_DOUBLE_EQ(s(3.0), 10.0);
  EXPECT_DOUBLE_EQ(s(4.0), 0.0);
  EXPECT_DOUBLE_EQ(s(100.0), 0.0);
  EXPECT_DOUBLE_EQ(Signal(7.5)(-3.0), 7.5);
}

TEST(ScenarioParse, EmptyTextGivesTheTransmissionWithALoadOnTheMotor) {
  const Scenario s = parse("");
  EXPECT_EQ(s.module, "Travon_sf");
  EXPECT_EQ(s.kind, ModuleKind::Transmission);
  EXPECT_TRUE(s.parameters.empty());
  EXPECT_EQ(s.solver.method, defaultMethod);
  EXPECT_DOUBLE_EQ(s.solver.relTol, 1e-3);
  EXPECT_FALSE(s.solver.absTol.has_value());
  EXPECT_FALSE(s.solver.maxStep.has_value());
  EXPECT_GT(s.stopTime, 0.0);
  EXPECT_DOUBLE_EQ(s.outputInterval, 0.002);
  ASSERT_EQ(s.inputs.size(), 4u);
  EXPECT_GT(s.inputs[1](0.0), 0.0);  // the pump shaft turns
  EXPECT_TRUE(s.load.has_value());
}

TEST(ScenarioParse, ReadsEveryKindOfValue) {
  ScratchFolder dir;
  dir.write("bench.csv",
            "# measured on the test rig\n"
            "time [s],pump_speed [rpm],torque\n"
            "0,0,5\n"
            "1,1000,6\n"
            "2,1500,7\n");
  const Scenario s = parse(R"(
[solver]
method = "dormand-prince"
rel_tol = 1e-5
abs_tol = 1e-8
max_step = "auto"
step = 5e-5
chatter_limit = 50
on_chatter = "error"
[time]
stop = 3
output_interval = 0.01
[inputs]
pump_speed = { csv = "bench.csv", column = "pump_speed" }
pump_displacement = { table = [[0, 0], [1, 50.5]] }
motor_displacement = 80
motor_speed = { load = true }
[load]
inertia = 3.5
viscous = 0.25
coulomb = 12
torque = { csv = "bench.csv", column = "torque" }
initial_speed = 100
)",
                           dir.path());
  EXPECT_EQ(s.solver.method, engine::Method::DormandPrince);
  EXPECT_DOUBLE_EQ(s.solver.relTol, 1e-5);
  ASSERT_TRUE(s.solver.absTol.has_value());
  EXPECT_DOUBLE_EQ(*s.solver.absTol, 1e-8);
  EXPECT_FALSE(s.solver.maxStep.has_value());
  EXPECT_DOUBLE_EQ(s.solver.fixedStep, 5e-5);
  EXPECT_EQ(s.solver.chatterLimit, 50);
  EXPECT_FALSE(s.solver.chatterStepOver);
  EXPECT_DOUBLE_EQ(s.stopTime, 3.0);
  EXPECT_DOUBLE_EQ(s.outputInterval, 0.01);
  EXPECT_DOUBLE_EQ(s.inputs[0](0.5), 25.25);
  EXPECT_DOUBLE_EQ(s.inputs[1](1.5), 1250.0);  // matched by the name before " [rpm]"
  EXPECT_DOUBLE_EQ(s.inputs[3](2.0), 80.0);
  ASSERT_TRUE(s.load.has_value());
  EXPECT_DOUBLE_EQ(s.load->inertia, 3.5);
  EXPECT_DOUBLE_EQ(s.load->viscous, 0.25);
  EXPECT_DOUBLE_EQ(s.load->coulomb, 12.0);
  EXPECT_DOUBLE_EQ(s.load->torque(0.5), 5.5);
  EXPECT_DOUBLE_EQ(s.load->initialSpeed, 100.0);
}

TEST(ScenarioParse, UnitModuleGetsItsOwnInputsAndParameters) {
  const Scenario motor = parse("[model]\nmodule = \"Kesmar\"\n[inputs]\nn = 1200\n");
  EXPECT_EQ(motor.kind, ModuleKind::Unit);
  EXPECT_EQ(motor.parameters, (std::vector<double>{0.002, 1.0}));
  ASSERT_EQ(motor.inputs.size(), 5u);
  EXPECT_DOUBLE_EQ(motor.inputs[1](0.0), 1200.0);
  EXPECT_DOUBLE_EQ(motor.inputs[3](0.0), -1.0);  // a motor works in motor mode
  EXPECT_FALSE(motor.load.has_value());

  const Scenario pump = parse("[model]\nmodule = \"Lundor\"\nparameters = [0.004, 0]\n");
  EXPECT_EQ(pump.parameters, (std::vector<double>{0.004, 0.0}));
  EXPECT_DOUBLE_EQ(pump.inputs[3](0.0), 1.0);
}

TEST(ScenarioParse, PrescribedMotorSpeedNeedsNoLoad) {
  const Scenario s = parse("[inputs]\nmotor_speed = { table = [[0, 0], [2, 900]] }\n");
  EXPECT_FALSE(s.load.has_value());
  EXPECT_DOUBLE_EQ(s.inputs[2](1.0), 450.0);
}

struct BadScenario {
  const char* what;
  std::string text;
  std::string message;  // part of the error text, with the line
};

void PrintTo(const BadScenario& c, std::ostream* os) { *os << c.what; }

class ScenarioErrors : public ::testing::TestWithParam<BadScenario> {};

TEST_P(ScenarioErrors, NameTheKeyAndTheLine) {
  ScratchFolder dir;
  dir.write("series.csv", "time,speed\n0,1\n1,2\n");
  dir.write("twice.csv", "time,speed [rpm],speed [rad/s]\n0,1,2\n");
  try {
    parseScenario(GetParam().text, "case.toml", dir.path());
    FAIL() << "accepted: " << GetParam().text;
  } catch (const ScenarioError& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos)
        << "message: " << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ScenarioErrors,
    ::testing::Values(
        BadScenario{"syntax", "[time]\nstop = = 3\n", "case.toml:2:"},
        BadScenario{"unknown section", "[times]\nstop = 3\n", "case.toml:1: [times]: unknown section"},
        BadScenario{"unknown key", "[solver]\nmethod = \"bdf\"\nreltol = 1e-4\n",
                    "case.toml:3: [solver] reltol: unknown key"},
        BadScenario{"section not a table", "solver = 3\n", "case.toml:1: [solver]: must be a table"},
        BadScenario{"wrong type", "[solver]\nrel_tol = \"tight\"\n",
                    "case.toml:2: [solver] rel_tol: expected a number, found a string"},
        BadScenario{"rel_tol above 1", "[solver]\nrel_tol = 2\n", "case.toml:2: [solver] rel_tol"},
        BadScenario{"rel_tol below what a step resolves", "[solver]\nrel_tol = 1e-300\n",
                    "case.toml:2: [solver] rel_tol: must not be less than 1e-14, found 1e-300"},
        BadScenario{"abs_tol word", "[solver]\nabs_tol = \"automatic\"\n",
                    "case.toml:2: [solver] abs_tol: expected \"auto\" or a number"},
        BadScenario{"chatter limit not an integer", "[solver]\nchatter_limit = 2.5\n",
                    "case.toml:2: [solver] chatter_limit: expected a whole number from 1 to 2147483647, found 2.5"},
        BadScenario{"unknown chatter action", "[solver]\non_chatter = \"ignore\"\n",
                    "case.toml:2: [solver] on_chatter: expected \"error\" or \"step_over\""},
        BadScenario{"unknown method", "[solver]\nmethod = \"euler\"\n",
                    "case.toml:2: [solver] method: "},
        BadScenario{"negative stop", "[time]\n\nstop = -1\n",
                    "case.toml:3: [time] stop: must be greater than 0"},
        BadScenario{"zero output interval", "[time]\noutput_interval = 0\n",
                    "case.toml:2: [time] output_interval"},
        BadScenario{"unknown module", "[model]\nmodule = \"Gearbox\"\n",
                    "case.toml:2: [model] module: unknown module 'Gearbox'"},
        BadScenario{"parameter not a number", "[model]\nparameters = [0.002, \"x\"]\n",
                    "case.toml:2: [model] parameters: expected a number"},
        BadScenario{"unknown input", "[inputs]\npump_sped = 1000\n",
                    "case.toml:2: [inputs] pump_sped: unknown input of Travon_sf"},
        BadScenario{"unit input on the transmission", "[inputs]\nbt = 50\n",
                    "case.toml:2: [inputs] bt: unknown input"},
        BadScenario{"table times decrease",
                    "[inputs]\npump_speed = { table = [[0, 0], [2, 100], [1, 200]] }\n",
                    "case.toml:2: [inputs] pump_speed: times must increase (1 after 2)"},
        BadScenario{"table row not a pair", "[inputs]\npump_speed = { table = [[0, 0, 1]] }\n",
                    "case.toml:2: [inputs] pump_speed: each table row must be a [time, value] pair"},
        BadScenario{"empty table", "[inputs]\npump_speed = { table = [] }\n",
                    "case.toml:2: [inputs] pump_speed: table must be a non-empty array"},
        BadScenario{"non-finite value", "[inputs]\npump_speed = inf\n",
                    "case.toml:2: [inputs] pump_speed: must be finite"},
        BadScenario{"missing csv column",
                    "[inputs]\npump_speed = { csv = \"series.csv\", column = \"rpm\" }\n",
                    "case.toml:2: [inputs] pump_speed: " },
        BadScenario{"missing csv file",
                    "[inputs]\npump_speed = { csv = \"nowhere.csv\", column = \"speed\" }\n",
                    "case.toml:2: [inputs] pump_speed: cannot open"},
        BadScenario{"csv without column", "[inputs]\npump_speed = { csv = \"series.csv\" }\n",
                    "case.toml:2: [inputs] pump_speed: a csv series needs a column"},
        BadScenario{"load on another input", "[inputs]\npump_speed = { load = true }\n",
                    "case.toml:2: [inputs] pump_speed: only the transmission's motor_speed"},
        BadScenario{"load = false", "[inputs]\nmotor_speed = { load = false }\n",
                    "case.toml:2: [inputs] motor_speed: expected load = true"},
        BadScenario{"load with a prescribed speed",
                    "[inputs]\nmotor_speed = 100\n[load]\ninertia = 2\n",
                    "case.toml:3: [load]: the motor speed is prescribed"},
        BadScenario{"load on a unit module", "[model]\nmodule = \"Kesmar\"\n[load]\ninertia = 2\n",
                    "case.toml:3: [load]: a load applies only"},
        BadScenario{"zero inertia", "[load]\ninertia = 0\n",
                    "case.toml:2: [load] inertia: must be greater than 0"},
        BadScenario{"negative friction", "[load]\ncoulomb = -5\n",
                    "case.toml:2: [load] coulomb: must not be negative"},
        BadScenario{"unknown load key", "[load]\nmass = 5\n", "case.toml:2: [load] mass: unknown key"},
        BadScenario{"integer a double cannot hold", "[inputs]\npump_speed = 9007199254740993\n",
                    "case.toml:2: [inputs] pump_speed: the integer 9007199254740993 has no exact double"},
        BadScenario{"inexact integer in a table",
                    "[inputs]\npump_speed = { table = [[0, 0],\n  [1, -9223372036854775807]] }\n",
                    "case.toml:3: [inputs] pump_speed value: the integer"},
        BadScenario{"inexact integer parameter",
                    "[model]\nmodule = \"Kesmar\"\nparameters = [0.002,\n  9007199254740995]\n",
                    "case.toml:4: [model] parameters: the integer"},
        BadScenario{"non-ASCII bare key", "[time]\n\xC3\xBC = 1\n", "case.toml:2: a character outside ASCII"},
        BadScenario{"non-ASCII after a multi-line string",
                    "[solver]\nmethod = \"\"\"bdf\"\"\"\nr\xC3\xA9l_tol = 1e-4\n",
                    "case.toml:3: a character outside ASCII"},
        BadScenario{"csv column twice",
                    "[inputs]\npump_speed = { csv = \"twice.csv\", column = \"speed\" }\n",
                    "case.toml:2: [inputs] pump_speed: "},
        BadScenario{"csv column twice names the file and line",
                    "[inputs]\npump_speed = { csv = \"twice.csv\", column = \"speed\" }\n",
                    "twice.csv:1: the column 'speed' appears twice (cells 2 and 3)"}),
    test_support::NamedByWhat());

TEST(ScenarioOverrides, ReplaceAndAddKeysBeforeTheChecks) {
  const Scenario s = parseScenario("[time]\nstop = 5\n[inputs]\npump_speed = 1000\n", "case.toml",
                                   {},
                                   {{"time.stop", "2"},
                                    {"time.stop", "3"},  // a later override wins
                                    {"time.output_interval", "0.01"},
                                    {"solver.method", "\"bdf\""},
                                    {"inputs.pump_speed", "{ table = [[0, 0], [1, 80]] }"}});
  EXPECT_DOUBLE_EQ(s.stopTime, 3.0);
  EXPECT_DOUBLE_EQ(s.outputInterval, 0.01);
  EXPECT_EQ(s.solver.method, engine::Method::Bdf);
  EXPECT_DOUBLE_EQ(s.inputs[1](0.5), 40.0);

  const Scenario d = defaultScenario({{"time.stop", "1"}, {"load.inertia", "3"}});
  EXPECT_EQ(d.name, "default");
  EXPECT_DOUBLE_EQ(d.stopTime, 1.0);
  ASSERT_TRUE(d.load.has_value());
  EXPECT_DOUBLE_EQ(d.load->inertia, 3.0);

  ScratchFolder dir;
  const auto file = dir.write("ramp.toml", "[time]\nstop = 5\n");
  EXPECT_DOUBLE_EQ(loadScenario(file, {{"time.stop", "7"}}).stopTime, 7.0);
}

struct BadOverride {
  const char* what;
  std::string text;
  Override override;
  std::string message;
};

void PrintTo(const BadOverride& c, std::ostream* os) { *os << c.what; }

class OverrideErrors : public ::testing::TestWithParam<BadOverride> {};

TEST_P(OverrideErrors, AreCheckedLikeFileKeysAndNameTheOverride) {
  try {
    parseScenario(GetParam().text, "case.toml", {}, {GetParam().override});
    FAIL() << "accepted: " << GetParam().override.key << " = " << GetParam().override.value;
  } catch (const ScenarioError& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos)
        << "message: " << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, OverrideErrors,
    ::testing::Values(
        BadOverride{"unknown key", "[time]\nstop = 5\n", {"time.stopp", "2"},
                    "override time.stopp: [time] stopp: unknown key (known: stop, output_interval)"},
        BadOverride{"unknown section", "", {"times.stop", "2"},
                    "override times.stop: [times]: unknown section"},
        BadOverride{"wrong type", "", {"time.stop", "\"long\""},
                    "override time.stop: [time] stop: expected a number, found a string"},
        BadOverride{"out of range over a file key", "[time]\nstop = 5\n", {"time.stop", "-1"},
                    "override time.stop: [time] stop: must be greater than 0, found -1"},
        BadOverride{"inside a table value", "", {"inputs.pump_speed", "{ table = [[0, 0], [0, 1]] }"},
                    "override inputs.pump_speed: [inputs] pump_speed: times must increase"},
        BadOverride{"not TOML", "", {"time.stop", "= 3"}, "override time.stop: "},
        BadOverride{"non-ASCII bare key in a value", "", {"inputs.pump_speed", "{ t\xC3\xA4" "ble = 1 }"},
                    "override inputs.pump_speed:2: a character outside ASCII"},
        BadOverride{"more than one value", "", {"time.stop", "2\n[load]\ninertia = 0"},
                    "override time.stop: expected one TOML value"},
        BadOverride{"no section", "", {"stop", "2"},
                    "override stop: expected a key of the form section.key"},
        BadOverride{"key of a sub-table where there is none", "", {"solver.method.name", "\"bdf\""},
                    "override solver.method.name: [solver] method: expected a string, found a table"},
        BadOverride{"empty piece of a key", "", {"machine..setting", "1"},
                    "override machine..setting: expected a key of the form section.key"},
        BadOverride{"file key made invalid", "[inputs]\npump_speed = 1000\n",
                    {"model.module", "\"Kesmar\""},
                    "case.toml:2: [inputs] pump_speed: unknown input of Kesmar"}),
    test_support::NamedByWhat());

// The displacement settings the modules accept: up to 100 % of the unit's largest displacement
// either way, none below 0 for the transmission's motor. Every form of a signal is checked, and an
// override as the scenario's own key.
TEST(ScenarioParse, DisplacementSettingsOutsideWhatTheModulesAcceptAreRefused) {
  ScratchFolder dir;
  dir.write("settings.csv", "time,setting [%]\n0,50\n1,120\n2,60\n");
  struct Case {
    std::string text;
    std::vector<Override> overrides;
    const char* message;  // nullptr: accepted
  };
  const std::string lundor = "[model]\nmodule = \"Lundor\"\n[inputs]\n";
  const Case cases[] = {
      {"[inputs]\npump_displacement = 150\n", {},
       "case.toml:2: [inputs] pump_displacement: must not be greater than 100 %, found 150"},
      {"[inputs]\npump_displacement = -100.5\n", {},
       "case.toml:2: [inputs] pump_displacement: must not be less than -100 %, found -100.5"},
      {"[inputs]\npump_displacement = -100\nmotor_displacement = 100\n", {}, nullptr},
      {"[inputs]\nmotor_displacement = -1\n", {},
       "case.toml:2: [inputs] motor_displacement: must not be negative, found -1"},
      {"[inputs]\nmotor_displacement = 0\n", {}, nullptr},
      {"[inputs]\npump_displacement = { table = [[0, 0],\n [1, 101]] }\n", {},
       "case.toml:3: [inputs] pump_displacement value: must not be greater than 100 %, found 101"},
      {"[inputs]\npump_displacement = { csv = \"settings.csv\", column = \"setting\" }\n", {},
       "case.toml:2: [inputs] pump_displacement: must not be greater than 100 %, found 120 at t = 1 s "
       "in 'settings.csv'"},
      {"", {{"inputs.pump_displacement", "150"}},
       "override inputs.pump_displacement: [inputs] pump_displacement: must not be greater than 100 %"},
      // A unit's setting, and the inputs that are no settings.
      {lundor + "bt = -150\n", {}, "case.toml:4: [inputs] bt: must not be less than -100 %"},
      {lundor + "bt = -100\nn = -3000\ndp = 400\n", {}, nullptr},
      {"[inputs]\npump_speed = 1e6\nmotor_speed = -1e6\n", {}, nullptr},
  };
  for (const Case& c : cases) {
    try {
      parseScenario(c.text, "case.toml", dir.path(), c.overrides);
      EXPECT_EQ(c.message, nullptr) << "accepted: " << c.text;
    } catch (const ScenarioError& e) {
      ASSERT_NE(c.message, nullptr) << c.text << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// A key's unit comes from the table the reader reads the key with (sweep tables name their axes
// with it).
TEST(ScenarioParse, EveryKeyHasTheUnitItsReaderGivesIt) {
  struct Case {
    const char* key;
    ModuleKind kind;
    const char* unit;
  };
  const Case cases[] = {
      {"time.stop", ModuleKind::Transmission, "s"},
      {"solver.max_step", ModuleKind::Transmission, "s"},
      {"solver.rel_tol", ModuleKind::Transmission, "-"},
      {"load.inertia", ModuleKind::Transmission, "kg·m²"},
      {"load.initial_speed", ModuleKind::Transmission, "rpm"},
      {"load.mass", ModuleKind::Transmission, "kg"},
      {"control.displacement_rate", ModuleKind::Transmission, "%/s"},
      {"inputs.pump_speed", ModuleKind::Transmission, "rpm"},
      {"inputs.bt", ModuleKind::Unit, "%"},
      {"inputs.bt", ModuleKind::Transmission, "-"},
      {"time.nothing", ModuleKind::Transmission, "-"},
      {"stop", ModuleKind::Transmission, "-"},
      {"load.brake.parking_torque", ModuleKind::Transmission, "N·m"},
      {"load.brake.nothing", ModuleKind::Transmission, "-"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(keyUnit(c.key, c.kind), c.unit) << c.key;
  }
}

// A key of a scenario has the unit its reader gives it in that scenario: a load key its kind of
// load's, a brake key the brake's, the target speed the controlled speed's.
TEST(ScenarioParse, AKeyOfAScenarioHasTheUnitOfWhatTheScenarioHoldsThere) {
  const std::filesystem::path dir = TRAVON_SCENARIOS_DIR;
  const Scenario inertia = loadScenario(dir / "default.toml");
  const Scenario vehicle = loadScenario(dir / "hill_start.toml");
  const Scenario fan = loadScenario(dir / "fan_drive.toml");
  struct Case {
    const Scenario* scenario;
    const char* key;
    const char* unit;
  };
  const Case cases[] = {
      {&inertia, "load.initial_speed", "rpm"},
      {&vehicle, "load.initial_speed", "km/h"},
      {&vehicle, "load.mass", "kg"},
      {&vehicle, "load.inertia", "-"},
      {&vehicle, "load.brake.parking_torque", "N·m"},
      {&vehicle, "load.brake.torque", "N·m"},
      {&vehicle, "load.brake.parking", "-"},
      {&vehicle, "control.target_speed", "km/h"},
      {&vehicle, "control.pressure_cutoff", "bar"},
      {&fan, "control.target_speed", "rpm"},
      {&fan, "load.rated_speed", "rpm"},
      {&fan, "load.inertia", "kg·m²"},
      {&fan, "load.mass", "-"},
      {&inertia, "load.rated_power", "-"},
      {&fan, "engine.droop", "%"},
      {&fan, "engine.idle_speed", "rpm"},
      {&vehicle, "machine.motor.displacement", "cm³/rev"},
      {&vehicle, "machine.relief.setting", "bar"},
      {&inertia, "inputs.pump_speed", "rpm"},
      {&inertia, "time.stop", "s"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(keyUnit(c.key, *c.scenario), c.unit) << c.scenario->name << " " << c.key;
  }
}

// The transmission has continuous states: a fixed-step method is refused before the run, with the
// methods it can take; a unit, sampled only, runs with it.
TEST(ScenarioParse, TheTransmissionNeedsAVariableStepMethod) {
  const char* message =
      "[solver] method: the transmission needs a variable-step method: dormand-prince, "
      "bogacki-shampine, trbdf2, esdirk, rosenbrock, bdf";
  struct Case {
    std::string text;
    std::vector<Override> overrides;
    std::string message;  // empty: accepted
  };
  const Case cases[] = {
      {"[solver]\nmethod = \"fixed\"\n", {}, std::string("case.toml:2: ") + message},
      {"", {{"solver.method", "\"fixed\""}}, std::string("override solver.method: ") + message},
      {"[model]\nmodule = \"Kesmar\"\n[solver]\nmethod = \"fixed\"\n", {}, ""},
      {"[solver]\nmethod = \"bdf\"\n", {}, ""},
  };
  for (const Case& c : cases) {
    try {
      const Scenario s = parseScenario(c.text, "case.toml", {}, c.overrides);
      EXPECT_EQ(c.message, "") << "accepted: " << c.text;
    } catch (const ScenarioError& e) {
      EXPECT_EQ(e.what(), c.message) << c.text;
    }
  }
}

TEST(ScenarioParse, TakesIntegersThatADoubleHoldsAndNonAsciiInStringsAndComments) {
  ScratchFolder dir;
  dir.write("s\xC3\xA9rie.csv", "time,speed\n0,1\n1,2\n");
  const Scenario s = parse(
      "\xEF\xBB\xBF# Pr\xC3\xBC" "fstand\n"
      "[solver]\nmethod = '''bdf''' # \xC3\xBC\n"
      "[time]\nstop = 9007199254740992 # 2^53\n"
      "[inputs]\npump_displacement = { csv = \"s\xC3\xA9rie.csv\", column = \"speed\" }\n"
      "pump_speed = -1152921504606846976\n",
      dir.path());
  EXPECT_EQ(s.solver.method, engine::Method::Bdf);
  EXPECT_EQ(s.stopTime, 9007199254740992.0);
  EXPECT_EQ(s.inputs[1](0.0), -1152921504606846976.0);  // -2^60
  EXPECT_EQ(s.inputs[0](1.0), 2.0);
}

TEST(ScenarioParse, LongUserTextIsCutInMessages) {
  ScratchFolder dir;
  const std::string huge(1 << 20, 'x');
  dir.write("cell.csv", "time,speed\n0," + huge + "\n");
  const std::string cases[] = {
      "[time]\n" + huge + " = 1\n",
      "[" + huge + "]\n",
      "[inputs]\n" + huge + " = 1\n",
      "[model]\nmodule = \"" + huge + "\"\n",
      "[solver]\nmethod = \"" + huge + "\"\n",
      "[inputs]\npump_speed = { csv = \"cell.csv\", column = \"speed\" }\n",
      "[inputs]\npump_speed = { csv = \"cell.csv\", column = \"" + huge + "\" }\n",
  };
  for (const std::string& text : cases) {
    try {
      parse(text, dir.path());
      ADD_FAILURE() << "accepted: " << text.substr(0, 40);
    } catch (const ScenarioError& e) {
      const std::string message = e.what();
      EXPECT_LT(message.size(), 400u) << message.substr(0, 400);
      EXPECT_NE(message.find("xxx..."), std::string::npos) << message.substr(0, 300);
      EXPECT_NE(message.find(" (1048576 bytes)"), std::string::npos) << message.substr(0, 300);
    }
  }
}

TEST(ScenarioParse, AFileThatCannotBeReadIsAnError) {
  ScratchFolder dir;
  // A folder, a pipe with no writer (which would block the run) and a device are refused by name.
  ASSERT_EQ(mkfifo((dir.path() / "pipe").c_str(), 0600), 0);
  for (const std::filesystem::path& file : {dir.path(), dir.path() / "pipe", std::filesystem::path("/dev/zero")}) {
    try {
      loadScenario(file);
      ADD_FAILURE() << file << " read";
    } catch (const ScenarioError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("cannot read the scenario " + file.string() + ": ", 0), 0u)
          << e.what();
    }
  }
}

TEST(CsvSeries, ReportsTheFileAndLineOfABadCell) {
  ScratchFolder dir;
  const auto file = dir.write("s.csv", "time,v\n0,1\n1,x\n");
  try {
    readCsvSeries(file, "v");
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("s.csv:3: not a finite number: 'x'"), std::string::npos)
        << e.what();
  }
  dir.write("t.csv", "time,v\n0,1\n0,2\n");
  EXPECT_THROW(readCsvSeries(dir.path() / "t.csv", "v"), std::runtime_error);
  EXPECT_THROW(readCsvSeries(dir.path() / "t.csv", "time"), std::runtime_error);  // not a data column
}

// A column is named by its whole header cell or by its name, split from the unit as a results
// table's reader splits it.
TEST(CsvSeries, NamesAColumnByItsCellOrByItsNameAsResultsTablesSplitIt) {
  ScratchFolder dir;
  struct Case {
    const char* header;
    const char* column;
  };
  const Case cases[] = {{"time [s],pump_speed [rpm]", "pump_speed"},
                        {"time [s],pump_speed [rpm]", "pump_speed [rpm]"},
                        {"time,pump_speed[rpm]", "pump_speed"},
                        {"time, pump_speed  [ rpm ] ", "pump_speed"},
                        {"time,pump_speed", "pump_speed"}};
  for (const Case& c : cases) {
    const auto file = dir.write("series.csv", std::string(c.header) + "\n0,1\n1,2\n");
    const Series s = readCsvSeries(file, c.column);
    EXPECT_EQ(s.values, (std::vector<double>{1, 2})) << c.header << " / " << c.column;
  }
}

TEST(CsvSeries, ReadsAFileThatStartsWithAByteOrderMark) {
  ScratchFolder dir;
  for (const char* header : {"time,v", "\"time\",\"v\"", "# from a spreadsheet\ntime,v"}) {
    const auto file = dir.write("bom.csv", std::string("\xEF\xBB\xBF") + header + "\n0,1\n2,5\n");
    const Series series = readCsvSeries(file, "v");
    EXPECT_EQ(series.times, (std::vector<double>{0, 2})) << header;
    EXPECT_EQ(series.values, (std::vector<double>{1, 5})) << header;
  }
}

// A quoted cell may hold a comma, in the header as in the rows: the columns stay where they are.
TEST(CsvSeries, AQuotedCellWithACommaIsOneCell) {
  ScratchFolder dir;
  const struct {
    const char* text;
    const char* column;
  } cases[] = {
      {"time,\"pd, raw [%]\",v\n0,9,1\n2,9,5\n", "v"},
      {"time,\"pd, raw [%]\",v\n0,1,9\n2,5,9\n", "pd, raw"},
      {"\"time [s]\",\"v, \"\"filtered\"\"\"\n\"0\",\"1\"\n\"2\",\"5\"\n", "v, \"filtered\""},
  };
  for (const auto& c : cases) {
    const Series series = readCsvSeries(dir.write("quoted.csv", c.text), c.column);
    EXPECT_EQ(series.times, (std::vector<double>{0, 2})) << c.text;
    EXPECT_EQ(series.values, (std::vector<double>{1, 5})) << c.text;
  }
}

std::string fileText(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ShippedScenarios, TheBuiltInOneIsTheShippedDefaultAndAllRead) {
  const std::filesystem::path dir = TRAVON_SCENARIOS_DIR;
  EXPECT_EQ(defaultScenarioText(), fileText(dir / "default.toml"));
  EXPECT_EQ(defaultScenario().name, "default");
  for (const char* name :
       {"default", "test_bench", "blocked_motor", "reverse_drive", "pump_unit", "vehicle_ramp",
        "loading_cycle"}) {
    EXPECT_NO_THROW(loadScenario(dir / (std::string(name) + ".toml"))) << name;
  }
}

}  // namespace
}  // namespace travon::scenario
