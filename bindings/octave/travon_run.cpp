// travon_run for Octave: r = travon_run(scenario, name, value, ...). Converts the arguments to a
// scenario and its overrides, has libtravon_octave.so (beside this file) run it, and returns
// the columns as a struct like signals.mat's (time, one field per signal, units, description) with
// the summary. Help: travon_run.m.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include <quit.h>

#include "octave_values.h"
#include "stand_in_library.h"
#include "travon/module_warning.h"

namespace {

constexpr const char* kFunction = "travon_run";

using travon::octave::fail;

// Frees the run's results when the call ends, also by an error.
struct RunResults {
  const TravonOctaveLibrary& api;
  TravonOctaveRun* run;
  ~RunResults() { api.release(run); }
};

struct ScenarioSource {
  std::string file;  // a scenario file, or
  std::string text;  // TOML text, or neither: the built-in scenario
  std::string sourceName = "text";  // of the text, in messages and as the scenario's name
  std::vector<std::string> keys, values;
  bool progress = true;  // the option "progress"
};

// A struct with the scenario's sections: each field of each section becomes an override of an
// empty scenario, checked like a key of a file.
void addSections(const mxArray* scenario, ScenarioSource& source) {
  if (mxGetNumberOfElements(scenario) != 1) fail(kFunction, "a scenario struct must be 1 x 1");
  for (int s = 0; s < mxGetNumberOfFields(scenario); ++s) {
    const std::string section = mxGetFieldNameByNumber(scenario, s);
    const mxArray* keys = mxGetFieldByNumber(scenario, 0, s);
    if (keys == nullptr || !mxIsStruct(keys) || mxGetNumberOfElements(keys) != 1) {
      fail(kFunction, "scenario." + section + " must be a struct of the section's keys");
    }
    for (int k = 0; k < mxGetNumberOfFields(keys); ++k) {
      const std::string key = section + "." + mxGetFieldNameByNumber(keys, k);
      const mxArray* value = mxGetFieldByNumber(keys, 0, k);
      if (value == nullptr) fail(kFunction, "scenario." + key + " has no value");
      source.keys.push_back(key);
      source.values.push_back(travon::octave::tomlValue(kFunction, value, "scenario." + key));
    }
  }
}

ScenarioSource scenarioSource(int nrhs, const mxArray* prhs[]) {
  ScenarioSource source;
  if (nrhs >= 1 && mxIsStruct(prhs[0])) {
    addSections(prhs[0], source);
    source.text.assign(1, ' ');  // an empty scenario under the overrides
    source.sourceName = "struct";
  } else if (nrhs >= 1) {
    // A string that names a file is that file; else it is TOML text when it looks like some (a
    // key = value, a line break or a [section]), as for the Python package.
    const std::string given = travon::octave::text(kFunction, prhs[0], "the scenario");
    std::error_code error;
    const std::size_t start = given.find_first_not_of(" \t\r\n");
    if (!given.empty() && std::filesystem::is_regular_file(given, error)) {
      source.file = given;
    } else if (given.find('\n') != std::string::npos || given.find('=') != std::string::npos ||
               (start != std::string::npos && given[start] == '[')) {
      source.text = given;
    } else if (!given.empty()) {
      fail(kFunction, "no scenario file '" + given + "' (give a file, TOML text or a struct)");
    }
  }
  if (nrhs > 1 && (nrhs - 1) % 2 != 0) fail(kFunction, "overrides come as name, value pairs");
  for (int i = 1; i + 1 < nrhs; i += 2) {
    const std::string key = travon::octave::text(kFunction, prhs[i], "an override name");
    if (key == "progress") {
      const std::vector<double> on = travon::octave::reals(kFunction, prhs[i + 1], "progress");
      if (on.size() != 1) fail(kFunction, "progress must be true or false");
      source.progress = on[0] != 0.0;
      continue;
    }
    source.keys.push_back(key);
    source.values.push_back(travon::octave::tomlValue(kFunction, prhs[i + 1], "override " + key));
  }
  return source;
}

// summary.json's text as Octave data, every number read back to the same double: an object as a
// struct, an array of numbers as a column, any other array as a cell column, null as [].
mxArray* fromJson(const nlohmann::ordered_json& j) {
  if (j.is_object()) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : j.items()) keys.push_back(key);
    mxArray* s = travon::octave::structOf(keys);
    int f = 0;
    for (const auto& [key, value] : j.items()) mxSetFieldByNumber(s, 0, f++, fromJson(value));
    return s;
  }
  if (j.is_array()) {
    bool numbers = !j.empty();
    for (const auto& item : j) numbers = numbers && item.is_number();
    if (numbers) {
      std::vector<double> values;
      for (const auto& item : j) values.push_back(item.get<double>());
      return travon::octave::column(values.data(), values.size());
    }
    mxArray* cell = mxCreateCellMatrix(j.size(), 1);
    for (std::size_t k = 0; k < j.size(); ++k) mxSetCell(cell, k, fromJson(j[k]));
    return cell;
  }
  if (j.is_string()) return mxCreateString(j.get<std::string>().c_str());
  if (j.is_boolean()) return mxCreateLogicalScalar(j.get<bool>());
  if (j.is_number()) return mxCreateDoubleScalar(j.get<double>());
  return mxCreateDoubleMatrix(0, 0, mxREAL);
}

// Octave's side of the run, asked after each output row: Ctrl-C as Octave's own long-running
// functions take it (octave_quit raises Octave's interrupt, which is caught here and taken as
// this run's: the run ends at its next step and returns what it simulated), and the progress line
// of `travon run` on Octave's output.
struct Watch {
  bool interrupted = false;
  bool shown = false;  // a progress line stands on the output
};

extern "C" int watchRun(void* context, double /*t*/, double /*stopTime*/, const char* progressLine) {
  auto& watch = *static_cast<Watch*>(context);
  try {
    octave_quit();
  } catch (const octave::interrupt_exception&) {
    octave_interrupt_state = 0;  // handled: Octave goes on after the call
    watch.interrupted = true;
  }
  if (progressLine != nullptr) {
    mexPrintf("\r%s", progressLine);
    mexEvalString("fflush(stdout);");
    watch.shown = true;
  }
  return watch.interrupted ? 1 : 0;
}

}  // namespace

__attribute__((visibility("default"))) void mexFunction(int nlhs, mxArray* plhs[], int nrhs,
                                                        const mxArray* prhs[]) {
  if (nlhs > 1) fail(kFunction, "one output: the results struct");
  const ScenarioSource source = scenarioSource(nrhs, prhs);
  std::vector<const char*> keys, values;
  for (std::size_t i = 0; i < source.keys.size(); ++i) {
    keys.push_back(source.keys[i].c_str());
    values.push_back(source.values[i].c_str());
  }
  const TravonOctaveLibrary& api = openStandInLibrary(kFunction);
  const std::string baseDir = std::filesystem::current_path().string();
  Watch watch;
  RunResults results{api, api.run(source.file.empty() ? nullptr : source.file.c_str(),
                                  source.text.empty() ? nullptr : source.text.c_str(),
                                  source.sourceName.c_str(),
                                  baseDir.c_str(), static_cast<int>(keys.size()), keys.data(),
                                  values.data(), source.progress ? 1 : 0, watchRun, &watch)};
  TravonOctaveRun* run = results.run;
  if (watch.shown) mexPrintf("\n");
  for (int w = 0; w < api.warningCount(run); ++w) {
    const char* text = api.warning(run, w);
    mexWarnMsgIdAndTxt(travon::bindings::octaveWarningId(text).c_str(), "%s", text);
  }
  if (const char* error = api.error(run)) {
    // A run that stopped is the model's error; a scenario that cannot be read is this call's.
    const char* module = api.failedModule(run);
    if (module != nullptr) travon::octave::failWithId(std::string("travon:module:") + module, error);
    fail(kFunction, error);
  }

  const int columns = api.columnCount(run);
  std::vector<std::string> fields;
  for (int c = 0; c < columns; ++c) fields.emplace_back(api.columnName(run, c));
  std::vector<std::string> all = fields;
  all.insert(all.end(), {"units", "description", "summary"});
  mxArray* r = travon::octave::structOf(all);
  mxArray* units = travon::octave::structOf(fields);
  mxArray* descriptions = travon::octave::structOf(fields);
  for (int c = 0; c < columns; ++c) {
    mxSetFieldByNumber(r, 0, c, travon::octave::column(api.columnValues(run, c), api.rowCount(run)));
    mxSetFieldByNumber(units, 0, c, mxCreateString(api.columnUnit(run, c)));
    mxSetFieldByNumber(descriptions, 0, c, mxCreateString(api.columnDescription(run, c)));
  }
  mxSetField(r, 0, "units", units);
  mxSetField(r, 0, "description", descriptions);
  const auto summary = nlohmann::ordered_json::parse(api.summaryJson(run));
  mxSetField(r, 0, "summary", fromJson(summary));
  if (watch.interrupted) {
    mexWarnMsgIdAndTxt("travon:interrupted", "%s; the results up to it are returned",
                       summary["error"].get<std::string>().c_str());
  }
  plhs[0] = r;
}
