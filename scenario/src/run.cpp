// One run of a scenario.
#include "travon/scenario_run.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <utility>

#include "travon/entry.h"
#include "travon/hosted_block.h"

namespace travon::scenario {
namespace {

// Routes the modules' warnings to the run for as long as it lasts.
class WarningCapture {
 public:
  WarningCapture(ResultWriter& writer, bool print) {
    previous_ = setWarningSink([&writer, print](const std::string& text) {
      writer.addWarning(text);
      if (print) {
        std::fprintf(stderr, "Warning: %s\n", text.c_str());
      }
    });
  }
  ~WarningCapture() { setWarningSink(std::move(previous_)); }
  WarningCapture(const WarningCapture&) = delete;
  WarningCapture& operator=(const WarningCapture&) = delete;

 private:
  WarningSink previous_;
};

engine::SimulationSettings simulationSettings(const Scenario& s) {
  engine::SimulationSettings settings;
  settings.startTime = 0.0;
  settings.stopTime = s.stopTime;
  settings.outputInterval = s.outputInterval;
  settings.solver = s.solver;
  if (s.kind == ModuleKind::Transmission) {
    for (const auto& state : transmissionStates()) {
      settings.blockStateNames.push_back(state.name);
    }
  }
  return settings;
}

}  // namespace

RunResult runScenario(const Scenario& s, const RunOptions& options) {
  std::filesystem::create_directories(options.outputDir);
  RunResult result;
  result.csvFile = options.outputDir / "signals.csv";
  result.summaryFile = options.outputDir / "summary.json";

  Summary& summary = result.summary;
  summary.scenario = s.name;
  summary.module = s.module;
  summary.stopTime = s.stopTime;
  summary.method = s.solver.method;
  summary.relTol = s.solver.relTol;

  // Nothing of an earlier run in the same folder may pass for this one's.
  for (const char* stale : {"signals.mat", "overview.png", "overview.svg"}) {
    std::filesystem::remove(options.outputDir / stale);
  }
  summary.running = true;
  writeSummary(result.summaryFile, summary);
  summary.running = false;

  ScenarioEnvironment environment(s);
  ResultWriter writer(result.csvFile, s, environment, options.showProgress,
                      options.printWarnings);
  const auto wallStart = std::chrono::steady_clock::now();
  {
    WarningCapture capture(writer, options.printWarnings);
    try {
      std::vector<std::vector<double>> parameters;
      for (double p : s.parameters) {
        parameters.push_back({p});
      }
      HostedBlock block(s.module, parameters);
      summary.stats = engine::simulate(block, environment, writer, simulationSettings(s));
      summary.ok = true;
    } catch (const engine::SimulationError& e) {
      summary.stats = e.stats();
      summary.error = e.what();
    } catch (const std::exception& e) {
      summary.error = e.what();
    }
  }
  summary.wallTime =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  try {
    writer.finish();
  } catch (const std::exception& e) {
    if (summary.ok) {
      summary.ok = false;
      summary.error = e.what();
    }
  }
  summary.warnings = writer.warnings();
  summary.columns = writer.columns();
  summary.finalRow = writer.lastRow();
  writeSummary(result.summaryFile, summary);
  return result;
}

}  // namespace travon::scenario
