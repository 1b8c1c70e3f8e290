// The process of one case: its scenario run, its metrics and its record.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "case_record.h"
#include "table.h"
#include "travon/user_files.h"
#include "travon/report.h"
#include "travon/scenario_run.h"
#include "travon/sweep.h"
#include "travon/sweep_metrics.h"
#include "worker_pool.h"

namespace travon::studies {
namespace {

namespace fs = std::filesystem;

// signals.csv as the run wrote it: names from the header, one column each.
struct Columns {
  std::vector<scenario::Channel> channels;
  std::vector<std::vector<double>> values;
};

Columns readSignals(const fs::path& file) {
  report::ResultsColumns table = report::readResultsTable(file.string());
  Columns c;
  for (std::size_t k = 0; k < table.names.size(); ++k) c.channels.push_back({table.names[k], table.units[k]});
  c.values = std::move(table.values);
  return c;
}

}  // namespace

int runCaseProcess(const fs::path& dir) {
  const CaseInput input = readCaseInput(dir / "case.json");
  CaseRecord record;
  record.id = input.id;
  record.hash = input.hash;
  record.endTime = std::nan("");
  const double start = monotonicSeconds();
  try {
    const scenario::Scenario s =
        scenario::parseScenario(input.baseText, input.baseSource, input.baseDir, input.overrides);
    // The files the case read must hold what the sweep hashed: a result of other contents must not
    // be kept under the hash of these.
    std::vector<std::string> inputs;
    std::string names;
    for (const auto& file : s.inputFiles) {
      inputs.push_back(fileHash(file));
      names += (names.empty() ? "" : ", ") + file.string();
    }
    if (caseHash(input.baseText, input.baseDir, input.metrics, input.overrides, inputs) != input.hash) {
      throw std::runtime_error("a file the case reads (" + names +
                               ") changed after the sweep began; run the sweep again");
    }
    scenario::Summary summary;
    std::vector<scenario::Channel> columns;
    std::vector<std::vector<double>> values;
    if (input.keep == Keep::Summary) {
      // The metrics need only the rows of their window at the end: a long case keeps no more.
      scenario::MemoryRunOptions memory;
      memory.keepLastSeconds = input.metrics.window;
      scenario::ColumnRun run = scenario::runScenarioInMemory(s, memory);
      summary = std::move(run.summary);
      columns = std::move(run.columns);
      values = std::move(run.values);
      scenario::writeSummary(dir / "summary.json", summary);
    } else {
      scenario::RunOptions options;
      options.outputDir = dir;
      options.printWarnings = false;
      const scenario::RunResult run = scenario::runScenario(s, options);
      summary = run.summary;
      if (summary.ok) {
        Columns read = readSignals(run.csvFile);
        columns = std::move(read.channels);
        values = std::move(read.values);
      }
      if (summary.ok && input.keep == Keep::Failed) {
        fs::remove(run.csvFile);
      } else {
        // The rest of a full results folder, as travon run writes it; a file that cannot be
        // made is reported in the case's log and changes nothing of its record.
        try {
          report::writeMatFile(run.csvFile.string(), (dir / "signals.mat").string());
          if (s.kind == scenario::ModuleKind::Transmission) {
            report::plotOverview(run.csvFile.string(), (dir / "overview.png").string());
          }
        } catch (const std::exception& e) {
          std::fprintf(stderr, "results of case %zu: %s\n", record.id, e.what());
        }
      }
    }
    record.status = summary.ok ? CaseStatus::Ok : CaseStatus::Error;
    record.error = summary.error;
    record.endTime = summary.stats.endTime;
    record.steps = summary.stats.steps;
    if (summary.ok) record.metrics = computeMetrics(input.metrics, columns, values);
  } catch (const std::exception& e) {
    record.status = CaseStatus::Error;
    record.error = e.what();
  }
  record.wallTime = monotonicSeconds() - start;
  writeRecord(dir / "result.json", record);
  return 0;
}

}  // namespace travon::studies
