// libtravon_octave.so: a scenario run with the stand-in platform, its results kept in memory, and
// the unit facts of `travon unit`.
#include <atomic>
#include <csignal>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "stand_in_library.h"
#include "travon/catalogue.h"
#include "travon/unit_tables.h"
#include "travon/report.h"
#include "travon/results.h"
#include "travon/scenario.h"
#include "travon/scenario_run.h"

struct TravonOctaveRun {
  std::string error;  // empty when the run reached its stop time or was interrupted
  std::string failedModule;  // the scenario's module when the run stopped with an error
  travon::scenario::ColumnRun columns;
  std::vector<std::string> descriptions;
  std::string summaryJson;
};

namespace {

using travon::scenario::Override;
using travon::scenario::Scenario;

Scenario readScenario(const char* file, const char* text, const char* sourceName,
                      const char* baseDir, const std::vector<Override>& overrides) {
  if (file != nullptr) return travon::scenario::loadScenario(file, overrides);
  if (text != nullptr) {
    return travon::scenario::parseScenario(text, sourceName != nullptr ? sourceName : "text",
                                           baseDir != nullptr ? baseDir : "", overrides);
  }
  return travon::scenario::defaultScenario(overrides);
}

TravonOctaveRun* run(const char* file, const char* text, const char* sourceName,
                     const char* baseDir, int overrideCount, const char* const* keys,
                     const char* const* values, int progress, TravonOctaveWatch watch,
                     void* context) {
  auto* result = new TravonOctaveRun;
  try {
    std::vector<Override> overrides;
    for (int i = 0; i < overrideCount; ++i) overrides.push_back({keys[i], values[i]});
    const Scenario s = readScenario(file, text, sourceName, baseDir, overrides);
    travon::scenario::MemoryRunOptions options;
    std::atomic<int> stop{0};
    travon::scenario::RunProgressLine line;
    if (watch != nullptr) {
      options.interruption = &stop;
      options.onProgress = [&](double t, double stopTime) {
        const std::string shown = progress != 0 ? line.next(t, stopTime) : std::string();
        if (watch(context, t, stopTime, shown.empty() ? nullptr : shown.c_str()) != 0) {
          stop = SIGINT;
        }
      };
    }
    result->columns = travon::scenario::runScenarioInMemory(s, options);
    const travon::scenario::Summary& summary = result->columns.summary;
    if (!summary.ok && summary.signal == 0) {
      result->error = summary.error;
      result->failedModule = summary.module;
    }
    for (const auto& c : result->columns.columns) {
      result->descriptions.push_back(travon::report::signalDescription(c.name));
    }
    result->summaryJson = travon::scenario::summaryJson(summary);
  } catch (const std::exception& e) {
    result->error = e.what();
  }
  return result;
}

void release(TravonOctaveRun* r) { delete r; }

const char* error(const TravonOctaveRun* r) { return r->error.empty() ? nullptr : r->error.c_str(); }

int columnCount(const TravonOctaveRun* r) { return static_cast<int>(r->columns.columns.size()); }

const char* columnName(const TravonOctaveRun* r, int c) {
  return r->columns.columns[static_cast<std::size_t>(c)].name.c_str();
}

const char* columnUnit(const TravonOctaveRun* r, int c) {
  return r->columns.columns[static_cast<std::size_t>(c)].unit.c_str();
}

const char* columnDescription(const TravonOctaveRun* r, int c) {
  return r->descriptions[static_cast<std::size_t>(c)].c_str();
}

std::size_t rowCount(const TravonOctaveRun* r) {
  return r->columns.values.empty() ? 0 : r->columns.values.front().size();
}

const double* columnValues(const TravonOctaveRun* r, int c) {
  return r->columns.values[static_cast<std::size_t>(c)].data();
}

int warningCount(const TravonOctaveRun* r) {
  return static_cast<int>(r->columns.summary.warnings.size());
}

const char* warning(const TravonOctaveRun* r, int i) {
  return r->columns.summary.warnings[static_cast<std::size_t>(i)].c_str();
}

const char* summaryJson(const TravonOctaveRun* r) { return r->summaryJson.c_str(); }

// The unit facts come from the catalogue.
const char* unitOutputName(int index) {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> list;
    for (const auto& q : travon::catalogue::outputsOf(travon::catalogue::ModuleKind::Unit))
      list.emplace_back(q.name);
    return list;
  }();
  return index >= 0 && static_cast<std::size_t>(index) < names.size()
             ? names[static_cast<std::size_t>(index)].c_str()
             : nullptr;
}

double transmissionConfiguration(const char* module) {
  return travon::catalogue::transmissionConfiguration(module);
}

double ownModeSign(double configuration) { return travon::catalogue::ownModeSign(configuration); }

const double* unitTableCells(const char* file, const char* module, std::size_t* count,
                             const char** error) {
  static std::vector<double> cells;
  static std::string reason;
  try {
    travon::catalogue::UnitTable table = travon::catalogue::readUnitTable(file);
    if (table.unit != module) {
      throw std::runtime_error(std::string(file) + ": a table of " + table.unit + ", not of " + module);
    }
    cells = std::move(table.cells);
    *count = cells.size();
    return cells.data();
  } catch (const std::exception& e) {
    reason = e.what();
    *error = reason.c_str();
    return nullptr;
  }
}

const char* failedModule(const TravonOctaveRun* r) {
  return r->failedModule.empty() ? nullptr : r->failedModule.c_str();
}

constexpr TravonOctaveLibrary api = {
    run,          release,      error,   columnCount, columnName,     columnUnit,
    columnDescription, rowCount, columnValues, warningCount, warning, summaryJson,
    unitOutputName, transmissionConfiguration, ownModeSign, failedModule, unitTableCells};

}  // namespace

extern "C" __attribute__((visibility("default"))) const TravonOctaveLibrary* travonOctaveLibrary() {
  return &api;
}
