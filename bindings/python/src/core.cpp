// travon._core: the Python extension. It converts arguments and results and calls the libraries
// (the unit evaluator, the scenario parser and run of scenario/, the unit facts of the catalogue,
// the efficiencies and the sweeps of studies/, the run report of report/, the sizes query of
// platform/); the package's pure-Python part (travon/__init__.py) builds the public functions on
// it.
//
// One host call at a time: the modules keep module-wide state (the units' coefficient caches and
// their once-per-run warnings) and the host keeps one stack of memory scopes and one warning sink,
// so two simulations in one process must not overlap. Every call below releases the GIL and then
// waits for the host lock; other Python threads run meanwhile.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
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
#include "travon/stop_signals.h"
#include "travon/sweep.h"
#include "travon/sweep_plan.h"
#include "travon/unit_map.h"
#include "travon/unit_points.h"
#include "travon/version.h"

namespace py = pybind11;
namespace fs = std::filesystem;
namespace ts = travon::scenario;

namespace {

// The host: one call at a time (the lock), the thread holding it, and whether this process was
// forked while another thread held it. Never destroyed, so that a fork's child finds it whole.
struct Host {
  std::timed_mutex lock;
  std::atomic<std::thread::id> owner{};
  std::atomic<bool> forkedDuringACall{false};
};

Host& host() {
  static Host* const instance = new Host;
  return *instance;
}

// In a fork's child only the forking thread lives on. A call another thread was making when the
// process forked left the host in the middle of it (its lock held, its memory scopes and warning
// sink open, the modules in the middle of a run), with nobody to finish it: the child's later calls
// are refused.
extern "C" void afterForkInChild() {
  Host& h = host();
  if (h.owner.load() == std::this_thread::get_id()) return;  // the forking thread's call goes on
  if (h.lock.try_lock()) {
    h.lock.unlock();
    return;
  }
  h.forkedDuringACall = true;
}

// A host call that cannot be made: one made from inside another (a progress function that calls
// travon.run), or one in the child of a fork made during another thread's call. A RuntimeError.
class HostUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How often a call looks at Python's signals (Ctrl-C) while it works or waits for the host.
constexpr auto signalCheckPeriod = std::chrono::milliseconds(50);

// Runs Python's signal handlers (with the GIL); throws what one raised (KeyboardInterrupt).
void checkSignals() {
  py::gil_scoped_acquire held;
  if (PyErr_CheckSignals() != 0) throw py::error_already_set();
}

// Holds the host for one call: the module path set, the modules' warnings collected, the previous
// sink restored at the end. Construct it with the GIL released; waiting for another thread's call
// to end, it still answers Ctrl-C.
class HostCall {
 public:
  explicit HostCall(std::vector<std::string> modulePath)
      : guard_(acquire()), collect_([this](const std::string& text) { warnings_.push_back(text); }) {
    travon::setModulePath(std::move(modulePath));
  }
  HostCall(const HostCall&) = delete;
  HostCall& operator=(const HostCall&) = delete;
  std::vector<std::string>& warnings() { return warnings_; }

 private:
  struct Release {
    void operator()(Host* h) const {
      h->owner = std::thread::id();
      h->lock.unlock();
    }
  };

  static std::unique_ptr<Host, Release> acquire() {
    Host& h = host();
    if (h.forkedDuringACall) {
      throw HostUnavailable(
          "travon cannot be used in this process: it was forked while another thread was inside a "
          "travon call, whose state the child inherited half done (start child processes with "
          "multiprocessing's 'spawn' or 'forkserver' method, or fork while no travon call runs)");
    }
    if (h.owner.load() == std::this_thread::get_id()) {
      throw HostUnavailable(
          "travon.run, travon.unit, travon.efficiency and travon.sizes cannot be called while a "
          "travon.run of the same thread is under way (from its progress function): the simulator "
          "makes one call at a time");
    }
    while (!h.lock.try_lock_for(signalCheckPeriod)) checkSignals();
    h.owner = std::this_thread::get_id();
    return std::unique_ptr<Host, Release>(&h);
  }

  std::unique_ptr<Host, Release> guard_;
  std::vector<std::string> warnings_;
  travon::WarningSinkScope collect_;
};

// Python's side of a long call, asked from the simulating thread with the GIL released: every
// 50 ms it runs the interpreter's signal handlers, and now and then it calls the progress function
// (when there is one; and at the end of a run): at least 0.2 s apart, and four times as long as
// its last call took after it, so that a slow function takes at most a fifth of the call's time.
// An exception of either (KeyboardInterrupt for Ctrl-C) is kept and asks the call to stop:
// stop() holds SIGINT for KeyboardInterrupt, stoppedByCaller for any other. Holds the progress
// function by pointer; the caller keeps it alive.
class Watch {
 public:
  explicit Watch(const py::object* report = nullptr) : report_(report) {}
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  // At `t` of `stopTime` (a run's times, or a sweep's cases done of all).
  template <class T>
  void operator()(T t, T stopTime) {
    if (stop_ != 0) return;
    const auto now = Clock::now();
    const bool report = report_ != nullptr && !report_->is_none() && (now >= nextReport_ || t >= stopTime);
    if (!report && now < nextCheck_) return;
    py::gil_scoped_acquire held;
    try {
      if (report) {
        (*report_)(t, stopTime);
        const auto end = Clock::now();
        nextReport_ = end + std::max<Clock::duration>(reportPeriod, 4 * (end - now));
      }
      if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    } catch (py::error_already_set& e) {
      stop_ = e.matches(PyExc_KeyboardInterrupt) ? SIGINT : ts::stoppedByCaller;
      stoppedAt_ = Clock::now();
      error_.emplace(std::move(e));
    }
    nextCheck_ = Clock::now() + signalCheckPeriod;
  }

  const std::atomic<int>& stop() const { return stop_; }

  // With the GIL, once the call has ended: the exception that stopped it (None if none). A Ctrl-C
  // that came within a burst of the one that stopped it is the same request and is dropped, as
  // the command line does (a second KeyboardInterrupt would otherwise reach the handler of the
  // first).
  py::object exception() {
    if (!error_) return py::none();
    if (stop_ == SIGINT &&
        Clock::now() - stoppedAt_ < std::chrono::duration<double>(ts::StopSignals::burstSeconds) &&
        PyErr_CheckSignals() != 0) {
      if (!PyErr_ExceptionMatches(PyExc_KeyboardInterrupt)) throw py::error_already_set();
      PyErr_Clear();
    }
    py::object value = error_->value();
    if (PyObject* trace = error_->trace().ptr()) PyException_SetTraceback(value.ptr(), trace);
    return value;
  }

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr auto reportPeriod = std::chrono::milliseconds(200);

  const py::object* report_;
  std::atomic<int> stop_{0};
  std::optional<py::error_already_set> error_;
  Clock::time_point nextReport_{}, nextCheck_{}, stoppedAt_{};
};

// The values of a run's rows, column by column, as they come.
class RowCollector {
 public:
  void add(const std::vector<double>& row) {
    if (values_.empty()) values_.resize(row.size());
    for (std::size_t c = 0; c < row.size(); ++c) values_[c].push_back(row[c]);
  }
  ts::ColumnValues& values() { return values_; }

 private:
  ts::ColumnValues values_;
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
// (None when every point was evaluated). Ctrl-C ends it within a fraction of a second, raising
// KeyboardInterrupt.
// With `table` (a table data file's name) the unit computes with that coefficient table.
py::tuple unitPoints(const std::string& module, double configuration, const Inputs& inputs,
                     std::vector<std::string> modulePath, std::optional<std::string> table) {
  if (inputs.ndim() != 2 || inputs.shape(0) != travon::catalogue::unitInputCount)
    throw py::value_error("unit_points: the inputs must be an array of 5 rows");
  std::optional<travon::catalogue::UnitTable> coefficients;
  if (table) {
    try {
      coefficients = travon::catalogue::readUnitTable(*table);
    } catch (const travon::catalogue::UnitTableError& e) {
      throw py::value_error(e.what());
    }
  }
  const py::ssize_t n = inputs.shape(1);
  py::array_t<double> outputs({static_cast<py::ssize_t>(travon::catalogue::unitOutputCount), n});
  const double* u = inputs.data();
  double* y = outputs.mutable_data();
  std::optional<PointError> error;
  std::vector<std::string> warnings;
  Watch watch;
  {
    py::gil_scoped_release released;
    HostCall host(std::move(modulePath));
    py::ssize_t i = -1;  // the point being evaluated; -1 while the block is set up or ended
    try {
      travon::scenario::UnitEvaluator unit(module, configuration,
                                           coefficients ? &*coefficients : nullptr);
      double point[travon::catalogue::unitInputCount];
      double values[travon::catalogue::unitOutputCount];
      for (i = 0; i < n; ++i) {
        if (i % 256 == 0) {
          watch(0.0, 1.0);
          if (watch.stop() != 0) break;
        }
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
  // Ctrl-C: the points are left, the unit ended as after the last one.
  if (const py::object stopped = watch.exception(); !stopped.is_none()) {
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(stopped.ptr())), stopped.ptr());
    throw py::error_already_set();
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

// One TOML value as it stands after `key =`; `where` names it in messages.
std::string tomlValueText(py::handle value, const std::string& where) {
  toml::table holder;
  assignToml(holder, "v", value, where, 2);
  std::ostringstream text;
  text << holder;
  return text.str().substr(std::string("v = ").size());
}

// A mapping as TOML text in the mapping's own order, which a sweep plan's axes need (the last
// varies fastest): its plain values first, then each mapping among its values as a [section],
// tables below those inline. Keys are quoted ("inputs.pump_speed" is one key).
std::string orderedTomlText(py::handle mapping) {
  const auto key = [](py::handle name, const std::string& where) {
    if (!py::isinstance<py::str>(name))
      throw py::type_error((where.empty() ? "plan" : where) + ": keys must be str, not " + typeName(name));
    const std::string text = utf8(name, where.empty() ? "plan" : where);
    return std::make_pair(text, tomlValueText(name, where.empty() ? text : where + "." + text));
  };
  std::string values, sections;
  for (py::handle pair : mapping.attr("items")()) {
    const py::tuple item = py::reinterpret_borrow<py::tuple>(pair);
    const auto [name, quoted] = key(item[0], "");
    if (!isMapping(item[1])) {
      values += quoted + " = " + tomlValueText(item[1], name) + "\n";
      continue;
    }
    sections += "[" + quoted + "]\n";
    for (py::handle inner : item[1].attr("items")()) {
      const py::tuple entry = py::reinterpret_borrow<py::tuple>(inner);
      const auto [innerName, innerQuoted] = key(entry[0], name);
      sections += innerQuoted + " = " + tomlValueText(entry[1], name + "." + innerName) + "\n";
    }
  }
  return values + sections;
}

// Runs a scenario. `kind`: "default", "file" (source a path), "text" (source TOML text) or "dict"
// (source a dict in the scenario schema). `overrides`: (key, value) pairs. Without an output
// folder the run stays in memory; with one it also writes the files of `travon run`
// (signals.csv, summary.json, signals.mat, overview.png, report.html). `progress`: a function
// (t, stop_time), or None; `show_bar`: the bar of travon run on standard error (with an output
// folder). Returns the summary's JSON text, the columns (name, unit), the values (a row per
// column) and `stopped_by`: what a signal handler (KeyboardInterrupt for Ctrl-C) or the progress
// function raised, which ended the run at its next step (status "interrupted"), or None.
py::dict runScenario(const std::string& kind, py::object source, py::list overrides,
                     std::optional<std::string> outputDir, std::vector<std::string> modulePath,
                     py::object progress, bool showBar) {
  std::vector<ts::Override> changes;
  for (py::handle pair : overrides) {
    const auto item = pair.cast<py::tuple>();
    const std::string key = utf8(item[0], "an override key");
    changes.push_back({key, tomlValueText(item[1], "override " + key)});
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

  ts::Summary summary;
  ts::ColumnValues columnValues;
  Watch watch(&progress);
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
      options.showProgress = showBar;
      options.printWarnings = false;
      options.interruption = &watch.stop();
      options.onProgress = [&watch](double t, double stopTime) { watch(t, stopTime); };
      RowCollector rows;
      options.onRow = [&rows](const std::vector<double>& row) { rows.add(row); };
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
        summary = ts::runScenario(s, options).summary;
      } catch (const std::exception& e) {
        throw OutputError(e.what());
      }
      columnValues = std::move(rows.values());
    } else {
      ts::MemoryRunOptions options;
      options.interruption = &watch.stop();
      options.onProgress = [&watch](double t, double stopTime) { watch(t, stopTime); };
      ts::ColumnRun run = ts::runScenarioInMemory(s, options);
      summary = std::move(run.summary);
      columnValues = std::move(run.values);
    }
  }
  std::vector<std::pair<std::string, std::string>> names;
  for (const ts::Channel& c : summary.columns) names.emplace_back(c.name, c.unit);
  const py::ssize_t rows = columnValues.empty() ? 0 : static_cast<py::ssize_t>(columnValues[0].size());
  py::array_t<double> values({static_cast<py::ssize_t>(names.size()), rows});
  double* v = values.mutable_data();
  for (const std::vector<double>& column : columnValues) v = std::copy(column.begin(), column.end(), v);
  py::dict result;
  result["summary"] = ts::summaryJson(summary);
  result["columns"] = names;
  result["values"] = values;
  result["stopped_by"] = watch.exception();
  return result;
}

// The case worker the sweeps start: in an installed package the one beside the extension, in the
// build tree the build's.
fs::path caseWorker() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&caseWorker), &info) != 0 && info.dli_fname != nullptr) {
    const fs::path beside = fs::path(info.dli_fname).parent_path() / TRAVON_CASE_WORKER_NAME;
    if (fs::exists(beside)) return beside;
  }
  return TRAVON_BUILD_CASE_WORKER;
}

// Runs a sweep plan into `outputDir` in `jobs` case workers and writes its page, as travon sweep
// does. `kind`: "file" (source the bytes of the plan file's name) or "dict" (source a mapping in
// the plan schema, its keys in their order, its relative paths taken from the current folder).
// `progress`: a function (done, total) or None; `show_bar`: the sweep's own bar on standard
// error. Returns whether the sweep was interrupted, `stopped_by`: what a signal handler
// (KeyboardInterrupt for Ctrl-C) or the progress function raised, which stopped the sweep (its
// finished cases kept), or None, and `page_error`: why sweep.html was not written, or None.
py::dict sweepPlan(const std::string& kind, py::object source, const std::string& outputDir, int jobs,
                   std::vector<std::string> modulePath, py::object progress, bool showBar) {
  const std::string text = kind == "dict" ? orderedTomlText(source) : source.cast<std::string>();
  Watch watch(&progress);
  travon::studies::SweepOutcome outcome;
  std::optional<std::string> pageError;
  {
    py::gil_scoped_release released;
    // The sweep's own process runs no case, but it reads the plan's scenarios and draws sweep.png:
    // it holds the host as a run does.
    HostCall host(std::move(modulePath));
    const travon::studies::Plan plan = kind == "dict"
                                           ? travon::studies::parsePlan(text, "(dict)", fs::current_path())
                                           : travon::studies::loadPlan(text);
    travon::studies::SweepOptions options;
    options.outputDir = outputDir;
    options.jobs = jobs;
    options.progress = showBar;
    options.quiet = true;
    options.executable = caseWorker();
    // Ctrl-C is Python's: its handler runs in the watch, which asks the sweep to stop.
    options.takeStopSignals = false;
    options.interruption = &watch.stop();
    options.onProgress = [&watch](std::size_t done, std::size_t total) { watch(done, total); };
    try {
      outcome = travon::studies::runSweep(plan, options);
    } catch (const std::exception& e) {
      throw OutputError(e.what());
    }
    // The sweep's page, as travon sweep writes it beside the table.
    try {
      travon::studies::writeSweepPage(options.outputDir);
    } catch (const std::exception& e) {
      pageError = std::string("the sweep page was not written: ") + e.what();
    }
  }
  py::dict result;
  result["interrupted"] = outcome.interrupted;
  result["stopped_by"] = watch.exception();
  result["page_error"] = pageError ? py::object(py::str(*pageError)) : py::none();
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
    } catch (const HostUnavailable& e) {
      PyErr_SetString(PyExc_RuntimeError, e.what());
    }
  });
  pthread_atfork(nullptr, nullptr, afterForkInChild);

  py::register_exception<ts::ScenarioError>(m, "ScenarioError", PyExc_ValueError);
  py::register_exception<travon::studies::PlanError>(m, "PlanError", PyExc_ValueError);

  m.def("run", &runScenario, py::arg("kind"), py::arg("source"), py::arg("overrides"),
        py::arg("output_dir"), py::arg("module_path"), py::arg("progress"), py::arg("show_bar"));
  m.def("sweep", &sweepPlan, py::arg("kind"), py::arg("source"), py::arg("output_dir"), py::arg("jobs"),
        py::arg("module_path"), py::arg("progress"), py::arg("show_bar"));
  m.def("unit_points", &unitPoints, py::arg("module"), py::arg("configuration"), py::arg("inputs"),
        py::arg("module_path"), py::arg("table"));
  m.def("sizes", &sizes, py::arg("module"), py::arg("parameters"), py::arg("module_path"));
  m.def("efficiency", &efficiency, py::arg("outputs"), py::arg("configuration"));
  m.def("methods", &methods);
  m.def("transmission_configuration",
        [](const std::string& module) { return travon::catalogue::transmissionConfiguration(module); },
        py::arg("module"));
  m.def("own_mode_sign", &travon::catalogue::ownModeSign, py::arg("configuration"));
  m.def("unit_outputs", &unitOutputs);
  m.def("parameter_count_message", [](const std::string& module, double expected, double given,
                                      const std::string& call, const std::string& separator,
                                      const std::string& close) {
    return travon::catalogue::parameterCountMessage(module, expected, given, call, separator, close);
  }, py::arg("module"), py::arg("expected"), py::arg("given"), py::arg("call"),
     py::arg("separator"), py::arg("close"));
  m.def("missing_data_quantity", [](const std::string& text) {
    return travon::bindings::missingDataQuantity(text);
  }, py::arg("text"));
}
