// 'travon run' as a process: what it writes where, its overrides, and its exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "test_files.h"

namespace travon::scenario {
namespace {

using testing::ScratchFolder;

struct Outcome {
  int status;
  std::string out, err;
};

std::string readText(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

Outcome travon(const ScratchFolder& dir, const std::string& arguments) {
  const auto out = dir.path() / "stdout";
  const auto err = dir.path() / "stderr";
  const std::string command = "cd '" + dir.path().string() + "' && '" + TRAVON_APP + "' run " +
                              arguments + " >'" + out.string() + "' 2>'" + err.string() + "'";
  const int raw = std::system(command.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readText(out), readText(err)};
}

const char* pumpScenario = "[model]\nmodule = \"Lundor\"\n[time]\nstop = 5\n";

TEST(RunCommand, WritesTheResultFilesWithTheOverridesApplied) {
  ScratchFolder dir;
  dir.write("pump.toml", pumpScenario);
  const Outcome r = travon(dir, "pump.toml -o out --stop-time 0.1 --method esdirk --rel-tol 1e-4 "
                            "--quiet --no-plot --mat-version 5");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  for (const char* file : {"signals.csv", "summary.json", "signals.mat"}) {
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "out" / file)) << file;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "out" / "overview.png"));
  const auto summary = nlohmann::json::parse(readText(dir.path() / "out" / "summary.json"));
  EXPECT_EQ(summary["status"], "ok");
  EXPECT_DOUBLE_EQ(summary["stop_time"].get<double>(), 0.1);
  EXPECT_EQ(summary["method"], "esdirk");
  EXPECT_DOUBLE_EQ(summary["rel_tol"].get<double>(), 1e-4);
  EXPECT_EQ(summary["abs_tol"], "auto");
}

TEST(RunCommand, WritesIntoResultsNamedAfterTheScenarioByDefault) {
  ScratchFolder dir;
  dir.write("pump.toml", pumpScenario);
  const Outcome r = travon(dir, "pump.toml --stop-time 0.02 --no-plot");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "results" / "pump" / "summary.json"));
  EXPECT_NE(r.out.find("results/pump"), std::string::npos) << r.out;
}

TEST(RunCommand, BadInputAndFailedRunsExitNonZeroWithAMessage) {
  ScratchFolder dir;
  dir.write("pump.toml", pumpScenario);
  dir.write("bad.toml", "[time]\nstop = -2\n");
  dir.write("fails.toml",
            "[model]\nmodule = \"Kesmar\"\n[time]\nstop = 1\n"
            "[inputs]\nbt = { table = [[0, 10], [0.5, -10]] }\n");
  struct Case {
    std::string arguments;
    std::string message;
  };
  const Case cases[] = {
      {"bad.toml -o bad", "bad.toml:2: [time] stop: must be greater than 0"},
      {"pump.toml -o m --method euler", "unknown solver method \"euler\""},
      {"pump.toml -o r --rel-tol 2", "--rel-tol must lie between 0 and 1"},
      {"pump.toml -o s --stop-time 0", "--stop-time must be greater than 0"},
      {"missing.toml", "missing.toml"},
      {"fails.toml -o fails --no-plot -q", "fails failed at t = "},
  };
  for (const auto& c : cases) {
    const Outcome r = travon(dir, c.arguments);
    EXPECT_NE(r.status, 0) << c.arguments;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.arguments << ": " << r.err;
  }
  const auto summary = nlohmann::json::parse(readText(dir.path() / "fails" / "summary.json"));
  EXPECT_EQ(summary["status"], "error");
}

TEST(RunCommand, RunsThatCouldNeverEndOrGoNonFiniteStopNamingTheSetting) {
  ScratchFolder dir;
  struct Case {
    const char* scenario;
    const char* message;
  };
  const Case cases[] = {
      {"[solver]\nmax_step = 1e-300\n",
       "the largest step (max_step) of 1e-300 s is shorter than double precision resolves"},
      {"[time]\noutput_interval = 1e-300\n", "the output interval (output_interval) of 1e-300 s"},
      {"[model]\nmodule = \"Lundor\"\nparameters = [1e-300, 0]\n",
       "the block's sample time of 1e-300 s"},
      {"[solver]\nmax_step = 1e-10\n[time]\nstop = 1\n", "Raise the largest step (max_step = 1e-10 s)."},
      {"[inputs]\nmotor_speed = 100\nmotor_displacement = 1e300\n",
       "Output 1 (motor_torque) is not finite (nan) at t = "},
  };
  for (const Case& c : cases) {
    dir.write("case.toml", c.scenario);
    const Outcome r = travon(dir, "case.toml -o out --no-plot -q");
    EXPECT_EQ(r.status, 1) << c.scenario;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.scenario << r.err;
    const auto summary = nlohmann::json::parse(readText(dir.path() / "out" / "summary.json"));
    EXPECT_EQ(summary["status"], "error") << c.scenario;
  }
}

}  // namespace
}  // namespace travon::scenario
