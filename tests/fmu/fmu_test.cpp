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

fs::path scenarioFile(const HeldScenario& s) {
  return fs::path(TRAVON_FMU_TEST_DIR) / (std::string(s.name) + ".toml");
}

// A folder of the test's own; each scenario's FMU exported into it and unpacked once per process.
class FmuTest : public ::testing::Test {
 public:
  fmi2ValueReference vr(const std::string& name) { return fmu().valueReferences().at(name); }

 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/travon-fmu-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  static void TearDownTestSuite() {
    importers_.clear();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // The FMU of the scenario (held_inputs unless named).
  Importer& fmu(const HeldScenario& s = heldInputs) {
    auto& importer = importers_[s.name];
    if (!importer) {
      const fs::path fmu = folder_ / (std::string(s.name) + ".fmu");
      const std::string command = std::string(TRAVON_APP) + " fmu " + scenarioFile(s).string() +
                                  " -o " + fmu.string() + " 2>" + (folder_ / "export.log").string();
      EXPECT_EQ(std::system(command.c_str()), 0) << command;
      importer = std::make_unique<Importer>(fmu, folder_ / s.name, "Travon");
    }
    return *importer;
  }

  // An instance with the importer's logger and logging on.
  fmi2Component instantiate(const HeldScenario& s = heldInputs) {
    Importer& f = fmu(s);
    callbacks_ = f.callbacks();
    return f.fmi2Instantiate("held", fmi2CoSimulation, f.guid().c_str(), f.resourceUri().c_str(),
                             &callbacks_, fmi2False, fmi2True);
  }


  bool logged(const std::string& fragment, const HeldScenario& s = heldInputs) {
    return std::any_of(fmu(s).log.begin(), fmu(s).log.end(), [&](const LogEntry& e) {
      return e.status == fmi2Error && e.text.find(fragment) != std::string::npos;
    });
  }
  std::string logText(const HeldScenario& s = heldInputs) {
    std::string all;
    for (const LogEntry& e : fmu(s).log) all += e.category + ": " + e.text + "\n";
    return all;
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

TEST_F(FmuTest, ModelDescriptionValidatesAgainstTheStandardsSchema) {
  const fs::path schema = fs::path(TRAVON_FMI_SCHEMAS) / "fmi2" / "fmi2ModelDescription.xsd";
  ASSERT_TRUE(fs::exists(schema)) << schema << " (set TRAVON_FMI_SCHEMAS)";
  for (const HeldScenario* s : {&heldInputs, &heldLoad}) {
    SCOPED_TRACE(s->name);
    const std::string command = std::string(TRAVON_XMLLINT) + " --noout --schema " +
                                schema.string() + " " +
                                (fmu(*s).folder() / "modelDescription.xml").string() + " 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    const std::string xml = fmu(*s).file("modelDescription.xml");
    EXPECT_NE(xml.find("<DefaultExperiment startTime=\"0\" stopTime=\"1\" tolerance=\"0.001\" "
                       "stepSize=\"0.002\"/>"),
              std::string::npos);
    EXPECT_NE(xml.find("<Unit name=\"bar\"><BaseUnit kg=\"1\" m=\"-1\" s=\"-2\" factor=\"100000\"/>"),
              std::string::npos);
    EXPECT_NE(xml.find("canBeInstantiatedOnlyOncePerProcess=\"true\""), std::string::npos);
  }
  // The motor speed is an input of the block alone, an output where a load sets it.
  EXPECT_NE(fmu(heldInputs).file("modelDescription.xml").find("name=\"motor_speed\" valueReference=\"3\" description=\"motor shaft speed\" causality=\"input\""), std::string::npos);
  EXPECT_NE(fmu(heldLoad).file("modelDescription.xml").find("name=\"motor_speed\" valueReference=\"3\" description=\"motor shaft speed\" causality=\"output\""), std::string::npos);
  EXPECT_NE(fmu(heldLoad).file("modelDescription.xml").find("causality=\"input\" variability=\"continuous\"><Real unit=\"N·m\" start=\"0\"/>"), std::string::npos);
}

// Scenarios the FMU cannot take are refused by name, and no file is left behind.
TEST_F(FmuTest, ExportRefusesAVehicleScenarioAndLeavesNoFile) {
  const fs::path fmu = folder_ / "refused.fmu";
  const fs::path log = folder_ / "refused.log";
  const std::string command = std::string(TRAVON_APP) + " fmu " + TRAVON_SCENARIOS_DIR +
                              "/vehicle_ramp.toml -o " + fmu.string() + " 2>" + log.string();
  EXPECT_EQ(WEXITSTATUS(std::system(command.c_str())), 1);
  std::ifstream in(log);
  const std::string message((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(message.find("scenario vehicle_ramp: it has a vehicle on the motor shaft"),
            std::string::npos)
      << message;
  for (const auto& entry : fs::directory_iterator(folder_))
    EXPECT_EQ(entry.path().filename().string().find("refused.fmu"), std::string::npos) << entry.path();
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
// it (the rows in between pass inside a step). Nothing is written to standard output.
class CoSimulation : public FmuTest, public ::testing::WithParamInterface<const HeldScenario*> {};

TEST_P(CoSimulation, EqualsTheRunOfTheScenario) {
  const HeldScenario& scenario = *GetParam();
  Importer& f = fmu(scenario);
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
    fmi2Component c = instantiate(scenario);
    ASSERT_NE(c, nullptr) << logText(scenario);
    EXPECT_EQ(f.fmi2SetupExperiment(c, fmi2True, relTol, 0.0, fmi2True, stopTime), fmi2OK);
    EXPECT_EQ(f.fmi2EnterInitializationMode(c), fmi2OK);
    setInputs(f, c, scenario, 0.0);
    EXPECT_EQ(f.fmi2ExitInitializationMode(c), fmi2OK) << logText(scenario);
    const auto record = [&] {
      for (const std::string& name : scenario.outputs) {
        const fmi2ValueReference ref = vrs.at(name);
        double value = std::numeric_limits<double>::quiet_NaN();
        EXPECT_EQ(f.fmi2GetReal(c, &ref, 1, &value), fmi2OK);
        cosim[name].push_back(value);
      }
    };
    record();
    const std::size_t steps = (rows - 1) / static_cast<std::size_t>(rowsPerStep);
    for (std::size_t k = 0; k < steps; ++k) {
      const double t = static_cast<double>(k) * h;
      setInputs(f, c, scenario, t + h / 2);  // the value held over the step
      ASSERT_EQ(f.fmi2DoStep(c, t, h, fmi2True), fmi2OK) << "at " << t << "\n" << logText(scenario);
      record();
    }
    double last = 0;
    EXPECT_EQ(f.fmi2GetRealStatus(c, fmi2LastSuccessfulTime, &last), fmi2OK);
    EXPECT_NEAR(last, stopTime, 1e-12);
    EXPECT_EQ(f.fmi2Terminate(c), fmi2OK);
    f.fmi2FreeInstance(c);
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    EXPECT_EQ(fs::file_size(stdoutFile), 0u) << "the FMU wrote to standard output";

    for (const std::string& name : scenario.outputs) {
      ASSERT_EQ(cosim[name].size(), steps + 1) << name;
      for (std::size_t k = 0; k <= steps; ++k) {
        const std::size_t r = k * static_cast<std::size_t>(rowsPerStep);
        ASSERT_EQ(cosim[name][k], run.at(name)[r]) << name << " at t = " << run.at("time")[r];
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, CoSimulation, ::testing::Values(&heldInputs, &heldLoad),
                         [](const auto& info) { return std::string(info.param->name); });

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
      {"FMU state asked for",
       [](Importer& f, fmi2Component c, FmuTest&) {
         fmi2FMUstate state = nullptr;
         return f.fmi2GetFMUstate(c, &state);
       },
       "fmi2GetFMUstate is not supported"},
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

}  // namespace
}  // namespace travon::fmu::test
