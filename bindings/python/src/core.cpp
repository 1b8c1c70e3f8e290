// travon._core: the Python extension. It converts arguments and results and calls the libraries
// (the unit evaluator of report/, the sizes query of platform/, the scenario run of scenario/);
// the package's pure-Python part (travon/__init__.py) builds the public functions on it.
//
// One host call at a time: the modules keep module-wide state (the units' coefficient caches and
// their once-per-run warnings) and the host keeps one stack of memory scopes and one warning sink,
// so two simulations in one process must not overlap. Every call below releases the GIL and then
// waits for the host lock; other Python threads run meanwhile.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "travon/engine.h"
#include "travon/entry.h"
#include "travon/hosted_block.h"
#include "travon/loader.h"
#include "travon/report.h"
#include "travon/sizes_query.h"
#include "travon/unit_points.h"

namespace py = pybind11;

namespace {

std::mutex& hostLock() {
  static std::mutex lock;
  return lock;
}

// Holds the host for one call: the module path set, the modules' warnings collected, the previous
// sink restored at the end. Construct it with the GIL released.
class HostCall {
 public:
  explicit HostCall(std::vector<std::string> modulePath) : guard_(hostLock()) {
    travon::setModulePath(std::move(modulePath));
    previous_ = travon::setWarningSink([this](const std::string& text) { warnings_.push_back(text); });
  }
  ~HostCall() { travon::setWarningSink(std::move(previous_)); }
  HostCall(const HostCall&) = delete;
  HostCall& operator=(const HostCall&) = delete;
  std::vector<std::string>& warnings() { return warnings_; }

 private:
  std::lock_guard<std::mutex> guard_;
  travon::WarningSink previous_;
  std::vector<std::string> warnings_;
};

using Inputs = py::array_t<double, py::array::c_style | py::array::forcecast>;

// An error the module reported: the flat index of the point (-1 outside the points), the module,
// the method and the module's own text.
using PointError = std::tuple<py::ssize_t, std::string, std::string, std::string>;

// Evaluates the unit at the columns of `inputs` (unitInputCount rows of n points). Returns the
// outputs (unitOutputCount rows of n), the warnings, and the error that stopped the evaluation
// (None when every point was evaluated).
py::tuple unitPoints(const std::string& module, double configuration, const Inputs& inputs,
                     std::vector<std::string> modulePath) {
  if (inputs.ndim() != 2 || inputs.shape(0) != travon::report::unitInputCount)
    throw py::value_error("unit_points: the inputs must be an array of 5 rows");
  const py::ssize_t n = inputs.shape(1);
  py::array_t<double> outputs({static_cast<py::ssize_t>(travon::report::unitOutputCount), n});
  const double* u = inputs.data();
  double* y = outputs.mutable_data();
  std::optional<PointError> error;
  std::vector<std::string> warnings;
  {
    py::gil_scoped_release released;
    HostCall host(std::move(modulePath));
    py::ssize_t i = -1;  // the point being evaluated; -1 while the block is set up or ended
    try {
      travon::report::UnitEvaluator unit(module, configuration);
      double point[travon::report::unitInputCount];
      double values[travon::report::unitOutputCount];
      for (i = 0; i < n; ++i) {
        for (int k = 0; k < travon::report::unitInputCount; ++k) point[k] = u[k * n + i];
        unit.evaluate(point, values);
        for (int k = 0; k < travon::report::unitOutputCount; ++k) y[k * n + i] = values[k];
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
  if (outputs.ndim() != 2 || outputs.shape(0) != travon::report::unitOutputCount)
    throw py::value_error("efficiency: the outputs must be an array of 10 rows");
  const py::ssize_t n = outputs.shape(1);
  py::array_t<double> eta({py::ssize_t{3}, n});
  const double* y = outputs.data();
  double* e = eta.mutable_data();
  double point[travon::report::unitOutputCount];
  for (py::ssize_t i = 0; i < n; ++i) {
    for (int k = 0; k < travon::report::unitOutputCount; ++k) point[k] = y[k * n + i];
    const travon::report::UnitEfficiency value = travon::report::unitEfficiency(point, configuration);
    e[i] = value.volumetric;
    e[n + i] = value.hydromechanical;
    e[2 * n + i] = value.total;
  }
  return eta;
}

std::vector<std::string> methods() {
  std::vector<std::string> names;
  for (travon::engine::Method m : travon::engine::allMethods)
    names.emplace_back(travon::engine::methodName(m));
  return names;
}

std::vector<std::string> unitOutputNames() {
  std::vector<std::string> names;
  for (const auto& info : travon::report::unitOutputs) names.emplace_back(info.name);
  return names;
}

}  // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "Travon's extension: the calls into the simulator's libraries (use the package travon).";
  m.attr("__version__") = TRAVON_VERSION;

  // Errors of the libraries that are bad arguments from Python's side: a module that cannot be
  // loaded, one of the wrong layout, a malformed map setting.
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const travon::LoadError& e) {
      PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const travon::report::ReportError& e) {
      PyErr_SetString(PyExc_ValueError, e.what());
    }
  });

  m.def("unit_points", &unitPoints, py::arg("module"), py::arg("configuration"), py::arg("inputs"),
        py::arg("module_path"));
  m.def("sizes", &sizes, py::arg("module"), py::arg("parameters"), py::arg("module_path"));
  m.def("efficiency", &efficiency, py::arg("outputs"), py::arg("configuration"));
  m.def("methods", &methods);
  m.def("transmission_configuration", &travon::report::transmissionConfiguration,
        py::arg("module"));
  m.def("own_mode_sign", &travon::report::ownModeSign, py::arg("configuration"));
  m.def("unit_output_names", &unitOutputNames);
}
