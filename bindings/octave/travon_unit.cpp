// travon_unit for Octave: y = travon_unit(module, bt, n, dp[, mode_sign[, bulk_modulus[,
// configuration[, table]]]]). Broadcasts the five operating-point arguments as Octave's arithmetic does,
// runs the unit module on each point through Octave's MEX runtime (unit_host.h) and returns the
// ten outputs, each an array of the broadcast size, under the names of `travon unit`. Help:
// travon_unit.m.
#include <algorithm>
#include <string>
#include <vector>

#include "held_warnings.h"
#include "octave_values.h"
#include "stand_in_library.h"
#include "travon/catalogue.h"
#include "unit_host.h"

namespace {

constexpr const char* kFunction = "travon_unit";
constexpr int kInputs = travon::octave::unitInputWidth;
constexpr double kBulkModulus = travon::catalogue::defaultBulkModulus;  // when none is given

// The catalogue's name of operating-point argument i.
std::string inputName(int i) {
  return std::string(travon::catalogue::inputsOf(travon::catalogue::ModuleKind::Unit)[static_cast<std::size_t>(i)].name);
}

using travon::octave::fail;

std::string unitModule(const mxArray* a) {
  const std::string module = travon::octave::text(kFunction, a, "the module");
  const travon::catalogue::Module* m = travon::catalogue::findModule(module);
  if (m != nullptr && m->kind == travon::catalogue::ModuleKind::Unit) return module;
  fail(kFunction, "unknown unit module '" + module +
                      "' (known: " + travon::catalogue::moduleNames(travon::catalogue::ModuleKind::Unit) + ")");
}

// Unit_configuration: "asPUMP", "asMOTOR" or a number.
double configuration(const mxArray* a) {
  if (mxIsChar(a)) {
    const std::string name = travon::octave::text(kFunction, a, "the configuration");
    if (name == "asPUMP") return 0.0;
    if (name == "asMOTOR") return 1.0;
    fail(kFunction, "the configuration must be asPUMP, asMOTOR or a number, not '" + name + "'");
  }
  return travon::octave::numericScalar(kFunction, a, "the configuration");
}

// An optional argument left out, or given as [] to reach the ones after it.
bool omitted(int nrhs, const mxArray* prhs[], int k) {
  return k >= nrhs || (mxIsDouble(prhs[k]) && mxGetM(prhs[k]) == 0 && mxGetN(prhs[k]) == 0 &&
                       mxGetNumberOfDimensions(prhs[k]) == 2);
}

// The five operating-point arguments broadcast together as Octave's arithmetic broadcasts: each
// dimension of each argument is the common one or 1 (missing trailing dimensions are 1).
struct Points {
  std::vector<double> values[kInputs];
  std::vector<std::size_t> strides[kInputs];  // per dimension of the result; 0 where broadcast
  std::vector<mwSize> size;                   // of the result, at least two dimensions
  std::size_t count = 1;
};

Points points(const mxArray* args[kInputs], const std::vector<double> given[kInputs]) {
  Points p;
  std::size_t dims = 2;
  for (int i = 0; i < kInputs; ++i) {
    if (args[i] != nullptr) dims = std::max(dims, static_cast<std::size_t>(mxGetNumberOfDimensions(args[i])));
  }
  auto extent = [&](int i, std::size_t d) -> mwSize {
    if (args[i] == nullptr || d >= static_cast<std::size_t>(mxGetNumberOfDimensions(args[i]))) return 1;
    return mxGetDimensions(args[i])[d];
  };
  p.size.assign(dims, 1);
  bool conform = true;
  for (std::size_t d = 0; d < dims; ++d) {
    for (int i = 0; i < kInputs; ++i) {
      const mwSize e = extent(i, d);
      if (e == 1) continue;
      if (p.size[d] == 1) {
        p.size[d] = e;
      } else if (p.size[d] != e) {
        conform = false;
      }
    }
  }
  if (!conform) {
    std::string sizes;
    for (int i = 0; i < kInputs; ++i) {
      sizes += std::string(i > 0 ? ", " : "") + inputName(i) + " " +
               (args[i] != nullptr ? travon::octave::sizeText(args[i]) : "1x1");
    }
    fail(kFunction, "the arguments do not broadcast together: " + sizes);
  }
  for (mwSize e : p.size) p.count *= static_cast<std::size_t>(e);
  for (int i = 0; i < kInputs; ++i) {
    p.values[i] = given[i];
    std::size_t stride = 1;
    for (std::size_t d = 0; d < dims; ++d) {
      const mwSize e = extent(i, d);
      p.strides[i].push_back(e == 1 ? 0 : stride);
      stride *= static_cast<std::size_t>(e);
    }
  }
  return p;
}

// " at point (2, 1)": the subscripts of the point with linear index j (from 0) in the result.
std::string pointText(const Points& p, std::size_t j) {
  std::string text = " at point (";
  for (std::size_t d = 0; d < p.size.size(); ++d) {
    const std::size_t extent = static_cast<std::size_t>(p.size[d]);
    if (d > 0) text += ", ";
    text += std::to_string(j % extent + 1);
    j /= extent;
  }
  return text + ")";
}

}  // namespace

__attribute__((visibility("default"))) void mexFunction(int nlhs, mxArray* plhs[], int nrhs,
                                                        const mxArray* prhs[]) {
  if (nrhs < 4 || nrhs > 8) {
    fail(kFunction,
         "usage: y = travon_unit(module, bt, n, dp[, mode_sign[, bulk_modulus[, configuration[, "
         "table]]]])");
  }
  if (nlhs > 1) fail(kFunction, "one output: the struct of the ten outputs");
  const std::string module = unitModule(prhs[0]);
  const TravonOctaveLibrary& library = openStandInLibrary(kFunction);
  const double config = nrhs >= 7 && !omitted(nrhs, prhs, 6)
                            ? configuration(prhs[6])
                            : library.transmissionConfiguration(module.c_str());
  // A table data file's name, or the cells of a table (as the module takes its third parameter).
  std::vector<double> table;
  if (nrhs == 8 && !omitted(nrhs, prhs, 7)) {
    if (mxIsChar(prhs[7])) {
      const std::string file = travon::octave::text(kFunction, prhs[7], "the table");
      std::size_t count = 0;
      const char* error = nullptr;
      const double* cells = library.unitTableCells(file.c_str(), module.c_str(), &count, &error);
      if (cells == nullptr) fail(kFunction, error);
      table.assign(cells, cells + count);
    } else {
      table = travon::octave::reals(kFunction, prhs[7], "the table");
    }
  }

  const mxArray* args[kInputs] = {};
  std::vector<double> given[kInputs];
  for (int i = 0; i < kInputs; ++i) {
    if (i >= 3 && omitted(nrhs, prhs, i + 1)) {
      given[i] = {i == 3 ? library.ownModeSign(config) : kBulkModulus};
      continue;
    }
    args[i] = prhs[i + 1];
    given[i] = travon::octave::reals(kFunction, args[i], inputName(i));
  }
  const Points p = points(args, given);

  std::vector<mxArray*> outputs;
  std::vector<std::string> names;
  for (int k = 0; k < travon::octave::unitOutputWidth; ++k) {
    names.emplace_back(library.unitOutputName(k));
    outputs.push_back(mxCreateNumericArray(p.size.size(), p.size.data(), mxDOUBLE_CLASS, mxREAL));
  }
  travon::octave::HeldWarnings warnings;
  std::size_t failedAt = p.count;
  travon::octave::UnitHost unit(kFunction, module, module, config, table);
  unit.start();
  warnings.collect();
  double u[kInputs];
  double y[travon::octave::unitOutputWidth];
  std::vector<mwSize> at(p.size.size(), 0);  // subscripts of point j
  for (std::size_t j = 0; j < p.count; ++j) {
    for (int i = 0; i < kInputs; ++i) {
      std::size_t k = 0;
      for (std::size_t d = 0; d < at.size(); ++d) k += at[d] * p.strides[i][d];
      u[i] = p.values[i][k];
    }
    if (!unit.evaluate(u, y)) {
      failedAt = j;
      break;
    }
    for (int k = 0; k < travon::octave::unitOutputWidth; ++k) mxGetPr(outputs[k])[j] = y[k];
    if (((j + 1) & j) == 0) warnings.collect();  // after points 1, 2, 4, 8, ...
    for (std::size_t d = 0; d < at.size() && ++at[d] == p.size[d]; ++d) at[d] = 0;
  }
  unit.terminate();
  warnings.collect();
  warnings.release();
  if (failedAt < p.count) {
    for (mxArray* a : outputs) mxDestroyArray(a);
    unit.raiseFailure(pointText(p, failedAt));
  }
  mxArray* result = travon::octave::structOf(names);
  for (int k = 0; k < travon::octave::unitOutputWidth; ++k) mxSetFieldByNumber(result, 0, k, outputs[k]);
  plhs[0] = result;
}
