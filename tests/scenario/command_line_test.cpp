// The command line of `travon` itself: what it says about commands and options it does not know,
// numbers out of range, a results folder that is a file, its version.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "test_support.h"

namespace travon::scenario {
namespace {

using test_support::ScratchFolder;
using test_support::readText;
using Outcome = test_support::CommandOutcome;

// `travon ARGUMENTS` in `dir`.
Outcome travon(const ScratchFolder& dir, const std::string& arguments) {
  return test_support::runIn(dir, std::string("'") + TRAVON_APP + "' " + arguments);
}

struct Case {
  std::string arguments;
  int status;
  std::string message;  // part of standard error
};

void expectOutcomes(const ScratchFolder& dir, std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    const Outcome r = travon(dir, c.arguments);
    EXPECT_EQ(r.status, c.status) << c.arguments << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.arguments << ": " << r.err;
    // A message of a line or two, never a number of 300 digits.
    EXPECT_LT(r.err.size(), 400u) << c.arguments << ": " << r.err;
  }
}

TEST(CommandLine, NamesACommandOrOptionItDoesNotKnowWithTheClosestKnownOne) {
  ScratchFolder dir;
  expectOutcomes(
      dir,
      {
          // The value of a misspelt option is not taken for the scenario file.
          {"run --stoptime 5", 2, "unknown option '--stoptime' of travon run (did you mean '--stop-time'?)"},
          {"run --stop 5", 2, "unknown option '--stop' of travon run (did you mean '--stop-time'?)"},
          {"run --stop-time=5 --reltol 1e-4", 2, "unknown option '--reltol' of travon run (did you mean '--rel-tol'?)"},
          {"run --xyzzy", 2, "unknown option '--xyzzy' of travon run; the options: -h/--help, -o/--output, --stop-time,"},
          {"run -x", 2, "unknown option '-x' of travon run; the options: -h/--help, -o/--output,"},
          {"sweep merge --outptu m a", 2, "unknown option '--outptu' of travon sweep merge (did you mean '--output'?)"},
          {"rn", 2, "unknown command 'rn' (did you mean 'run'?); the commands: run, sizes, unit, map, fit, plot, report, sweep, efficiency-map"},
          {"swep", 2, "unknown command 'swep' (did you mean 'sweep'?)"},
          {"frobnicate", 2, "unknown command 'frobnicate'; the commands: run, sizes,"},
          // A negative number is a value, not an option.
          {"run --stop-time -1", 1, "override time.stop: [time] stop: must be greater than 0, found -1"},
      });
}

TEST(CommandLine, NumbersOutOfRangeSayWhatTheyMustBe) {
  ScratchFolder dir;
  dir.write("plan.toml", "[axes]\n\"time.stop\" = [0.01]\n");
  expectOutcomes(dir, {
                          {"sweep plan.toml -j 0", 2, "--jobs: must be greater than 0, found 0"},
                          {"sweep plan.toml -j -3", 2, "--jobs: must be greater than 0, found -3"},
                          {"sweep plan.toml -j 1.5", 2, "--jobs: '1.5' is not a whole number"},
                          {"efficiency-map -j 0", 2, "--jobs: must be greater than 0, found 0"},
                          {"efficiency-map --pump-speed 0", 2, "--pump-speed: must be greater than 0, found 0"},
                          {"efficiency-map --pump-speed -1e-300", 2,
                           "--pump-speed: must be greater than 0, found -1e-300"},
                          {"run --rel-tol 2", 1, "override solver.rel_tol: [solver] rel_tol: must be less than 1, found 2"},
                      });
}

TEST(CommandLine, AResultsFolderThatIsAFileIsNamed) {
  ScratchFolder dir;
  dir.write("afile", "not a folder\n");
  dir.write("plan.toml", "[axes]\n\"time.stop\" = [0.01]\n");
  expectOutcomes(dir, {
                          {"run -o afile --stop-time 0.01 -q --no-plot", 1, "the results folder 'afile' is a file"},
                          {"run -o afile/run --stop-time 0.01 -q --no-plot", 1,
                           "the results folder 'afile/run' lies in 'afile', which is a file"},
                          {"sweep plan.toml -o afile -q", 1, "the results folder 'afile' is a file"},
                          {"map Lundor --n 500:1500:500 --dp 50:150:50 -o afile", 1,
                           "the results folder 'afile' is a file"},
                      });
  EXPECT_EQ(readText(dir.path() / "afile"), "not a folder\n");
}

TEST(CommandLine, TellsItsVersionAsSummaryJsonDoes) {
  ScratchFolder dir;
  const Outcome version = travon(dir, "--version");
  EXPECT_EQ(version.status, 0) << version.err;
  EXPECT_EQ(version.out, std::string("travon ") + TRAVON_PROJECT_VERSION + "\n");
  ASSERT_EQ(travon(dir, "run -o out --stop-time 0.01 -q --no-plot --no-report").status, 0);
  const auto summary = nlohmann::json::parse(readText(dir.path() / "out" / "summary.json"));
  EXPECT_EQ(summary["version"], TRAVON_PROJECT_VERSION);
}

}  // namespace
}  // namespace travon::scenario
