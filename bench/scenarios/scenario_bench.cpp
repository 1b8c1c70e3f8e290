// Integration methods on the shipped scenarios: cost (wall time, real-time factor, steps,
// right-hand sides, zero crossings, resets) and accuracy of the line pressures against a reference
// run at rel_tol 1e-9. Prints a Markdown table (bench/README.md).
//
//   scenario_bench [--scenarios DIR] [--repeat N] [--reference METHOD] [--only NAME]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "travon/engine.h"
#include "travon/entry.h"
#include "travon/hosted_block.h"
#include "travon/scenario.h"
#include "travon/scenario_environment.h"

namespace {

using namespace travon;
using namespace travon::scenario;

constexpr double barPerPa = 1e-5;

// Keeps the two line pressures (bar) of every output instant.
class PressureRecorder : public engine::Observer {
 public:
  void sample(double /*t*/, HostedBlock& block, const double* /*env*/) override {
    lineA.push_back(block.contStates()[0] * barPerPa);
    lineB.push_back(block.contStates()[1] * barPerPa);
  }
  std::vector<double> lineA;
  std::vector<double> lineB;
};

struct Measurement {
  bool ok = false;
  std::string error;
  double wallTime = 0.0;
  engine::RunStats stats;
  PressureRecorder pressures;
};

Measurement measure(const Scenario& s, engine::Method method, double relTol) {
  Measurement m;
  Scenario run = s;
  run.solver.method = method;
  run.solver.relTol = relTol;
  std::vector<std::vector<double>> parameters;
  for (double p : run.parameters) {
    parameters.push_back({p});
  }
  engine::SimulationSettings settings;
  settings.stopTime = run.stopTime;
  settings.outputInterval = run.outputInterval;
  settings.solver = run.solver;
  ScenarioEnvironment environment(run);
  const auto start = std::chrono::steady_clock::now();
  try {
    HostedBlock block(run.module, parameters);
    m.stats = engine::simulate(block, environment, m.pressures, settings);
    m.ok = true;
  } catch (const engine::SimulationError& e) {
    m.stats = e.stats();
    m.error = e.what();
  } catch (const std::exception& e) {
    m.error = e.what();
  }
  m.wallTime = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return m;
}

struct Deviation {
  double rms = 0.0;  // bar, over both lines
  double max = 0.0;  // bar
  double relativeRms = 0.0;  // rms / rms of the reference pressures
};

Deviation deviation(const PressureRecorder& run, const PressureRecorder& reference) {
  Deviation d;
  const std::size_t n = std::min(run.lineA.size(), reference.lineA.size());
  double sumSq = 0.0;
  double refSq = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    for (const auto& [p, r] : {std::pair{run.lineA[i], reference.lineA[i]},
                               std::pair{run.lineB[i], reference.lineB[i]}}) {
      sumSq += (p - r) * (p - r);
      refSq += r * r;
      d.max = std::max(d.max, std::fabs(p - r));
    }
  }
  d.rms = std::sqrt(sumSq / static_cast<double>(2 * n));
  d.relativeRms = refSq > 0.0 ? std::sqrt(sumSq / refSq) : 0.0;
  return d;
}

void printRow(const char* scenario, engine::Method method, double relTol, const Measurement& m,
              const Measurement& reference) {
  const std::string name(engine::methodName(method));
  if (!m.ok && m.stats.endTime == 0.0) {
    std::printf("| %s | %s | %.0e | refused: %s | | | | | | | |\n", scenario, name.c_str(), relTol,
                m.error.c_str());
    return;
  }
  const Deviation d = deviation(m.pressures, reference.pressures);
  std::printf("| %s | %s | %.0e | %.3f | %.0f | %ld | %ld | %ld | %ld | %.3g | %.3g | %.3f %%%s |\n",
              scenario, name.c_str(), relTol, m.wallTime, m.stats.endTime / m.wallTime,
              m.stats.steps, m.stats.rhsEvals, m.stats.zeroCrossings, m.stats.resets, d.rms, d.max,
              100.0 * d.relativeRms, m.ok ? "" : (" (failed at " + std::to_string(m.stats.endTime) + " s)").c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path dir = TRAVON_SCENARIOS_DIR;
  int repeat = 3;
  engine::Method referenceMethod = engine::Method::Esdirk;
  std::string only;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--scenarios") == 0) {
      dir = argv[i + 1];
    } else if (std::strcmp(argv[i], "--repeat") == 0) {
      repeat = std::max(1, std::atoi(argv[i + 1]));
    } else if (std::strcmp(argv[i], "--reference") == 0) {
      referenceMethod = engine::parseMethod(argv[i + 1]);
    } else if (std::strcmp(argv[i], "--only") == 0) {
      only = argv[i + 1];
    }
  }
  setWarningSink([](const std::string&) {});

  const std::vector<std::pair<const char*, Scenario>> scenarios = {
      {"default", defaultScenario()}, {"test_bench", loadScenario(dir / "test_bench.toml")}};
  std::printf("| scenario | method | rel_tol | wall (s) | x real time | steps | rhs evals | "
              "zero crossings | resets | RMS error (bar) | max error (bar) | RMS error / RMS |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  for (const auto& [name, s] : scenarios) {
    if (!only.empty() && only != name) {
      continue;
    }
    const Measurement reference = measure(s, referenceMethod, 1e-9);
    if (!reference.ok) {
      std::fprintf(stderr, "%s: reference run failed: %s\n", name, reference.error.c_str());
      return 1;
    }
    printRow(name, referenceMethod, 1e-9, reference, reference);
    for (engine::Method method : engine::allMethods) {
      for (double relTol : {1e-3, 1e-5}) {
        Measurement best = measure(s, method, relTol);
        for (int k = 1; k < repeat && best.ok; ++k) {
          Measurement again = measure(s, method, relTol);
          if (again.wallTime < best.wallTime) {
            best = std::move(again);
          }
        }
        printRow(name, method, relTol, best, reference);
      }
    }
  }
  return 0;
}
