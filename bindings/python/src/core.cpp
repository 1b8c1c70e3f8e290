// travon._core: the Python extension. It converts arguments and results and calls the libraries
// (the unit evaluator, the scenario parser and run of scenario/, the unit facts of the catalogue,
// the efficiencies of studies/, the run report of report/, the sizes query of platform/); the package's pure-Python part (travon/__init__.py) builds the
// public functions on it.
//
// One host call at a time: the modules keep module-wide state (the units' coefficient caches and
// their once-per-run warnings) and the host keeps one stack of memory scopes and one warning sink,
// so two simulations in one process must not overlap. Every call below releases the GIL and then
// waits for the host lock; other Python threads run meanwhile.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <toml++/toml.h>
#include <tuple>
#include <utility>
#include <vector>

#include "travon/catalogue.h"
#include "travon/engine.h"
#include "travon/entry.h"
#include "travon/hosted_block.h"
#include "travon/loader.h"
#include "travon/module_warning.h"
#include "travon/output.h"
#include "travon/report.h"
#include "travon/results.h"
#include "travon/scenario.h"
#include "travon/scenario_run.h"
#include "travon/sizes_query.h"
#include "travon/unit_map.h"
#include "travon/unit_points.h"
#include "travon/version.h"

namespace py = pybind11;
namespace fs = std::filesystem;
namespace ts = travon::scenario;

namespace {

std::mutex& hostLock() {
  static std::mutex lock;
  return lock;
}

// Holds the host for one call: the module path set, the modules' warnings collected, the previous
// sink restored at the end. Construct it with the GIL released.
class HostCall {
 public:
  explicit HostCall(std::vector<std::string> modulePath)
      : guard_(hostLock()),
        collect_([this](const std::string& text) { warnings_.push_back(text); }) {
    travon::setModulePath(std::move(modulePath));
  }
  HostCall(const HostCall&) = delete;
  HostCall& operator=(const HostCall&) = delete;
  std::vector<std::string>& warnings() { return warnings_; }

 private:
  std::lock_guard<std::mutex> guard_;
  std::vector<std::string> warnings_;
  travon::WarningSinkScope collect_;
};

using Inputs = py::array_t<double, py::array::c_style | py::array::forcecast>;

// A results folder or file that cannot be written (an OSError in Python).
class OutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An error the module reported: the flat index of the point (-1 outside the points), the module,
// the method and the module's own text.
using PointError = std::tuple<py::ssize_t, std::string, std::string, std::string>;

// Evaluates the unit at the columns of `inputs` (unitInputCount rows of n points). Returns the
// outputs (unitOutputCount rows of n), the warnings, and the error that stopped the evaluation
// (None when every point was evaluated).
py::tuple unitPoints(const std::string& module, double configuration, const Inputs& inputs,
                     std::vector<std::string> modulePath) {
  if (inputs.ndim() != 2 || inputs.shape(0) != travon::catalogue::unitInputCount)
    throw py::value_error("unit_points: the inputs must be an array of 5 rows");
  const py::ssize_t n = inputs.shape(1);
  py::array_t<double> outputs({static_cast<py::ssize_t>(travon::catalogue::unitOutputCount), n});
  const double* u = inputs.data();
  double* y = outputs.mutable_data();
  std::optional<PointError> error;
  std::vector<std::string> warnings;
  {
    py::gil_scoped_release released;
    HostCall host(std::move(modulePath));
    py::ssize_t i = -1;  // the point being evaluated; -1 while the block is set up or ended
    try {
      travon::scenario::UnitEvaluator unit(module, configuration);
      double point[travon::catalogue::unitInputCount];
      double values[travon::catalogue::unitOutputCount];
      for (i = 0; i < n; ++i) {
        for (int k = 0; k < travon::catalogue::unitInputCount; ++k) point[k] = u[k * n + i];
        unit.evaluate(point, values);
        for (int k = 0; k < travon::catalogue::unitOutputCount; ++k) y[k * n + i] = values[k];
      }
      i = -1;
      unit.terminate();
    } catch (const travon::BlockError& e) {
      error = PointError{i, e.module(), e.method(), e.text()};
    }
    warnings = std::move(host.warnings());
  }
  py::object errorObject = py::none();
  if (error) errorObject = py::cast(*error);
  return py::make_tuple(outputs, warnings, errorObject);
}

// The named entries of the module's sizes vector for the parameters, in the vector's order.
std::vector<std::pair<std::string, double>> sizes(const std::string& module,
                                                  const std::vector<double>& parameters,
                                                  std::vector<std::string> modulePath) {
  std::vector<double> values;
  {
    py::gil_scoped_release released;
    HostCall host(std::move(modulePath));
    values = travon::querySizes(module, parameters);
  }
  std::vector<std::pair<std::string, double>> named;
  for (int i = 0; i < static_cast<int>(values.size()); ++i) {
    if (const char* name = travon::sizeName(i)) named.emplace_back(name, values[static_cast<std::size_t>(i)]);
  }
  return named;
}

// eta_v, eta_hm and eta_total (three rows of n) from the outputs of a unit (unitOutputCount rows of
// n points) in the configuration.
py::array_t<double> efficiency(const Inputs& outputs, int configuration) {
  if (outputs.ndim() != 2 || outputs.shape(0) != travon::catalogue::unitOutputCount)
    throw py::value_error("efficiency: the outputs must be an array of 10 rows");
  const py::ssize_t n = outputs.shape(1);
  py::array_t<double> eta({py::ssize_t{3}, n});
  const double* y = outputs.data();
  double* e = eta.mutable_data();
  double point[travon::catalogue::unitOutputCount];
  for (py::ssize_t i = 0; i < n; ++i) {
    for (int k = 0; k < travon::catalogue::unitOutputCount; ++k) point[k] = y[k * n + i];
    const travon::studies::UnitEfficiency value = travon::studies::unitEfficiency(point, configuration);
    e[i] = value.volumetric;
    e[n + i] = value.hydromechanical;
    e[2 * n + i] = value.total;
  }
  return eta;
}

// Python values as TOML, so that a dict scenario and the overrides go through the scenario parser
// like the keys of a file: booleans, integers, floats, strings, lists, tuples and mappings, NumPy
// arrays and scalars (by their tolist()) and pandas DataFrames (a table of their rows, by
// to_numpy()). `where` names the key in messages. Tables nested deeper than a section are written
// inline.
std::string typeName(py::handle v) { return py::str(py::type::of(v).attr("__name__")); }

// The UTF-8 text of a str; a str that holds a lone surrogate is no text.
std::string utf8(py::handle s, const std::string& where) {
  Py_ssize_t size = 0;
  const char* text = PyUnicode_AsUTF8AndSize(s.ptr(), &size);
  if (text == nullptr) {
    PyErr_Clear();
    throw py::value_error(where + ": the text holds a lone surrogate, which is no character");
  }
  return std::string(text, static_cast<std::size_t>(size));
}

bool isMapping(py::handle v) {
  static const py::handle mapping = py::object(py::module_::import("collections.abc").attr("Mapping")).release();
  return py::isinstance(v, mapping);
}

toml::table tomlTable(py::handle value, const std::string& where, int depth);

// Appends the TOML form of v to `out`.
void appendToml(py::handle v, const std::string& where, int depth, toml::array& out) {
  if (py::isinstance<py::bool_>(v)) {
    out.push_back(v.cast<bool>());
  } else if (py::isinstance<py::str>(v)) {
    out.push_back(utf8(v, where));
  } else if (PyLong_Check(v.ptr())) {
    long long i = 0;
    try {
      i = v.cast<long long>();
    } catch (const py::cast_error&) {
      throw py::value_error(where + ": the integer " + std::string(py::str(v)) + " is too large");
    }
    out.push_back(static_cast<int64_t>(i));
  } else if (PyFloat_Check(v.ptr())) {
    out.push_back(v.cast<double>());
  } else if (isMapping(v)) {
    out.push_back(tomlTable(v, where, depth + 1));
  } else if (py::isinstance<py::list>(v) || py::isinstance<py::tuple>(v)) {
    toml::array array;
    for (py::handle item : v) appendToml(item, where, depth + 1, array);
    out.push_back(std::move(array));
  } else if (py::hasattr(v, "tolist")) {
    appendToml(v.attr("tolist")(), where, depth, out);
  } else if (py::hasattr(v, "to_numpy") && py::hasattr(v, "columns")) {  // a DataFrame
    appendToml(v.attr("to_numpy")(), where, depth, out);
  } else {
    throw py::type_error(where + ": a " + typeName(v) +
                         " has no place in a scenario (numbers, strings, booleans, lists and "
                         "dicts have)");
  }
}

// Sets table[key] to the TOML form of v.
void assignToml(toml::table& table, const std::string& key, py::handle v, const std::string& where,
                int depth) {
  toml::array one;
  appendToml(v, where, depth, one);
  one[0].visit([&](auto& node) { table.insert_or_assign(key, std::move(node)); });
}

toml::table tomlTable(py::handle value, const std::string& where, int depth) {
  toml::table table;
  table.is_inline(depth >= 2);
  for (py::handle pair : value.attr("items")()) {
    const py::tuple item = py::reinterpret_borrow<py::tuple>(pair);
    if (!py::isinstance<py::str>(item[0]))
      throw py::type_error((where.empty() ? "scenario" : where) + ": keys must be str, not " +
                           typeName(item[0]));
    const std::string name = utf8(item[0], where.empty() ? "scenario" : where);
    assignToml(table, name, item[1], where.empty() ? name : where + "." + name, depth);
  }
  return table;
}

// One TOML value as it stands after `key =`.
std::string tomlValueText(py::handle value, const std::string& key) {
  toml::table holder;
  assignToml(holder, "v", value, "override " + key, 2);
  std::ostringstream text;
  text << holder;
  return text.str().substr(std::string("v = ").size());
}

// Every 0.2 s of a run in memory (and at its end): the Python progress function, if any, is
// called and the interpreter's signal handlers run, both with the GIL. An exception of either
// (KeyboardInterrupt for Ctrl-C) ends the run and is raised by it. Copied without the GIL, so it
// holds the function and the caught exception by pointer; the caller keeps them alive.
class Progress {
 public:
  Progress(const py::object& report, std::optional<py::error_already_set>& interrupt)
      : report_(&report), interrupt_(&interrupt) {}
  void operator()(double t, double stopTime) {
    const auto now = std::chrono::steady_clock::now();
    if (t < stopTime && now - last_ < std::chrono::milliseconds(200)) return;
    last_ = now;
    py::gil_scoped_acquire held;
    try {
      if (!report_->is_none()) (*report_)(t, stopTime);
      if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    } catch (py::error_already_set& e) {
      interrupt_->emplace(std::move(e));
      throw std::runtime_error("interrupted");  // ends the run like a failure
    }
  }

 private:
  const py::object* report_;
  std::optional<py::error_already_set>* interrupt_;
  std::chrono::steady_clock::time_point last_{};
};

// Runs a scenario. `kind`: "default", "file" (source a path), "text" (source TOML text) or "dict"
// (source a dict in the scenario schema). `overrides`: (key, value) pairs. Without an output
// folder the run stays in memory; with one it writes the files of `travon run` (signals.csv,
// summary.json, signals.mat, overview.png, report.html) and the values are read back from
// signals.csv by the caller. `progress`: a function (t, stop_time), or None. A run in memory that a signal
// interrupts (Ctrl-C) ends early and raises what the signal's handler raised.
py::dict runScenario(const std::string& kind, py::object source, py::list overrides,
                     std::optional<std::string> outputDir, std::vector<std::string> modulePath,
                     py::object progress) {
  std::vector<ts::Override> changes;
  for (py::handle pair : overrides) {
    const auto item = pair.cast<py::tuple>();
    const std::string key = utf8(item[0], "an override key");
    changes.push_back({key, tomlValueText(item[1], key)});
  }
  std::string text;
  if (kind == "dict") {
    std::ostringstream out;
    out << tomlTable(source, "", 0);
    text = out.str();
  } else if (kind == "text") {
    text = utf8(source, "the scenario text");
  } else if (kind != "default") {
    text = source.cast<std::string>();  // the bytes of a file name
  }

  py::dict result;
  std::optional<ts::ColumnRun> columns;
  std::optional<ts::RunResult> files;
  std::string summary;
  std::optional<py::error_already_set> interrupt;
  {
    py::gil_scoped_release released;
    HostCall host(std::move(modulePath));
    const ts::Scenario s =
        kind == "default" ? ts::defaultScenario(changes)
        : kind == "file"  ? ts::loadScenario(text, changes)
                          : ts::parseScenario(text, "(" + kind + ")", fs::current_path(), changes);
    if (outputDir) {
      ts::RunOptions options;
      options.outputDir = *outputDir;
      options.showProgress = !progress.is_none();
      options.printWarnings = false;
      // The report is written inside the run, so that its failures reach summary.json and the
      // folder stays locked until the last file is in place.
      options.writeReport = [&](const fs::path& csv, const travon::ValueStore* values) {
        travon::report::throwReportFailures(travon::report::writeRunReport(
            travon::report::ResultsSource(csv.string(), values), *outputDir, s.kind == ts::ModuleKind::Transmission,
            travon::report::MatVersion::V73, travon::report::PlotFormat::Png, true));
      };
      try {
        // A second run into the folder (travon run or another Python process) stops here.
        const travon::output::FolderLock lock(options.outputDir);
        files = ts::runScenario(s, options);
      } catch (const std::exception& e) {
        throw OutputError(e.what());
      }
      summary = ts::summaryJson(files->summary);
    } else {
      ts::MemoryRunOptions options;
      options.onProgress = Progress(progress, interrupt);
      columns = ts::runScenarioInMemory(s, options);
      summary = ts::summaryJson(columns->summary);
    }
  }
  if (interrupt) throw std::move(*interrupt);
  result["summary"] = summary;
  std::vector<std::pair<std::string, std::string>> names;
  const std::vector<std::vector<double>>* table = nullptr;
  travon::report::ResultsColumns written;
  if (files) {
    // The rows as the file holds them, read back by the reader of every results table.
    written = travon::report::readResultsTable(files->csvFile.string());
    for (std::size_t k = 0; k < written.names.size(); ++k) names.emplace_back(written.names[k], written.units[k]);
    table = &written.values;
  } else {
    for (const ts::Channel& c : columns->columns) names.emplace_back(c.name, c.unit);
    table = &columns->values;
  }
  const py::ssize_t rows = table->empty() ? 0 : static_cast<py::ssize_t>(table->front().size());
  py::array_t<double> values({static_cast<py::ssize_t>(names.size()), rows});
  double* v = values.mutable_data();
  for (const std::vector<double>& column : *table) v = std::copy(column.begin(), column.end(), v);
  result["columns"] = names;
  result["values"] = values;
  return result;
}

std::vector<std::string> methods() {
  std::vector<std::string> names;
  for (travon::engine::Method m : travon::engine::allMethods)
    names.emplace_back(travon::engine::methodName(m));
  return names;
}

// The unit outputs as (name, unit, former name), in the block's order.
std::vector<std::tuple<std::string, std::string, std::string>> unitOutputs() {
  std::vector<std::tuple<std::string, std::string, std::string>> outputs;
  const auto quantities = travon::catalogue::outputsOf(travon::catalogue::ModuleKind::Unit);
  for (std::size_t i = 0; i < quantities.size(); ++i) {
    outputs.emplace_back(quantities[i].name, quantities[i].unit,
                         travon::catalogue::formerUnitOutputName(static_cast<int>(i)));
  }
  return outputs;
}

}  // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "Travon's extension: the calls into the simulator's libraries (use the package travon).";
  m.attr("__version__") = travon::version;

  // Errors of the libraries that are bad arguments from Python's side: a module that cannot be
  // loaded, one of the wrong layout, a malformed map setting.
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const travon::LoadError& e) {
      PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const travon::report::ReportError& e) {
      PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const travon::scenario::UnitLayoutError& e) {
      PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const travon::studies::MapError& e) {
      PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const OutputError& e) {
      PyErr_SetString(PyExc_OSError, e.what());
    }
  });

  py::register_exception<ts::ScenarioError>(m, "ScenarioError", PyExc_ValueError);

  m.def("run", &runScenario, py::arg("kind"), py::arg("source"), py::arg("overrides"),
        py::arg("output_dir"), py::arg("module_path"), py::arg("progress"));
  m.def("unit_points", &unitPoints, py::arg("module"), py::arg("configuration"), py::arg("inputs"),
        py::arg("module_path"));
  m.def("sizes", &sizes, py::arg("module"), py::arg("parameters"), py::arg("module_path"));
  m.def("efficiency", &efficiency, py::arg("outputs"), py::arg("configuration"));
  m.def("methods", &methods);
  m.def("transmission_configuration",
        [](const std::string& module) { return travon::catalogue::transmissionConfiguration(module); },
        py::arg("module"));
  m.def("own_mode_sign", &travon::catalogue::ownModeSign, py::arg("configuration"));
  m.def("unit_outputs", &unitOutputs);
  m.def("missing_data_quantity", [](const std::string& text) {
    return travon::bindings::missingDataQuantity(text);
  }, py::arg("text"));
}
