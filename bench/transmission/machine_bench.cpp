// The in-memory time of a scenario run with the transmission block given its machine or not: no
// parameter (the built-in machine), the built-in machine as the parameter, and the built-in
// machine with its three tables written out. The variants take turns, run after run, so that a
// machine others load too slows them alike; prints each variant's mean and best wall time and
// their ratios to the first.
//
//   machine_bench [--repeat N] [--scenario FILE] [--variants none,built-in,tables]
//
// With TRAVON_MODULE_PATH naming the module folder of an older build, `--variants none` times that
// build's block (bench/README.md).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "machine_parameters.h"
#include "travon/engine.h"
#include "travon/hosted_block.h"
#include "travon/results.h"
#include "travon/scenario.h"
#include "travon/scenario_environment.h"

#include "shipped_unit_tables.h"

namespace {

using namespace travon;

class Discard : public engine::Observer {
 public:
  void sample(double, HostedBlock&, const double*) override {}
};

std::vector<std::vector<double>> parametersOf(const std::string& variant) {
  if (variant == "none") return {};
  double scalars[machine::scalarCount];
  machine::builtInScalars(scalars);
  std::vector<double> v(scalars, scalars + machine::scalarCount);
  if (variant == "tables") {
    v[machine::pumpTableCells] = machine::pumpTableSize;
    v[machine::motorTableCells] = machine::motorTableSize;
    v[machine::chargePumpTableCells] = machine::chargePumpTableSize;
    for (const auto& t : {test_support::shippedLundorTable(), test_support::shippedKesmarTable(),
                          test_support::shippedPirselTable()}) {
      v.insert(v.end(), t.begin(), t.end());
    }
  } else if (variant != "built-in") {
    throw std::invalid_argument("unknown variant " + variant + " (none, built-in, tables)");
  }
  return {v};
}

// Wall time (s) of one run of `s` in memory: loading the block, the run, its end.
double timeRun(const scenario::Scenario& s, const std::vector<std::vector<double>>& parameters) {
  engine::SimulationSettings settings;
  settings.stopTime = s.stopTime;
  settings.outputInterval = s.outputInterval;
  settings.solver = s.solver;
  for (const auto& state : scenario::transmissionStates()) settings.blockStateNames.push_back(state.name);
  scenario::ScenarioEnvironment environment(s);
  Discard discard;
  const auto start = std::chrono::steady_clock::now();
  HostedBlock block(s.module, parameters);
  engine::simulate(block, environment, discard, settings);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  int repeat = 15;
  std::filesystem::path file = std::filesystem::path(TRAVON_SCENARIOS_DIR) / "default.toml";
  std::vector<std::string> variants = {"none", "built-in", "tables"};
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--repeat") == 0) {
      repeat = std::max(1, std::atoi(argv[i + 1]));
    } else if (std::strcmp(argv[i], "--scenario") == 0) {
      file = argv[i + 1];
    } else if (std::strcmp(argv[i], "--variants") == 0) {
      variants.clear();
      std::stringstream list(argv[i + 1]);
      for (std::string v; std::getline(list, v, ',');) variants.push_back(v);
    } else {
      std::fprintf(stderr, "usage: machine_bench [--repeat N] [--scenario FILE] [--variants ...]\n");
      return 2;
    }
  }
  try {
    const scenario::Scenario s = scenario::loadScenario(file);
    std::vector<std::vector<std::vector<double>>> parameters;
    for (const std::string& v : variants) parameters.push_back(parametersOf(v));
    std::vector<std::vector<double>> times(variants.size());
    for (std::size_t v = 0; v < variants.size(); ++v) timeRun(s, parameters[v]);  // warm up
    for (int r = 0; r < repeat; ++r) {
      for (std::size_t v = 0; v < variants.size(); ++v) times[v].push_back(timeRun(s, parameters[v]));
    }
    std::printf("| variant (%s, %d runs each) | mean (ms) | best (ms) | mean / first | best / first |\n",
                s.name.c_str(), repeat);
    std::printf("|---|---|---|---|---|\n");
    double firstMean = 0.0, firstBest = 0.0;
    for (std::size_t v = 0; v < variants.size(); ++v) {
      double sum = 0.0;
      for (double t : times[v]) sum += t;
      const double mean = 1e3 * sum / static_cast<double>(times[v].size());
      const double best = 1e3 * *std::min_element(times[v].begin(), times[v].end());
      if (v == 0) {
        firstMean = mean;
        firstBest = best;
      }
      std::printf("| %s | %.2f | %.2f | %.3f | %.3f |\n", variants[v].c_str(), mean, best,
                  mean / firstMean, best / firstBest);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "machine_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
