// The FMU of `travon fmu` through our own importer (importer.h), as a co-simulation master runs it.
#include <fcntl.h>
#include <sys/wait.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "importer.h"

namespace travon::fmu::test {
namespace {

namespace fs = std::filesystem;

constexpr double stopTime = 1.0;
constexpr double step = 0.002;
constexpr double relTol = 1e-3;  // the scenarios' (the default)

// A scenario's input: it jumps from one value to another just after a communication point.
struct HeldInput {
  const char* name;
  double before, after, at;
  double operator()(double t) const { return t > at ? after : before; }
};

// The test's scenarios (tests/fmu/NAME.toml) and their inputs.
struct HeldScenario {
  const char* name;
  std::vector<HeldInput> inputs;
  std::vector<std::string> outputs;  // compared with the run's columns of the same names
  // Written by the test into a project folder of its own (writeProject), with the machine and
  // table files it names, rather than read from tests/fmu/.
  bool inProject = false;
};
const HeldScenario heldInputs = {
    "held_inputs",
    {{"pump_speed", 1500, 1800, 0.6},
     {"pump_displacement", 0, 60, 0.1},
     {"motor_speed", 800, 950, 0.8},
     {"motor_displacement", 100, 70, 0.4}},
    {"pump_torque", "motor_torque", "line_a_pressure", "line_b_pressure", "charge_pressure",
     "pump_power", "motor_power", "lineAPressureState"}};
// With an inertia on the motor shaft: its speed an output, the load's torque an input.
const HeldScenario heldLoad = {
    "held_load",
    {{"pump_speed", 1500, 1800, 0.6},
     {"pump_displacement", 0, 60, 0.1},
     {"motor_displacement", 100, 70, 0.4},
     {"load_torque", 0, 200, 0.8}},
    {"motor_speed", "pump_torque", "motor_torque", "line_a_pressure", "line_b_pressure",
     "charge_pressure", "motor_power"}};

// A vehicle on the motor shaft with the speed controller: the loop's free inputs, and what the loop
// sets (the motor speed, both displacements) as outputs.
const HeldScenario heldVehicle = {
    "held_vehicle",
    {{"pump_speed", 1500, 1800, 0.5},
     {"target_speed", 0, 6, 0.1},
     {"grade", 0, 5, 0.7},
     {"resistance", 0, 2000, 0.8}},
    {"motor_speed", "pump_displacement", "motor_displacement", "pump_torque", "motor_torque",
     "line_a_pressure", "line_b_pressure", "vehicle_speed", "pump_command"}};

// The scenarios of the project folder: a machine file beside scenarios/, as in the repository,
// and unit table files relative to the machine file and to the scenario. The FMUs are unpacked
// elsewhere, where no machines/ stands beside them: they run from what they hold.
const HeldScenario heldOnLoader = {"held_on_loader", heldVehicle.inputs, heldVehicle.outputs, true};
const HeldScenario heldWithTables = {"held_with_tables", heldInputs.inputs, heldInputs.outputs, true};

fs::path projectFolder;

std::string fileText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  EXPECT_TRUE(in) << file;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

void writeProject(const fs::path& folder) {
  const fs::path tests(TRAVON_FMU_TEST_DIR), tables(TRAVON_TABLE_FILES_DIR);
  const std::string loader = fileText(fs::path(TRAVON_SCENARIOS_DIR) / "../machines/wheel_loader.toml");
  writeFile(folder / "machines/wheel_loader.toml", loader);
  writeFile(folder / "scenarios/held_on_loader.toml",
            "machine = \"../machines/wheel_loader.toml\"\n" + fileText(tests / "held_vehicle.toml"));
  std::string withPumpTable = loader;
  const std::size_t pump = withPumpTable.find("[pump]\n");
  ASSERT_NE(pump, std::string::npos);
  withPumpTable.insert(pump + 7, "table = \"tables/lundor.toml\"\n");  // relative to the machine file
  writeFile(folder / "machines/loader.toml", withPumpTable);
  writeFile(folder / "machines/tables/lundor.toml", fileText(tables / "lundor.toml"));
  writeFile(folder / "tables/kesmar.toml", fileText(tables / "kesmar.toml"));
  writeFile(folder / "scenarios/held_with_tables.toml",
            fileText(tests / "held_inputs.toml") +
                "\n[machine]\nfile = \"../machines/loader.toml\"\n"
                "motor = { table = \"../tables/kesmar.toml\", displacement = 95 }  # relative to the scenario\n");
}

fs::path scenarioFile(const HeldScenario& s) {
  return (s.inProject ? projectFolder / "scenarios" : fs::path(TRAVON_FMU_TEST_DIR)) /
         (std::string(s.name) + ".toml");
}

// A folder of the test's own; each scenario's FMU of each FMI version exported into it and
// unpacked once per process.
class FmuTest : public ::testing::Test {
 public:
  fmi2ValueReference vr(const std::string& name, int version = 2) {
    return fmu(heldInputs, version).valueReferences().at(name);
  }

 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/travon-fmu-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    projectFolder = folder_ / "project";
    writeProject(projectFolder);
  }
  static void TearDownTestSuite() {
    importers_.clear();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // The FMU of the scenario (held_inputs unless named) for FMI `version` (2 or 3), of `kind`
  // (cs, me or both).
  Importer& fmu(const HeldScenario& s = heldInputs, int version = 2, const std::string& kind = "cs") {
    const std::string name = std::string(s.name) + "-fmi" + std::to_string(version) +
                             (kind == "cs" ? "" : "-" + kind);
    auto& importer = importers_[name];
    if (!importer) {
      const fs::path fmu = folder_ / (name + ".fmu");
      const std::string command = std::string(TRAVON_APP) + " fmu " + scenarioFile(s).string() +
                                  " --fmi " + std::to_string(version) + " --kind " + kind +
                                  " -o " + fmu.string() + " 2>" + (folder_ / "export.log").string();
      EXPECT_EQ(std::system(command.c_str()), 0) << command;
      importer = std::make_unique<Importer>(fmu, folder_ / name, "Travon");
    }
    return *importer;
  }

  // An FMI 2.0 instance with the importer's logger and logging on.
  fmi2Component instantiate(const HeldScenario& s = heldInputs) {
    Importer& f = fmu(s);
    callbacks_ = f.callbacks();
    return f.fmi2Instantiate("held", fmi2CoSimulation, f.guid().c_str(), f.resourceUri().c_str(),
                             &callbacks_, fmi2False, fmi2True);
  }

  static bool logged(const Importer& f, const std::string& fragment) {
    return std::any_of(f.log.begin(), f.log.end(), [&](const LogEntry& e) {
      return e.status == fmi2Error && e.text.find(fragment) != std::string::npos;
    });
  }
  static std::string logText(const Importer& f) {
    std::string all;
    for (const LogEntry& e : f.log) all += e.category + ": " + e.text + "\n";
    return all;
  }
  bool logged(const std::string& fragment, const HeldScenario& s = heldInputs, int version = 2) {
    return logged(fmu(s, version), fragment);
  }
  std::string logText(const HeldScenario& s = heldInputs, int version = 2) {
    return logText(fmu(s, version));
  }

  static inline fs::path folder_;
  static inline std::map<std::string, std::unique_ptr<Importer>> importers_;
  fmi2CallbackFunctions callbacks_{};
};

// signals.csv of `travon run`: the columns by name (header cells "name [unit]").
std::map<std::string, std::vector<double>> readSignals(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  std::vector<std::string> names;
  std::stringstream header(line);
  for (std::string cell; std::getline(header, cell, ',');) names.push_back(cell.substr(0, cell.find(" [")));
  std::map<std::string, std::vector<double>> columns;
  while (std::getline(in, line)) {
    std::stringstream row(line);
    std::size_t c = 0;
    for (std::string cell; std::getline(row, cell, ',') && c < names.size(); ++c)
      columns[names[c]].push_back(std::stod(cell));
  }
  return columns;
}

void setInputs(Importer& fmu, fmi2Component c, const HeldScenario& s, double t) {
  const auto vrs = fmu.valueReferences();
  for (const HeldInput& input : s.inputs) {
    const fmi2ValueReference ref = vrs.at(input.name);
    const double value = input(t);
    ASSERT_EQ(fmu.fmi2SetReal(c, &ref, 1, &value), fmi2OK) << input.name;
  }
}

// The model description of each version against the version's schema, and what it says of the
// variables: the motor speed an input of the block alone and an output where a load sets it, the
// load's torque an input, the flows outputs in l/min; FMI 3.0 with time as its independent
// variable.
TEST_F(FmuTest, ModelDescriptionValidatesAgainstTheStandardsSchema) {
  struct Version {
    int number;
    const char* schema;
    const char* motorSpeedInput;
    const char* motorSpeedOutput;
    const char* loadTorque;
    const char* flow;
    const char* state;
  };
  const Version versions[] = {
      {2, "fmi2/fmi2ModelDescription.xsd",
       "name=\"motor_speed\" valueReference=\"3\" description=\"motor shaft speed\" causality=\"input\"",
       "name=\"motor_speed\" valueReference=\"3\" description=\"motor shaft speed\" causality=\"output\"",
       "causality=\"input\" variability=\"continuous\"><Real unit=\"N·m\" start=\"0\"/>",
       "name=\"pump_flow_a\" valueReference=\"34\" description=\"pump unit (Lundor): flow at port A, "
       "positive out of the unit into the line\" causality=\"output\" variability=\"continuous\" "
       "initial=\"calculated\"><Real unit=\"l/min\"/>",
       "canGetAndSetFMUstate=\"true\" canSerializeFMUstate=\"false\""},
      {3, "fmi3/fmi3ModelDescription.xsd",
       "<Float64 name=\"motor_speed\" valueReference=\"3\" description=\"motor shaft speed\" causality=\"input\"",
       "<Float64 name=\"motor_speed\" valueReference=\"3\" description=\"motor shaft speed\" causality=\"output\"",
       "causality=\"input\" variability=\"continuous\" unit=\"N·m\" start=\"0\"/>",
       "<Float64 name=\"pump_flow_a\" valueReference=\"34\" description=\"pump unit (Lundor): flow at "
       "port A, positive out of the unit into the line\" causality=\"output\" variability=\"continuous\" "
       "initial=\"calculated\" unit=\"l/min\"/>",
       "canGetAndSetFMUState=\"true\" canSerializeFMUState=\"false\""},
  };
  for (const Version& version : versions) {
    const fs::path schema = fs::path(TRAVON_FMI_SCHEMAS) / version.schema;
    ASSERT_TRUE(fs::exists(schema)) << schema << " (set TRAVON_FMI_SCHEMAS)";
    for (const HeldScenario* s : {&heldInputs, &heldLoad}) {
      SCOPED_TRACE(std::string(s->name) + " FMI " + std::to_string(version.number));
      Importer& f = fmu(*s, version.number);
      const std::string command = std::string(TRAVON_XMLLINT) + " --noout --schema " +
                                  schema.string() + " " +
                                  (f.folder() / "modelDescription.xml").string() + " 2>&1";
      EXPECT_EQ(std::system(command.c_str()), 0) << command;
      const std::string xml = f.file("modelDescription.xml");
      EXPECT_NE(xml.find("<DefaultExperiment startTime=\"0\" stopTime=\"1\" tolerance=\"0.001\" "
                         "stepSize=\"0.002\"/>"),
                std::string::npos);
      EXPECT_NE(xml.find("<Unit name=\"bar\"><BaseUnit kg=\"1\" m=\"-1\" s=\"-2\" factor=\"100000\"/>"),
                std::string::npos);
      EXPECT_NE(xml.find("<Unit name=\"l/min\"><BaseUnit m=\"3\" s=\"-1\" factor=\"1.6666666666666667e-05\"/>"),
                std::string::npos);
      EXPECT_NE(xml.find("canBeInstantiatedOnlyOncePerProcess=\"true\""), std::string::npos);
      EXPECT_NE(xml.find(version.state), std::string::npos);
      EXPECT_NE(xml.find(version.flow), std::string::npos) << xml;
      EXPECT_NE(xml.find(s == &heldLoad ? version.motorSpeedOutput : version.motorSpeedInput),
                std::string::npos);
      EXPECT_EQ(xml.find(version.loadTorque) != std::string::npos, s == &heldLoad);
      EXPECT_EQ(xml.find("causality=\"independent\"") != std::string::npos, version.number == 3);
      EXPECT_EQ(xml.find("<ModelExchange "), std::string::npos);
    }
    // A vehicle with the speed controller: what the loop sets is an output, its free inputs are
    // inputs.
    {
      SCOPED_TRACE("held_vehicle");
      Importer& loop = fmu(heldVehicle, version.number);
      const std::string command = std::string(TRAVON_XMLLINT) + " --noout --schema " + schema.string() +
                                  " " + (loop.folder() / "modelDescription.xml").string() + " 2>&1";
      EXPECT_EQ(std::system(command.c_str()), 0) << command;
      const std::string xml = loop.file("modelDescription.xml");
      for (const auto& [name, causality] : std::vector<std::pair<std::string, std::string>>{
               {"pump_speed", "input"}, {"target_speed", "input"}, {"grade", "input"},
               {"resistance", "input"}, {"motor_speed", "output"}, {"pump_displacement", "output"},
               {"motor_displacement", "output"}, {"vehicle_speed", "output"}}) {
        const std::size_t at = xml.find("name=\"" + name + "\"");
        ASSERT_NE(at, std::string::npos) << name;
        EXPECT_EQ(xml.substr(xml.find("causality=", at), 12 + causality.size()), "causality=\"" + causality + "\"")
            << name;
      }
    }
    // With model exchange beside co-simulation: the states' derivatives (naming their states by
    // index in 2.0, by value reference in 3.0) and the event indicators.
    SCOPED_TRACE(std::string("both kinds, FMI ") + std::to_string(version.number));
    Importer& both = fmu(heldLoad, version.number, "both");
    const std::string command = std::string(TRAVON_XMLLINT) + " --noout --schema " + schema.string() +
                                " " + (both.folder() / "modelDescription.xml").string() + " 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    const std::string xml = both.file("modelDescription.xml");
    EXPECT_NE(xml.find("<ModelExchange modelIdentifier=\"Travon\""), std::string::npos);
    EXPECT_NE(xml.find("<CoSimulation modelIdentifier=\"Travon\""), std::string::npos);
    EXPECT_NE(xml.find("name=\"der(lineAPressureState)\" valueReference=\"41\""), std::string::npos) << xml;
    EXPECT_NE(xml.find(version.number == 2 ? "<Real unit=\"Pa/s\" derivative=\"7\"/>"
                                           : "unit=\"Pa/s\" derivative=\"7\"/>"),
              std::string::npos);
    EXPECT_NE(xml.find("name=\"load_speed\" valueReference=\"40\""), std::string::npos);
    if (version.number == 2) {
      EXPECT_NE(xml.find("numberOfEventIndicators=\"33\""), std::string::npos);
    } else {
      EXPECT_NE(xml.find("<EventIndicator valueReference=\"54\"/>"), std::string::npos);
      EXPECT_NE(xml.find("<ContinuousStateDerivative valueReference=\"41\"/>"), std::string::npos);
    }
  }
}

// Exports refused: a scenario the FMU cannot take, by name, and options it does not offer; no file
// is left behind.
TEST_F(FmuTest, ExportRefusals) {
  struct Case {
    const char* name;
    std::string arguments;
    const char* message;
  };
  const std::string held = scenarioFile(heldInputs).string();
  // A machine file named by an absolute path: the FMU's run would read whatever stands there on
  // the importer's machine.
  const fs::path machine = fs::canonical(projectFolder / "machines/wheel_loader.toml");
  const fs::path absolute = folder_ / "absolute_machine.toml";
  writeFile(absolute, "machine = \"" + machine.string() + "\"\n" + fileText(scenarioFile(heldInputs)));
  const std::string absoluteMessage =
      "cannot pack " + machine.string() + " into the FMU: it is named by an absolute path";
  const Case cases[] = {
      {"a machine file named by an absolute path", absolute.string(), absoluteMessage.c_str()},
      {"an engine scenario for model exchange",
       std::string(TRAVON_FMU_TEST_DIR) + "/engine_drive.toml --kind me",
       "scenario engine_drive: it has an engine on the pump shaft ([engine])"},
      {"an engine scenario", std::string(TRAVON_FMU_TEST_DIR) + "/engine_drive.toml",
       "scenario engine_drive: it has an engine on the pump shaft ([engine])"},
      {"an unknown kind", held + " --kind xx", "--kind: xx not in {cs,me,both}"},
      {"an unknown version", held + " --fmi 1", "--fmi: 1 not in {2,3}"},
  };
  const fs::path fmu = folder_ / "refused.fmu";
  const fs::path log = folder_ / "refused.log";
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const std::string command = std::string(TRAVON_APP) + " fmu " + test.arguments + " -o " +
                                fmu.string() + " 2>" + log.string();
    EXPECT_NE(WEXITSTATUS(std::system(command.c_str())), 0);
    std::ifstream in(log);
    const std::string message((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(message.find(test.message), std::string::npos) << message;
    for (const auto& entry : fs::directory_iterator(folder_))
      EXPECT_EQ(entry.path().filename().string().find("refused.fmu"), std::string::npos) << entry.path();
  }
}

// The shipped wheel loader's FMU, unpacked where no machines/ stands beside it, runs on the machine
// file it holds (resources/scenario_files/, at its place relative to the scenario).
TEST_F(FmuTest, ShippedScenarioRunsOnTheMachineFileItHolds) {
  const fs::path scenarioFolder(TRAVON_SCENARIOS_DIR);
  const fs::path file = folder_ / "wheel_loader.fmu";
  const std::string command = std::string(TRAVON_APP) + " fmu " + (scenarioFolder / "wheel_loader.toml").string() +
                              " -o " + file.string() + " 2>" + (folder_ / "export.log").string();
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const fs::path unpacked = folder_ / "wheel_loader";
  Importer f(file, unpacked, "Travon");
  ASSERT_FALSE(fs::exists(unpacked / "machines"));
  ASSERT_FALSE(fs::exists(unpacked / "resources/machines"));
  EXPECT_EQ(f.file("resources/scenario_files/machines/wheel_loader.toml"),
            fileText(scenarioFolder / "../machines/wheel_loader.toml"));
  CoSimulationInstance c(f);
  ASSERT_NE(c.instance(), nullptr) << logText(f);
  EXPECT_EQ(c.enterInitialisation(relTol, 36.0), fmi2OK) << logText(f);
  EXPECT_EQ(c.exitInitialisation(), fmi2OK) << logText(f);
  double displacement = 0;
  EXPECT_EQ(c.get(f.valueReferences().at("machine.pump.displacement"), displacement), fmi2OK);
  EXPECT_EQ(displacement, 135.0);  // the machine file's, not the built-in pump's
  for (int k = 0; k < 20; ++k) ASSERT_EQ(c.doStep(k * 0.01, 0.01), fmi2OK) << logText(f);
  EXPECT_EQ(c.terminate(), fmi2OK);
}

// Everything the FMU runs is inside it: no path of the build machine in its text files or in the
// dynamic sections (needed libraries, run paths) of its libraries. (A build with debug
// information names its folders there, which nothing loads from.)
TEST_F(FmuTest, HoldsNoPathOfTheBuildMachine) {
  const std::string build = fs::path(TRAVON_APP).parent_path().parent_path().string();
  fmu(heldLoad);
  for (const auto& entry : fs::recursive_directory_iterator(fmu().folder())) {
    if (!entry.is_regular_file()) continue;
    const std::string name = fs::relative(entry.path(), fmu().folder()).string();
    std::string text = fmu().file(name);
    if (entry.path().extension() == ".so") {
      const fs::path dynamic = folder_ / "dynamic.txt";
      const std::string command =
          "readelf -d " + entry.path().string() + " >" + dynamic.string() + " 2>&1";
      ASSERT_EQ(std::system(command.c_str()), 0) << command;
      std::ifstream in(dynamic);
      text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      EXPECT_NE(text.find("libtravon_mex.so"), std::string::npos) << name << ": " << text;
    }
    EXPECT_EQ(text.find(build), std::string::npos) << name << " names " << build << ": " << text;
  }
}

// Co-simulation against `travon run` of the same scenario, with the inputs held over each step as
// the scenario holds them: the same rows to the bit, at the output interval and at a multiple of
// it (the rows in between pass inside a step), through either FMI version. Nothing is written to
// standard output.
struct CoSimulationCase {
  const HeldScenario* scenario;
  int version;
};

class CoSimulation : public FmuTest, public ::testing::WithParamInterface<CoSimulationCase> {};

void setInputs(CoSimulationInstance& c, Importer& fmu, const HeldScenario& s, double t) {
  const auto vrs = fmu.valueReferences();
  for (const HeldInput& input : s.inputs) ASSERT_EQ(c.set(vrs.at(input.name), input(t)), fmi2OK) << input.name;
}

TEST_P(CoSimulation, EqualsTheRunOfTheScenario) {
  const HeldScenario& scenario = *GetParam().scenario;
  const int version = GetParam().version;
  Importer& f = fmu(scenario, version);
  const fs::path runDir = folder_ / (std::string(scenario.name) + "-run");
  const std::string command = std::string(TRAVON_APP) + " run " + scenarioFile(scenario).string() +
                              " -o " + runDir.string() +
                              " --no-plot --no-report --quiet >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const auto run = readSignals(runDir / "signals.csv");
  const std::size_t rows = run.at("time").size();
  ASSERT_EQ(rows, static_cast<std::size_t>(stopTime / step + 1.5));
  const auto vrs = f.valueReferences();

  for (const int rowsPerStep : {1, 5}) {
    SCOPED_TRACE("communication step of " + std::to_string(rowsPerStep) + " output intervals");
    const double h = rowsPerStep * step;
    std::map<std::string, std::vector<double>> cosim;
    const fs::path stdoutFile = folder_ / "stdout.txt";
    std::fflush(stdout);
    const int saved = dup(1);
    const int out = open(stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    close(out);
    {
      CoSimulationInstance c(f);
      ASSERT_NE(c.instance(), nullptr) << logText(scenario, version);
      EXPECT_EQ(c.enterInitialisation(relTol, stopTime), fmi2OK);
      setInputs(c, f, scenario, 0.0);
      EXPECT_EQ(c.exitInitialisation(), fmi2OK) << logText(scenario, version);
      const auto record = [&] {
        for (const std::string& name : scenario.outputs) {
          double value = std::numeric_limits<double>::quiet_NaN();
          EXPECT_EQ(c.get(vrs.at(name), value), fmi2OK);
          cosim[name].push_back(value);
        }
      };
      record();
      const std::size_t steps = (rows - 1) / static_cast<std::size_t>(rowsPerStep);
      for (std::size_t k = 0; k < steps; ++k) {
        const double t = static_cast<double>(k) * h;
        setInputs(c, f, scenario, t + h / 2);  // the value held over the step
        ASSERT_EQ(c.doStep(t, h), fmi2OK) << "at " << t << "\n" << logText(scenario, version);
        record();
      }
      if (version == 2) {
        double last = 0;
        EXPECT_EQ(f.fmi2GetRealStatus(c.instance(), fmi2LastSuccessfulTime, &last), fmi2OK);
        EXPECT_NEAR(last, stopTime, 1e-12);
      } else {
        double time = 0;
        EXPECT_EQ(c.get(0, time), fmi3OK);  // the independent variable
        EXPECT_NEAR(time, stopTime, 1e-12);
      }
      EXPECT_EQ(c.terminate(), fmi2OK);
    }
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    EXPECT_EQ(fs::file_size(stdoutFile), 0u) << "the FMU wrote to standard output";

    const std::size_t steps = (rows - 1) / static_cast<std::size_t>(rowsPerStep);
    for (const std::string& name : scenario.outputs) {
      ASSERT_EQ(cosim[name].size(), steps + 1) << name;
      for (std::size_t k = 0; k <= steps; ++k) {
        const std::size_t r = k * static_cast<std::size_t>(rowsPerStep);
        ASSERT_EQ(cosim[name][k], run.at(name)[r]) << name << " at t = " << run.at("time")[r];
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, CoSimulation,
                         ::testing::Values(CoSimulationCase{&heldInputs, 2}, CoSimulationCase{&heldLoad, 2},
                                           CoSimulationCase{&heldVehicle, 2}, CoSimulationCase{&heldInputs, 3},
                                           CoSimulationCase{&heldLoad, 3}, CoSimulationCase{&heldVehicle, 3},
                                           CoSimulationCase{&heldOnLoader, 2}, CoSimulationCase{&heldWithTables, 2},
                                           CoSimulationCase{&heldOnLoader, 3}, CoSimulationCase{&heldWithTables, 3}),
                         [](const auto& info) {
                           return std::string(info.param.scenario->name) + "_fmi" +
                                  std::to_string(info.param.version);
                         });

// The outputs of `travon unit MODULE --bt --n --dp --json` (the unit module alone at that
// operating point), in the module's output order.
std::vector<double> unitOutputs(const fs::path& folder, const std::string& module, double bt,
                                double n, double dp) {
  const fs::path out = folder / "unit.json";
  char command[512];
  std::snprintf(command, sizeof command, "%s unit %s --bt %.17g --n %.17g --dp %.17g --json >%s 2>/dev/null",
                TRAVON_APP, module.c_str(), bt, n, dp, out.c_str());
  EXPECT_EQ(std::system(command), 0) << command;
  std::ifstream in(out);
  const std::string json((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<double> values;
  const std::size_t start = json.find("\"outputs\":[");
  if (start == std::string::npos) return values;
  const char* at = json.c_str() + start + 11;
  while (*at != ']' && *at != '\0') {
    char* end = nullptr;
    values.push_back(std::strtod(at, &end));
    at = *end == ',' ? end + 1 : end;
  }
  return values;
}

// The units' flows the FMU gives besides the run's columns are the unit modules' flows at their
// ports: at a steady point of the lines, each what the module alone gives at the unit's setting,
// speed and pressure difference there (within the compressibility flow, which the transmission
// works out with its own bulk modulus: 1 %); none through the pump while its displacement is 0
// but the leakage.
TEST_F(FmuTest, FlowsAreTheUnitsFlowsAtTheirPorts) {
  Importer& f = fmu(heldInputs, 3);
  const auto vrs = f.valueReferences();
  CoSimulationInstance c(f);
  ASSERT_NE(c.instance(), nullptr) << logText(heldInputs, 3);
  ASSERT_EQ(c.enterInitialisation(relTol, stopTime), fmi3OK);
  ASSERT_EQ(c.exitInitialisation(), fmi3OK) << logText(heldInputs, 3);
  const auto value = [&](const char* name) {
    double v = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(c.get(vrs.at(name), v), fmi3OK) << name;
    return v;
  };
  double idlePumpFlow = 0;
  for (int k = 0; k < 190; ++k) {
    setInputs(c, f, heldInputs, (k + 0.5) * step);
    ASSERT_EQ(c.doStep(k * step, step), fmi3OK) << logText(heldInputs, 3);
    if (k + 1 == 40) idlePumpFlow = value("pump_flow_a");  // 0.08 s: pump displacement 0
  }
  // 0.38 s: the pump at 60 % and 1500 rpm, the motor at 100 % and 800 rpm.
  const double dp = value("line_a_pressure") - value("line_b_pressure");
  struct Unit {
    const char* module;
    double bt, n, dp;
    const char* flowA;
    const char* flowB;  // null: the port is not an output
  };
  const Unit units[] = {{"Lundor", 60, 1500, dp, "pump_flow_a", "pump_flow_b"},
                        {"Kesmar", 100, 800, dp, "motor_flow_a", "motor_flow_b"},
                        {"Pirsel", 100, 1500, value("charge_pressure"), "charge_pump_flow", nullptr}};
  for (const Unit& u : units) {
    SCOPED_TRACE(u.module);
    const std::vector<double> alone = unitOutputs(folder_, u.module, u.bt, u.n, u.dp);
    ASSERT_EQ(alone.size(), 10u);
    EXPECT_NEAR(value(u.flowA), alone[7], 0.01 * std::fabs(alone[7]));
    if (u.flowB != nullptr) {
      EXPECT_NEAR(value(u.flowB), alone[8], 0.01 * std::fabs(alone[8]));
    }
  }
  EXPECT_LT(std::fabs(idlePumpFlow), 0.05 * value("pump_flow_a"));
}

// An FMU state taken mid-run and set again: the steps after it give the same outputs to the bit,
// whatever the instance did in between (other inputs, steps past the state's time, a failed
// step); a state taken again into the same object replaces it; a state taken before
// initialisation puts the instance back there.
class FmuState : public FmuTest, public ::testing::WithParamInterface<int> {};

TEST_P(FmuState, SetAgainGivesTheSameSteps) {
  const int version = GetParam();
  Importer& f = fmu(heldLoad, version);
  const auto vrs = f.valueReferences();
  CoSimulationInstance c(f);
  ASSERT_NE(c.instance(), nullptr) << logText(heldLoad, version);
  void* beforeStart = nullptr;
  ASSERT_EQ(c.getState(&beforeStart), fmi2OK) << logText(heldLoad, version);
  const std::vector<std::string> outputs = {"motor_speed", "pump_torque", "line_a_pressure",
                                            "pump_flow_a", "motor_flow_b"};
  const auto read = [&] {
    std::vector<double> values;
    for (const std::string& name : outputs) {
      double v = std::numeric_limits<double>::quiet_NaN();
      EXPECT_EQ(c.get(vrs.at(name), v), fmi2OK) << name;
      values.push_back(v);
    }
    return values;
  };
  // n steps from t0, the load torque and the pump displacement set at each.
  const auto steps = [&](double t0, int n, double torque) {
    std::vector<std::vector<double>> rows;
    for (int k = 0; k < n; ++k) {
      EXPECT_EQ(c.set(vrs.at("load_torque"), torque + k), fmi2OK);
      EXPECT_EQ(c.set(vrs.at("pump_displacement"), 40.0 + 10.0 * (k % 3)), fmi2OK);
      EXPECT_EQ(c.doStep(t0 + k * step, step), fmi2OK) << logText(heldLoad, version);
      rows.push_back(read());
    }
    return rows;
  };
  const auto start = [&] {
    EXPECT_EQ(c.enterInitialisation(relTol, stopTime), fmi2OK);
    EXPECT_EQ(c.exitInitialisation(), fmi2OK) << logText(heldLoad, version);
    return read();
  };
  const std::vector<double> atStart = start();
  const auto toState = steps(0.0, 150, 20.0);
  void* state = nullptr;
  ASSERT_EQ(c.getState(&state), fmi2OK);
  ASSERT_NE(state, nullptr);
  const auto first = steps(0.3, 50, 150.0);
  const auto other = steps(0.4, 25, -50.0);
  EXPECT_NE(other, std::vector(first.begin() + 25, first.end()));
  ASSERT_EQ(c.setState(state), fmi2OK) << logText(heldLoad, version);
  EXPECT_EQ(read(), toState.back());
  EXPECT_EQ(steps(0.3, 50, 150.0), first);

  // After a failed step.
  EXPECT_EQ(c.set(vrs.at("pump_speed"), 1e300), fmi2OK);
  int status = fmi2OK;
  for (int k = 0; k < 50 && status == fmi2OK; ++k) status = c.doStep(0.4 + k * step, step);
  EXPECT_EQ(status, fmi2Error);
  ASSERT_EQ(c.setState(state), fmi2OK) << logText(heldLoad, version);
  EXPECT_EQ(steps(0.3, 50, 150.0), first);

  // The same object taken again at 0.4 s holds that time's state.
  ASSERT_EQ(c.setState(state), fmi2OK);
  steps(0.3, 50, 150.0);
  void* same = state;
  ASSERT_EQ(c.getState(&same), fmi2OK);
  EXPECT_EQ(same, state);
  const auto later = steps(0.4, 10, 0.0);
  ASSERT_EQ(c.setState(state), fmi2OK);
  EXPECT_EQ(steps(0.4, 10, 0.0), later);

  // Back to before the initialisation: the run starts again.
  ASSERT_EQ(c.setState(beforeStart), fmi2OK);
  EXPECT_EQ(start(), atStart);
  EXPECT_EQ(steps(0.0, 150, 20.0), toState);

  EXPECT_EQ(c.freeState(&state), fmi2OK);
  EXPECT_EQ(state, nullptr);
  EXPECT_EQ(c.freeState(&beforeStart), fmi2OK);
}

INSTANTIATE_TEST_SUITE_P(Versions, FmuState, ::testing::Values(2, 3),
                         [](const auto& info) { return "fmi" + std::to_string(info.param); });

// The importer's own integrator of a model-exchange FMU: linearly implicit Euler steps of at most
// `h` (the Jacobian by forward differences at each step's start), the time events the FMU
// announces met exactly, the state events (a change of sign of an event indicator over a step)
// located by bisection to 1e-9 s. At each communication point (a multiple of the output
// interval) it records the outputs after the event update and then sets the inputs held until the
// next one, as the co-simulation test does.
class Integrator {
 public:
  Integrator(ModelExchangeInstance& fmu, double h) : fmu_(fmu), h_(h), n_(fmu.numStates()) {}

  // Rates at (t, x).
  std::vector<double> rates(double t, const std::vector<double>& x) {
    EXPECT_EQ(fmu_.setTime(t), fmi2OK);
    EXPECT_EQ(fmu_.setStates(x), fmi2OK);
    std::vector<double> dx;
    EXPECT_EQ(fmu_.getDerivatives(dx), fmi2OK);
    return dx;
  }
  std::vector<double> indicators(double t, const std::vector<double>& x) {
    EXPECT_EQ(fmu_.setTime(t), fmi2OK);
    EXPECT_EQ(fmu_.setStates(x), fmi2OK);
    std::vector<double> g;
    EXPECT_EQ(fmu_.getIndicators(g), fmi2OK);
    return g;
  }

  // One step of length h from (t, x): x + (I - h J)^-1 h f.
  std::vector<double> step(double t, const std::vector<double>& x, double h) {
    const std::vector<double> f = rates(t, x);
    std::vector<double> a(n_ * n_), b(n_);
    for (std::size_t j = 0; j < n_; ++j) {
      std::vector<double> xj = x;
      const double d = 1.4901161193847656e-08 * std::max(std::fabs(x[j]), 1e-6);
      xj[j] += d;
      const std::vector<double> fj = rates(t, xj);
      for (std::size_t i = 0; i < n_; ++i) a[i * n_ + j] = -h * (fj[i] - f[i]) / d;
    }
    for (std::size_t i = 0; i < n_; ++i) {
      a[i * n_ + i] += 1.0;
      b[i] = h * f[i];
    }
    // Gaussian elimination with partial pivoting.
    for (std::size_t k = 0; k < n_; ++k) {
      std::size_t p = k;
      for (std::size_t i = k + 1; i < n_; ++i)
        if (std::fabs(a[i * n_ + k]) > std::fabs(a[p * n_ + k])) p = i;
      for (std::size_t j = 0; j < n_; ++j) std::swap(a[k * n_ + j], a[p * n_ + j]);
      std::swap(b[k], b[p]);
      for (std::size_t i = k + 1; i < n_; ++i) {
        const double m = a[i * n_ + k] / a[k * n_ + k];
        for (std::size_t j = k; j < n_; ++j) a[i * n_ + j] -= m * a[k * n_ + j];
        b[i] -= m * b[k];
      }
    }
    std::vector<double> next = x;
    for (std::size_t k = n_; k-- > 0;) {
      double sum = b[k];
      for (std::size_t j = k + 1; j < n_; ++j) sum -= a[k * n_ + j] * b[j];
      b[k] = sum / a[k * n_ + k];
      next[k] += b[k];
    }
    return next;
  }

  static bool crosses(const std::vector<double>& before, const std::vector<double>& after) {
    for (std::size_t i = 0; i < before.size(); ++i) {
      if (!std::isfinite(before[i]) || !std::isfinite(after[i])) continue;
      if ((before[i] < 0.0 && after[i] >= 0.0) || (before[i] > 0.0 && after[i] <= 0.0)) return true;
    }
    return false;
  }

  // From (t, x) to the time event `until` or the first state event before it; returns the time
  // reached, x the states there.
  double advance(double t, std::vector<double>& x, double until) {
    std::vector<double> g = indicators(t, x);
    while (t < until) {
      const double h = std::min(h_, until - t);
      std::vector<double> next = step(t, x, h);
      std::vector<double> gNext = indicators(t + h, next);
      if (crosses(g, gNext)) {
        double lo = 0.0, hi = h;
        while (hi - lo > 1e-9) {
          const double mid = 0.5 * (lo + hi);
          std::vector<double> at = step(t, x, mid);
          if (crosses(g, indicators(t + mid, at))) {
            hi = mid;
            next = at;
          } else {
            lo = mid;
          }
        }
        x = hi < h ? next : x;
        if (hi >= h) x = step(t, x, h);
        ++stateEvents;
        return t + hi;
      }
      EXPECT_EQ(fmu_.completedIntegratorStep(), fmi2OK);
      t += h;
      if (until - t < 1e-12) t = until;
      x = next;
      g = gNext;
    }
    return t;
  }

  long stateEvents = 0;

 private:
  ModelExchangeInstance& fmu_;
  double h_;
  std::size_t n_;
};

// Model exchange through the importer's own integrator (steps of 2e-5 s) against `travon run` of
// the same scenario, each output at every communication point within a stated tolerance of the
// run's row, measured against the run's own error (its difference from the run at a relative
// tolerance of 1e-5): the largest error at most the run's own largest plus 2 bar for a pressure or
// 1 in its unit for the others, the mean error over the rows at most twice the run's own mean
// plus a tenth of that. (The held pump torque of a row just after an input jump is sensitive to
// where the steps fall: at 1e-6 the run has 455 N·m in one row where its neighbours have 250.)
// The row at time 0, the same major step, is equal to the bit.
struct ExchangeCase {
  const HeldScenario* scenario;
  int version;
};

class ModelExchange : public FmuTest, public ::testing::WithParamInterface<ExchangeCase> {};

TEST_P(ModelExchange, OwnIntegratorFollowsTheRunOfTheScenario) {
  const HeldScenario& scenario = *GetParam().scenario;
  const int version = GetParam().version;
  Importer& f = fmu(scenario, version, "me");
  // The run at the scenario's tolerance, and at 1e-5 for how far that one is from its own
  // converged result.
  std::map<std::string, std::vector<double>> runs[2];
  for (int tight = 0; tight < 2; ++tight) {
    const fs::path runDir = folder_ / (std::string(scenario.name) + "-me-run" + std::to_string(tight));
    const std::string command = std::string(TRAVON_APP) + " run " + scenarioFile(scenario).string() +
                                " -o " + runDir.string() + (tight ? " --rel-tol 1e-5" : "") +
                                " --no-plot --no-report --quiet >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    runs[tight] = readSignals(runDir / "signals.csv");
  }
  const auto& run = runs[0];
  const auto vrs = f.valueReferences();

  ModelExchangeInstance c(f);
  ASSERT_NE(c.instance(), nullptr) << logText(f);
  const std::size_t states = scenario.name == std::string("held_inputs") ? 12u
                             : scenario.name == std::string("held_load")  ? 13u
                                                                           : 12u + 13u;
  ASSERT_EQ(c.numStates(), states);
  ASSERT_EQ(c.numIndicators(), 33u);
  ASSERT_EQ(c.enterInitialisation(relTol, stopTime), fmi2OK);
  for (const HeldInput& input : scenario.inputs) ASSERT_EQ(c.set(vrs.at(input.name), input(0.0)), fmi2OK);
  ASSERT_EQ(c.exitInitialisation(), fmi2OK) << logText(f);

  std::map<std::string, std::vector<double>> exchanged;
  Integrator integrator(c, 5e-6);
  double t = 0.0;
  std::vector<double> x;
  long timeEvents = 0;
  for (std::size_t k = 0;;) {
    EventAnswer answer;
    ASSERT_EQ(c.update(answer), fmi2OK) << "at " << t << "\n" << logText(f);
    ASSERT_FALSE(answer.moreUpdates);
    const bool point = std::fabs(t - static_cast<double>(k) * step) < 1e-9;
    if (point) {
      for (const std::string& name : scenario.outputs) {
        double v = std::numeric_limits<double>::quiet_NaN();
        EXPECT_EQ(c.get(vrs.at(name), v), fmi2OK);
        exchanged[name].push_back(v);
      }
      for (const HeldInput& input : scenario.inputs)
        ASSERT_EQ(c.set(vrs.at(input.name), input(t + step / 2)), fmi2OK);
      ++k;
    }
    if (answer.terminate) break;
    ASSERT_TRUE(answer.nextEventTimeDefined);
    ASSERT_GT(answer.nextEventTime, t);
    ASSERT_EQ(c.enterContinuousTimeMode(), fmi2OK);
    ASSERT_EQ(c.getStates(x), fmi2OK);
    const double next = answer.nextEventTime;
    t = integrator.advance(t, x, next);
    timeEvents += t == next;
    ASSERT_EQ(c.setTime(t), fmi2OK);
    ASSERT_EQ(c.setStates(x), fmi2OK);
    ASSERT_EQ(c.enterEventMode(), fmi2OK);
  }
  EXPECT_EQ(c.terminate(), fmi2OK);
  EXPECT_GE(timeEvents, static_cast<long>(stopTime / step + 0.5) - 1);  // every communication point

  const std::size_t rows = run.at("time").size();
  for (const std::string& name : scenario.outputs) {
    SCOPED_TRACE(name);
    ASSERT_EQ(exchanged[name].size(), rows);
    const auto& expected = run.at(name);
    const auto& converged = runs[1].at(name);
    ASSERT_EQ(converged.size(), rows);
    const double floor = name.find("pressure") != std::string::npos   ? 2.0  // bar
                         : name.find("PressureState") != std::string::npos ? 2e5  // Pa
                                                                            : 1.0;
    double worst = 0.0, mean = 0.0, ownWorst = 0.0, ownMean = 0.0;
    std::size_t at = 0;
    for (std::size_t r = 0; r < rows; ++r) {
      const double error = std::fabs(exchanged[name][r] - expected[r]);
      const double own = std::fabs(expected[r] - converged[r]);
      mean += error / static_cast<double>(rows);
      ownMean += own / static_cast<double>(rows);
      ownWorst = std::max(ownWorst, own);
      if (error > worst) worst = error, at = r;
    }
    EXPECT_LE(worst, ownWorst + floor) << "at t = " << run.at("time")[at] << ": " << exchanged[name][at]
                                       << " against " << expected[at];
    EXPECT_LE(mean, 2.0 * ownMean + 0.1 * floor) << "the run's own mean error " << ownMean;
    EXPECT_EQ(exchanged[name][0], expected[0]);
  }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ModelExchange,
                         ::testing::Values(ExchangeCase{&heldInputs, 2}, ExchangeCase{&heldLoad, 3},
                                           ExchangeCase{&heldVehicle, 2}),
                         [](const auto& info) {
                           return std::string(info.param.scenario->name) + "_fmi" +
                                  std::to_string(info.param.version);
                         });

// Model exchange, both versions: calls out of the standard's sequence or with values the FMU
// cannot take, each an error with a logged message; a failing event update ends with the block's
// text; a second instance of any kind while one lives is refused. Each instance is freed cleanly.
class ModelExchangeErrors : public FmuTest, public ::testing::WithParamInterface<int> {};

TEST_P(ModelExchangeErrors, AnswerAnErrorWithAMessage) {
  const int version = GetParam();
  Importer& f = fmu(heldInputs, version, "both");
  const auto vrs = f.valueReferences();
  const auto initialised = [](ModelExchangeInstance& c) {
    c.enterInitialisation(relTol, stopTime);
    return c.exitInitialisation();
  };
  const auto continuous = [&](ModelExchangeInstance& c) {
    initialised(c);
    EventAnswer answer;
    c.update(answer);
    return c.enterContinuousTimeMode();
  };
  struct Case {
    const char* name;
    std::function<int(ModelExchangeInstance&)> calls;
    const char* message;
  };
  const Case cases[] = {
      {"derivatives before initialisation",
       [](ModelExchangeInstance& c) {
         std::vector<double> dx;
         return c.getDerivatives(dx);
       },
       "is not allowed when the instance is instantiated"},
      {"event update in continuous-time mode",
       [&](ModelExchangeInstance& c) {
         continuous(c);
         EventAnswer answer;
         return c.update(answer);
       },
       "is not allowed when the instance is in continuous-time mode"},
      {"continuous-time mode before the event update",
       [&](ModelExchangeInstance& c) {
         initialised(c);
         return c.enterContinuousTimeMode();
       },
       "the event mode's discrete states must be updated before continuous-time mode"},
      {"too few states",
       [&](ModelExchangeInstance& c) {
         continuous(c);
         return c.setStates(std::vector<double>(11, 0.0));
       },
       "the continuous states: 11 given, the FMU has 12"},
      {"a non-finite state",
       [&](ModelExchangeInstance& c) {
         continuous(c);
         std::vector<double> x;
         c.getStates(x);
         x[3] = std::numeric_limits<double>::infinity();
         return c.setStates(x);
       },
       "continuous state 3 must be finite, found inf"},
      {"a negative time",
       [&](ModelExchangeInstance& c) {
         continuous(c);
         return c.setTime(-1.0);
       },
       "the time must be finite and not negative, found -1"},
      {"a step of co-simulation",
       [&](ModelExchangeInstance& c) {
         continuous(c);
         if (version == 2) return static_cast<int>(f.fmi2DoStep(c.instance(), 0, step, fmi2True));
         bool flag = false;
         double last = 0;
         return static_cast<int>(f.fmi3DoStep(c.instance(), 0, step, true, &flag, &flag, &flag, &last));
       },
       "DoStep is a co-simulation function, and this instance is for model exchange"},
      {"an FMU state asked for",
       [&](ModelExchangeInstance& c) {
         void* state = nullptr;
         if (version == 2) return static_cast<int>(f.fmi2GetFMUstate(c.instance(), &state));
         return static_cast<int>(f.fmi3GetFMUState(c.instance(), &state));
       },
       "is a co-simulation function, and this instance is for model exchange"},
      {"an output of the event update that is not finite",
       [&](ModelExchangeInstance& c) {
         initialised(c);
         c.set(vrs.at("pump_speed"), 1e300);
         EventAnswer answer;
         return c.update(answer);
       },
       "(pump_torque) is not finite at t = 0 s"},
      {"a derivative variable read in initialisation mode",
       [&](ModelExchangeInstance& c) {
         c.enterInitialisation(relTol, stopTime);
         double v = 0;
         return c.get(vrs.at("der(lineAPressureState)"), v);
       },
       "is known in model exchange's event and continuous-time modes only"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    f.log.clear();
    ModelExchangeInstance c(f);
    ASSERT_NE(c.instance(), nullptr) << logText(f);
    EXPECT_EQ(test.calls(c), fmi2Error);
    EXPECT_TRUE(logged(f, test.message)) << logText(f);
  }
  // One instance of either kind at a time.
  f.log.clear();
  {
    CoSimulationInstance first(f);
    ASSERT_NE(first.instance(), nullptr) << logText(f);
    EXPECT_EQ(ModelExchangeInstance(f).instance(), nullptr);
    EXPECT_TRUE(logged(f, "can be instantiated only once per process")) << logText(f);
  }
  // A co-simulation FMU refuses model exchange.
  Importer& cs = fmu(heldInputs, version);
  cs.log.clear();
  EXPECT_EQ(ModelExchangeInstance(cs).instance(), nullptr);
  EXPECT_TRUE(logged(cs, "this FMU is for co-simulation only")) << logText(cs);
  // Both kinds from the FMU that offers both, one after the other.
  EXPECT_NE(ModelExchangeInstance(f).instance(), nullptr) << logText(f);
  EXPECT_NE(CoSimulationInstance(f).instance(), nullptr) << logText(f);
}

INSTANTIATE_TEST_SUITE_P(Versions, ModelExchangeErrors, ::testing::Values(2, 3),
                         [](const auto& info) { return "fmi" + std::to_string(info.param); });

// The machine's values as parameters fixed at the initialisation, both versions: each declared with
// the machine's value as its start; one set before the initialisation ends gives, step for step,
// the run of the scenario with that machine value to the bit (the main reliefs at 300 bar, which
// hold line B below what it reaches with the built-in 481 bar); one set later, or one the machine
// cannot take, is refused with a message and changes nothing.
class MachineParameters : public FmuTest, public ::testing::WithParamInterface<int> {};

TEST_P(MachineParameters, SetBeforeTheInitialisationRunAsTheScenariosMachine) {
  const int version = GetParam();
  Importer& f = fmu(heldInputs, version);
  const auto vrs = f.valueReferences();
  const std::string xml = f.file("modelDescription.xml");
  const std::string relief = version == 2
      ? "name=\"machine.relief.setting\" valueReference=\"" + std::to_string(vrs.at("machine.relief.setting")) +
            "\" description=\"gauge pressure at which the main reliefs open (the machine's relief.setting)\" "
            "causality=\"parameter\" variability=\"fixed\" initial=\"exact\"><Real unit=\"bar\" start=\"481\"/>"
      : "<Float64 name=\"machine.relief.setting\" valueReference=\"" + std::to_string(vrs.at("machine.relief.setting")) +
            "\" description=\"gauge pressure at which the main reliefs open (the machine's relief.setting)\" "
            "causality=\"parameter\" variability=\"fixed\" initial=\"exact\" unit=\"bar\" start=\"481\"/>";
  EXPECT_NE(xml.find(relief), std::string::npos) << xml;
  EXPECT_NE(xml.find("name=\"machine.oil.kinematic_viscosity\""), std::string::npos);
  // A start value is the machine's own double, not a rounded text of it: an importer that sets
  // every parameter to its start changes no bit of the machine.
  const auto startOf = [&](const std::string& name) {
    const auto at = xml.find("name=\"" + name + "\"");
    EXPECT_NE(at, std::string::npos) << name;
    const auto start = xml.find("start=\"", at);
    EXPECT_NE(start, std::string::npos) << name;
    return at == std::string::npos || start == std::string::npos ? 0.0 : std::strtod(xml.c_str() + start + 7, nullptr);
  };
  EXPECT_EQ(startOf("machine.oil.density"), 841.0000000000001);

  // The scenario with the machine's reliefs at 300 bar, run.
  const fs::path scenario = folder_ / "held_relief.toml";
  {
    std::ifstream in(scenarioFile(heldInputs));
    std::ofstream out(scenario);
    out << in.rdbuf() << "\n[machine]\nrelief = { setting = 300 }\n";
  }
  const fs::path runDir = folder_ / "held_relief-run";
  const std::string command = std::string(TRAVON_APP) + " run " + scenario.string() + " -o " +
                              runDir.string() + " --no-plot --no-report --quiet >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const auto run = readSignals(runDir / "signals.csv");

  const fmi2ValueReference setting = vrs.at("machine.relief.setting");
  CoSimulationInstance c(f);
  ASSERT_NE(c.instance(), nullptr) << logText(f);
  ASSERT_EQ(c.set(setting, 300.0), fmi2OK) << logText(f);
  ASSERT_EQ(c.enterInitialisation(relTol, stopTime), fmi2OK);
  setInputs(c, f, heldInputs, 0.0);
  ASSERT_EQ(c.exitInitialisation(), fmi2OK) << logText(f);
  double highest = 0.0;
  for (std::size_t k = 0; k + 1 < run.at("time").size(); ++k) {
    setInputs(c, f, heldInputs, (static_cast<double>(k) + 0.5) * step);
    ASSERT_EQ(c.doStep(static_cast<double>(k) * step, step), fmi2OK) << logText(f);
    for (const char* name : {"line_b_pressure", "pump_torque"}) {
      double v = 0;
      ASSERT_EQ(c.get(vrs.at(name), v), fmi2OK);
      ASSERT_EQ(v, run.at(name)[k + 1]) << name << " at " << run.at("time")[k + 1];
      if (std::string(name) == "line_b_pressure") highest = std::max(highest, v);
    }
  }
  EXPECT_LT(highest, 340.0);
  EXPECT_GT(*std::max_element(run.at("line_b_pressure").begin(), run.at("line_b_pressure").end()), 290.0);

  // Refusals: after the initialisation, and a value the machine cannot take.
  f.log.clear();
  EXPECT_EQ(c.set(setting, 200.0), fmi2Error);
  EXPECT_TRUE(logged(f, "machine.relief.setting is a parameter fixed at the initialisation")) << logText(f);
  double value = 0;
  EXPECT_EQ(c.get(setting, value), fmi2OK);
  EXPECT_EQ(value, 300.0);
  EXPECT_EQ(c.terminate(), fmi2OK);
  EXPECT_EQ(c.reset(), fmi2OK);
  f.log.clear();
  EXPECT_EQ(c.set(setting, -5.0), fmi2Error);
  EXPECT_TRUE(logged(f, "relief.setting")) << logText(f);
  EXPECT_EQ(c.enterInitialisation(relTol, stopTime), fmi2OK);
  EXPECT_EQ(c.get(setting, value), fmi2OK);
  EXPECT_EQ(value, 481.0);
}

INSTANTIATE_TEST_SUITE_P(Versions, MachineParameters, ::testing::Values(2, 3),
                         [](const auto& info) { return "fmi" + std::to_string(info.param); });

// fmi2Reset, mid-run or after a failed step, puts the instance back to its state after
// instantiation: the same calls then give the same outputs again, the inputs at their start values.
TEST_F(FmuTest, ResetStartsTheRunAgain) {
  Importer& f = fmu(heldLoad);
  fmi2Component c = instantiate(heldLoad);
  ASSERT_NE(c, nullptr) << logText(heldLoad);
  const fmi2ValueReference speed = f.valueReferences().at("motor_speed");
  const fmi2ValueReference torque = f.valueReferences().at("load_torque");
  const auto runOnce = [&](double setTorque) {
    EXPECT_EQ(f.fmi2SetupExperiment(c, fmi2False, 0, 0, fmi2True, stopTime), fmi2OK);
    EXPECT_EQ(f.fmi2EnterInitializationMode(c), fmi2OK);
    double start = -1;
    EXPECT_EQ(f.fmi2GetReal(c, &torque, 1, &start), fmi2OK);
    EXPECT_EQ(start, 0.0);
    EXPECT_EQ(f.fmi2ExitInitializationMode(c), fmi2OK) << logText(heldLoad);
    setInputs(f, c, heldLoad, 0.3);
    EXPECT_EQ(f.fmi2SetReal(c, &torque, 1, &setTorque), fmi2OK);
    std::vector<double> speeds;
    for (int k = 0; k < 100; ++k) {
      EXPECT_EQ(f.fmi2DoStep(c, k * step, step, fmi2True), fmi2OK) << logText(heldLoad);
      double v = 0;
      EXPECT_EQ(f.fmi2GetReal(c, &speed, 1, &v), fmi2OK);
      speeds.push_back(v);
    }
    return speeds;
  };
  const std::vector<double> first = runOnce(100.0);
  EXPECT_EQ(f.fmi2Reset(c), fmi2OK) << logText(heldLoad);
  EXPECT_EQ(runOnce(100.0), first);
  const double huge = 1e300;
  const fmi2ValueReference pumpSpeed = f.valueReferences().at("pump_speed");
  EXPECT_EQ(f.fmi2SetReal(c, &pumpSpeed, 1, &huge), fmi2OK);
  fmi2Status status = fmi2OK;
  for (int k = 100; k < 150 && status == fmi2OK; ++k) status = f.fmi2DoStep(c, k * step, step, fmi2True);
  EXPECT_EQ(status, fmi2Error);
  EXPECT_EQ(f.fmi2Reset(c), fmi2OK) << logText(heldLoad);
  EXPECT_EQ(runOnce(100.0), first);
  // A run that fails before its first row leaves no output of the run before the reset.
  EXPECT_EQ(f.fmi2Reset(c), fmi2OK) << logText(heldLoad);
  EXPECT_EQ(f.fmi2SetupExperiment(c, fmi2False, 0, 0, fmi2True, 1e10), fmi2OK);
  EXPECT_EQ(f.fmi2EnterInitializationMode(c), fmi2OK);
  EXPECT_EQ(f.fmi2ExitInitializationMode(c), fmi2Error);
  EXPECT_TRUE(logged("output interval", heldLoad)) << logText(heldLoad);
  double v = 0;
  EXPECT_EQ(f.fmi2GetReal(c, &speed, 1, &v), fmi2Error);
  EXPECT_TRUE(logged("motor_speed is known once the initialisation mode has ended", heldLoad)) << logText(heldLoad);
  f.fmi2FreeInstance(c);
}

// A failure of the run inside a step ends it with fmi2Error and the run's text; the instance can
// still be terminated and freed.
TEST_F(FmuTest, AFailedStepReturnsErrorWithTheRunsText) {
  fmi2Component c = instantiate();
  ASSERT_NE(c, nullptr) << logText();
  ASSERT_EQ(fmu().fmi2SetupExperiment(c, fmi2False, 0, 0, fmi2False, 0), fmi2OK);
  ASSERT_EQ(fmu().fmi2EnterInitializationMode(c), fmi2OK);
  ASSERT_EQ(fmu().fmi2ExitInitializationMode(c), fmi2OK) << logText();
  const fmi2ValueReference speed = vr("pump_speed");
  const double huge = 1e300;
  ASSERT_EQ(fmu().fmi2SetReal(c, &speed, 1, &huge), fmi2OK);
  fmi2Status status = fmi2OK;
  for (int k = 0; k < 50 && status == fmi2OK; ++k) status = fmu().fmi2DoStep(c, k * step, step, fmi2True);
  EXPECT_EQ(status, fmi2Error);
  EXPECT_TRUE(logged("is not finite")) << logText();
  EXPECT_EQ(fmu().fmi2DoStep(c, 0.1, step, fmi2True), fmi2Error);
  EXPECT_EQ(fmu().fmi2Terminate(c), fmi2OK);
  fmu().fmi2FreeInstance(c);
}

// Calls out of the standard's sequence, or with values the FMU cannot take: each returns
// fmi2Error with a logged message, and the instance is still freed cleanly.
TEST_F(FmuTest, CallingSequenceErrors) {
  struct Case {
    const char* name;
    std::function<fmi2Status(Importer&, fmi2Component, FmuTest&)> calls;
    const char* message;
  };
  const auto initialised = [](Importer& f, fmi2Component c, double stop) {
    f.fmi2SetupExperiment(c, fmi2False, 0, 0, fmi2True, stop);
    f.fmi2EnterInitializationMode(c);
    return f.fmi2ExitInitializationMode(c);
  };
  const Case cases[] = {
      {"doStep before initialisation",
       [](Importer& f, fmi2Component c, FmuTest&) { return f.fmi2DoStep(c, 0, step, fmi2True); },
       "fmi2DoStep is not allowed when the instance is instantiated"},
      {"exit without enter",
       [](Importer& f, fmi2Component c, FmuTest&) { return f.fmi2ExitInitializationMode(c); },
       "fmi2ExitInitializationMode is not allowed"},
      {"set of an output",
       [](Importer& f, fmi2Component c, FmuTest& t) {
         const fmi2ValueReference ref = t.vr("pump_torque");
         const double v = 1;
         return f.fmi2SetReal(c, &ref, 1, &v);
       },
       "pump_torque is not an input"},
      {"set of an unknown value reference",
       [](Importer& f, fmi2Component c, FmuTest&) {
         const fmi2ValueReference ref = 999;
         const double v = 1;
         return f.fmi2SetReal(c, &ref, 1, &v);
       },
       "no variable has the value reference 999"},
      {"non-finite input",
       [](Importer& f, fmi2Component c, FmuTest& t) {
         const fmi2ValueReference ref = t.vr("pump_speed");
         const double v = std::numeric_limits<double>::infinity();
         return f.fmi2SetReal(c, &ref, 1, &v);
       },
       "pump_speed must be finite"},
      {"output read before initialisation",
       [](Importer& f, fmi2Component c, FmuTest& t) {
         f.fmi2EnterInitializationMode(c);
         const fmi2ValueReference ref = t.vr("motor_torque");
         double v = 0;
         return f.fmi2GetReal(c, &ref, 1, &v);
       },
       "motor_torque is known once the initialisation mode has ended"},
      {"tolerance below the engine's bound",
       [](Importer& f, fmi2Component c, FmuTest&) {
         return f.fmi2SetupExperiment(c, fmi2True, 1e-20, 0, fmi2False, 0);
       },
       "the tolerance must lie in [1e-14, 1), found 1e-20"},
      {"start time other than 0",
       [](Importer& f, fmi2Component c, FmuTest&) {
         return f.fmi2SetupExperiment(c, fmi2False, 0, 1.5, fmi2False, 0);
       },
       "the start time must be 0, found 1.5"},
      {"step off the output grid",
       [initialised](Importer& f, fmi2Component c, FmuTest&) {
         initialised(f, c, stopTime);
         return f.fmi2DoStep(c, 0, 0.001, fmi2True);
       },
       "the communication point 0.001 s is not a multiple of the output interval 0.002 s"},
      {"step past the stop time",
       [initialised](Importer& f, fmi2Component c, FmuTest&) {
         initialised(f, c, 0.004);
         return f.fmi2DoStep(c, 0, 0.01, fmi2True);
       },
       "lies past the stop time 0.004 s"},
      {"step from another time than the FMU's",
       [initialised](Importer& f, fmi2Component c, FmuTest&) {
         initialised(f, c, stopTime);
         return f.fmi2DoStep(c, 0.5, step, fmi2True);
       },
       "the step starts at 0.5 s, the FMU is at 0 s"},
      {"step after terminate",
       [initialised](Importer& f, fmi2Component c, FmuTest&) {
         initialised(f, c, stopTime);
         f.fmi2Terminate(c);
         return f.fmi2DoStep(c, 0, step, fmi2True);
       },
       "fmi2DoStep is not allowed when the instance is terminated"},
      {"a null FMU state set",
       [](Importer& f, fmi2Component c, FmuTest&) { return f.fmi2SetFMUstate(c, nullptr); },
       "fmi2SetFMUstate: null state"},
      {"an FMU state serialized",
       [](Importer& f, fmi2Component c, FmuTest&) {
         std::size_t size = 0;
         fmi2FMUstate state = nullptr;
         f.fmi2GetFMUstate(c, &state);
         const fmi2Status status = f.fmi2SerializedFMUstateSize(c, state, &size);
         f.fmi2FreeFMUstate(c, &state);
         return status;
       },
       "fmi2SerializedFMUstateSize is not supported"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    fmu().log.clear();
    fmi2Component c = instantiate();
    ASSERT_NE(c, nullptr) << logText();
    EXPECT_EQ(test.calls(fmu(), c, *this), fmi2Error);
    EXPECT_TRUE(logged(test.message)) << logText();
    fmu().fmi2FreeInstance(c);
  }
  EXPECT_EQ(fmu().fmi2DoStep(nullptr, 0, step, fmi2True), fmi2Error);
  EXPECT_EQ(fmu().fmi2Terminate(nullptr), fmi2Error);
  fmu().fmi2FreeInstance(nullptr);
}

// Instantiations the FMU refuses: null, with a message where there is a logger to take it.
TEST_F(FmuTest, RefusedInstantiations) {
  const std::string guid = fmu().guid();
  const std::string uri = fmu().resourceUri();
  struct Case {
    const char* name;
    std::function<fmi2Component(Importer&, const fmi2CallbackFunctions*)> instantiate;
    const char* message;  // null: no logger to tell
  };
  const Case cases[] = {
      {"null callback functions",
       [&](Importer& f, const fmi2CallbackFunctions*) {
         return f.fmi2Instantiate("x", fmi2CoSimulation, guid.c_str(), uri.c_str(), nullptr, 0, 1);
       },
       nullptr},
      {"null logger",
       [&](Importer& f, const fmi2CallbackFunctions*) {
         const fmi2CallbackFunctions none{};
         return f.fmi2Instantiate("x", fmi2CoSimulation, guid.c_str(), uri.c_str(), &none, 0, 1);
       },
       nullptr},
      {"another FMU's GUID",
       [&](Importer& f, const fmi2CallbackFunctions* cb) {
         return f.fmi2Instantiate("x", fmi2CoSimulation, "{00000000-0000-0000-0000-000000000000}",
                                  uri.c_str(), cb, 0, 1);
       },
       "is not this FMU's"},
      {"model exchange",
       [&](Importer& f, const fmi2CallbackFunctions* cb) {
         return f.fmi2Instantiate("x", fmi2ModelExchange, guid.c_str(), uri.c_str(), cb, 0, 1);
       },
       "this FMU is for co-simulation only"},
      {"resources not a file URI",
       [&](Importer& f, const fmi2CallbackFunctions* cb) {
         return f.fmi2Instantiate("x", fmi2CoSimulation, guid.c_str(), "http://example.org/r", cb, 0, 1);
       },
       "the resource location must be a file URI"},
      {"null GUID",
       [&](Importer& f, const fmi2CallbackFunctions* cb) {
         return f.fmi2Instantiate("x", fmi2CoSimulation, nullptr, uri.c_str(), cb, 0, 1);
       },
       "the GUID and the resource location must be given"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    fmu().log.clear();
    const fmi2CallbackFunctions cb = fmu().callbacks();
    EXPECT_EQ(test.instantiate(fmu(), &cb), nullptr);
    if (test.message != nullptr) {
      EXPECT_TRUE(logged(test.message)) << logText();
    }
  }
  // The refusals left no instance behind: one can be made now, and a second one is refused while
  // it lives.
  fmu().log.clear();
  fmi2Component first = instantiate();
  ASSERT_NE(first, nullptr) << logText();
  EXPECT_EQ(instantiate(), nullptr);
  EXPECT_TRUE(logged("can be instantiated only once per process")) << logText();
  fmu().fmi2FreeInstance(first);
  fmi2Component again = instantiate();
  EXPECT_NE(again, nullptr) << logText();
  fmu().fmi2FreeInstance(again);
}

// FMI 3.0: calls out of the standard's sequence, or with values the FMU cannot take, each an
// fmi3Error with a logged message; the instance is still freed cleanly.
TEST_F(FmuTest, CallingSequenceErrorsOfFmi3) {
  Importer& f = fmu(heldInputs, 3);
  const auto ref = [&](const char* name) { return f.valueReferences().at(name); };
  const auto initialised = [&](fmi3Instance c, double stop) {
    f.fmi3EnterInitializationMode(c, false, 0, 0, true, stop);
    return f.fmi3ExitInitializationMode(c);
  };
  const auto doStep = [&](fmi3Instance c, double t, double h) {
    bool event = false, terminate = false, early = false;
    double last = 0;
    return f.fmi3DoStep(c, t, h, true, &event, &terminate, &early, &last);
  };
  struct Case {
    const char* name;
    std::function<fmi3Status(fmi3Instance)> calls;
    const char* message;
  };
  const Case cases[] = {
      {"doStep before initialisation", [&](fmi3Instance c) { return doStep(c, 0, step); },
       "fmi3DoStep is not allowed when the instance is instantiated"},
      {"exit without enter", [&](fmi3Instance c) { return f.fmi3ExitInitializationMode(c); },
       "fmi3ExitInitializationMode is not allowed"},
      {"set of an output",
       [&](fmi3Instance c) {
         const fmi3ValueReference vr = ref("pump_torque");
         const double v = 1;
         return f.fmi3SetFloat64(c, &vr, 1, &v, 1);
       },
       "pump_torque is not an input"},
      {"set of time",
       [&](fmi3Instance c) {
         const fmi3ValueReference vr = 0;
         const double v = 1;
         return f.fmi3SetFloat64(c, &vr, 1, &v, 1);
       },
       "no variable has the value reference 0"},
      {"more values than value references",
       [&](fmi3Instance c) {
         const fmi3ValueReference vr = ref("pump_speed");
         const double v[2] = {1, 2};
         return f.fmi3SetFloat64(c, &vr, 1, v, 2);
       },
       "2 values for 1 value references"},
      {"non-finite input",
       [&](fmi3Instance c) {
         const fmi3ValueReference vr = ref("pump_speed");
         const double v = std::numeric_limits<double>::quiet_NaN();
         return f.fmi3SetFloat64(c, &vr, 1, &v, 1);
       },
       "pump_speed must be finite"},
      {"output read before initialisation",
       [&](fmi3Instance c) {
         f.fmi3EnterInitializationMode(c, false, 0, 0, false, 0);
         const fmi3ValueReference vr = ref("motor_torque");
         double v = 0;
         return f.fmi3GetFloat64(c, &vr, 1, &v, 1);
       },
       "motor_torque is known once the initialisation mode has ended"},
      {"tolerance below the engine's bound",
       [&](fmi3Instance c) { return f.fmi3EnterInitializationMode(c, true, 1e-20, 0, false, 0); },
       "the tolerance must lie in [1e-14, 1), found 1e-20"},
      {"start time other than 0",
       [&](fmi3Instance c) { return f.fmi3EnterInitializationMode(c, false, 0, 1.5, false, 0); },
       "the start time must be 0, found 1.5"},
      {"step off the output grid",
       [&](fmi3Instance c) {
         initialised(c, stopTime);
         return doStep(c, 0, 0.003);
       },
       "the communication point 0.003 s is not a multiple of the output interval 0.002 s"},
      {"step past the stop time",
       [&](fmi3Instance c) {
         initialised(c, 0.004);
         return doStep(c, 0, 0.01);
       },
       "lies past the stop time 0.004 s"},
      {"step from another time than the FMU's",
       [&](fmi3Instance c) {
         initialised(c, stopTime);
         return doStep(c, 0.5, step);
       },
       "the step starts at 0.5 s, the FMU is at 0 s"},
      {"step with a null output argument",
       [&](fmi3Instance c) {
         initialised(c, stopTime);
         bool flag = false;
         return f.fmi3DoStep(c, 0, step, true, &flag, &flag, nullptr, nullptr);
       },
       "fmi3DoStep: null output argument"},
      {"step after terminate",
       [&](fmi3Instance c) {
         initialised(c, stopTime);
         f.fmi3Terminate(c);
         return doStep(c, 0, step);
       },
       "fmi3DoStep is not allowed when the instance is terminated"},
      {"event mode asked for",
       [&](fmi3Instance c) {
         initialised(c, stopTime);
         return f.fmi3EnterEventMode(c);
       },
       "fmi3EnterEventMode: co-simulation has no event mode in this FMU"},
      {"a model exchange call",
       [&](fmi3Instance c) {
         double x[12];
         return f.fmi3GetContinuousStates(c, x, 12);
       },
       "fmi3GetContinuousStates is a model exchange function, and this instance is for co-simulation"},
      {"a variable of another type",
       [&](fmi3Instance c) {
         const fmi3ValueReference vr = ref("pump_speed");
         fmi3Int32 v = 0;
         return f.fmi3GetInt32(c, &vr, 1, &v, 1);
       },
       "fmi3GetInt32 (no Int32 variables) is not supported"},
      {"a null FMU state set", [&](fmi3Instance c) { return f.fmi3SetFMUState(c, nullptr); },
       "fmi3SetFMUState: null state"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    f.log.clear();
    CoSimulationInstance c(f);
    ASSERT_NE(c.instance(), nullptr) << logText(heldInputs, 3);
    EXPECT_EQ(test.calls(c.instance()), fmi3Error);
    EXPECT_TRUE(logged(test.message, heldInputs, 3)) << logText(heldInputs, 3);
  }
  EXPECT_EQ(doStep(nullptr, 0, step), fmi3Error);
  EXPECT_EQ(f.fmi3Terminate(nullptr), fmi3Error);
  f.fmi3FreeInstance(nullptr);
}

// FMI 3.0 instantiations the FMU refuses: null, with a message where there is a logger to take it.
TEST_F(FmuTest, RefusedInstantiationsOfFmi3) {
  Importer& f = fmu(heldInputs, 3);
  const std::string token = f.guid();
  const std::string path = f.resourceLocation();
  struct Case {
    const char* name;
    std::function<fmi3Instance()> instantiate;
    const char* message;  // null: no logger to tell
  };
  const auto cs = [&](const char* token, const char* path, bool eventMode,
                      fmi3LogMessageCallback logger) {
    return f.fmi3InstantiateCoSimulation("x", token, path, false, true, eventMode, false, nullptr,
                                         0, &f, logger, nullptr);
  };
  const Case cases[] = {
      {"null logger", [&] { return cs(token.c_str(), path.c_str(), false, nullptr); }, nullptr},
      {"another FMU's instantiation token",
       [&] { return cs("{00000000-0000-0000-0000-000000000000}", path.c_str(), false, Importer::logMessage3); },
       "is not this FMU's"},
      {"null instantiation token", [&] { return cs(nullptr, path.c_str(), false, Importer::logMessage3); },
       "the instantiation token and the resource path must be given"},
      {"null resource path", [&] { return cs(token.c_str(), nullptr, false, Importer::logMessage3); },
       "the instantiation token and the resource path must be given"},
      {"a resource path that holds no FMU",
       [&] { return cs(token.c_str(), "/nonexistent/", false, Importer::logMessage3); },
       "cannot read /nonexistent/"},
      {"event mode asked for", [&] { return cs(token.c_str(), path.c_str(), true, Importer::logMessage3); },
       "this FMU has no event mode"},
      {"model exchange",
       [&] {
         return f.fmi3InstantiateModelExchange("x", token.c_str(), path.c_str(), false, true, &f,
                                               Importer::logMessage3);
       },
       "this FMU is for co-simulation only"},
      {"scheduled execution",
       [&] {
         return f.fmi3InstantiateScheduledExecution("x", token.c_str(), path.c_str(), false, true, &f,
                                                    Importer::logMessage3, nullptr, nullptr, nullptr);
       },
       "this FMU offers no scheduled execution"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    f.log.clear();
    EXPECT_EQ(test.instantiate(), nullptr);
    if (test.message != nullptr) {
      EXPECT_TRUE(logged(test.message, heldInputs, 3)) << logText(heldInputs, 3);
    }
  }
  // The refusals left no instance behind: one can be made now, and a second one is refused while
  // it lives, also one of the other version's functions.
  f.log.clear();
  auto first = std::make_unique<CoSimulationInstance>(f);
  ASSERT_NE(first->instance(), nullptr) << logText(heldInputs, 3);
  EXPECT_EQ(CoSimulationInstance(f).instance(), nullptr);
  EXPECT_TRUE(logged("can be instantiated only once per process", heldInputs, 3)) << logText(heldInputs, 3);
  fmu(heldInputs, 2).log.clear();
  EXPECT_EQ(CoSimulationInstance(fmu(heldInputs, 2)).instance(), nullptr);
  EXPECT_TRUE(logged("can be instantiated only once per process", heldInputs, 2));
  first.reset();
  EXPECT_NE(CoSimulationInstance(f).instance(), nullptr) << logText(heldInputs, 3);
}

}  // namespace
}  // namespace travon::fmu::test
