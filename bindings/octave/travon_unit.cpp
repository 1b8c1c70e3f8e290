// travon_unit for Octave: y = travon_unit(module, bt, n, dp, mode_sign, bulk_modulus[,
// configuration]). Broadcasts the five operating-point arguments, runs the unit module on each
// point through Octave's MEX runtime (unit_host.h) and returns the ten outputs, each an array of
// the points' size, under the names of `travon unit`. Help: travon_unit.m.
#include <string>
#include <vector>

#include "octave_values.h"
#include "stand_in_library.h"
#include "unit_host.h"

namespace {

constexpr const char* kFunction = "travon_unit";
constexpr const char* kInputNames[travon::octave::unitInputWidth] = {"bt", "n", "dp", "mode_sign",
                                                                    "bulk_modulus"};

using travon::octave::fail;

std::string unitModule(const mxArray* a) {
  const std::string module = travon::octave::text(kFunction, a, "the module");
  for (const char* known : {"Kesmar", "Lundor", "Pirsel"}) {
    if (module == known) return module;
  }
  fail(kFunction, "unknown unit module '" + module + "' (known: Kesmar, Lundor, Pirsel)");
}

// Unit_configuration: "asPUMP", "asMOTOR" or a number.
double configuration(const mxArray* a) {
  if (mxIsChar(a)) {
    const std::string name = travon::octave::text(kFunction, a, "the configuration");
    if (name == "asPUMP") return 0.0;
    if (name == "asMOTOR") return 1.0;
    fail(kFunction, "the configuration must be asPUMP, asMOTOR or a number, not '" + name + "'");
  }
  return travon::octave::scalar(kFunction, a, "the configuration");
}

// The five operating-point arguments and the size they broadcast to: the size of every argument
// that is not a scalar.
struct Points {
  std::vector<double> values[travon::octave::unitInputWidth];
  const mxArray* shape = nullptr;  // an argument of the common size; null when all are scalars
  std::size_t count = 1;
};

Points points(const mxArray* prhs[]) {
  Points p;
  for (int i = 0; i < travon::octave::unitInputWidth; ++i) {
    const mxArray* a = prhs[i];
    p.values[i] = travon::octave::doubles(kFunction, a, kInputNames[i]);
    if (p.values[i].size() == 1) continue;
    if (p.shape == nullptr) {
      p.shape = a;
      p.count = p.values[i].size();
      continue;
    }
    const mwSize dims = mxGetNumberOfDimensions(a);
    bool same = dims == mxGetNumberOfDimensions(p.shape);
    for (mwSize d = 0; same && d < dims; ++d) {
      same = mxGetDimensions(a)[d] == mxGetDimensions(p.shape)[d];
    }
    if (!same) {
      fail(kFunction, std::string(kInputNames[i]) +
                          " must be a scalar or of the size of the other non-scalar arguments");
    }
  }
  return p;
}

}  // namespace

__attribute__((visibility("default"))) void mexFunction(int nlhs, mxArray* plhs[], int nrhs,
                                                        const mxArray* prhs[]) {
  if (nrhs != 6 && nrhs != 7) {
    fail(kFunction, "usage: y = travon_unit(module, bt, n, dp, mode_sign, bulk_modulus[, configuration])");
  }
  if (nlhs > 1) fail(kFunction, "one output: the struct of the ten outputs");
  const std::string module = unitModule(prhs[0]);
  const Points p = points(prhs + 1);
  const TravonOctaveLibrary& library = openStandInLibrary(kFunction);
  const double config =
      nrhs == 7 ? configuration(prhs[6]) : library.transmissionConfiguration(module.c_str());

  std::vector<mxArray*> outputs;
  std::vector<std::string> names;
  for (int k = 0; k < travon::octave::unitOutputWidth; ++k) {
    names.emplace_back(library.unitOutputName(k));
    outputs.push_back(p.shape != nullptr
                          ? mxCreateNumericArray(mxGetNumberOfDimensions(p.shape),
                                                 mxGetDimensions(p.shape), mxDOUBLE_CLASS, mxREAL)
                          : mxCreateDoubleMatrix(1, 1, mxREAL));
  }
  {
    travon::octave::UnitHost unit(kFunction, module, module, config);
    unit.start();
    double u[travon::octave::unitInputWidth];
    double y[travon::octave::unitOutputWidth];
    for (std::size_t j = 0; j < p.count; ++j) {
      for (int i = 0; i < travon::octave::unitInputWidth; ++i) {
        u[i] = p.values[i].size() == 1 ? p.values[i][0] : p.values[i][j];
      }
      unit.evaluate(u, y);
      for (int k = 0; k < travon::octave::unitOutputWidth; ++k) mxGetPr(outputs[k])[j] = y[k];
    }
    unit.terminate();
  }
  mxArray* result = travon::octave::structOf(names);
  for (int k = 0; k < travon::octave::unitOutputWidth; ++k) mxSetFieldByNumber(result, 0, k, outputs[k]);
  plhs[0] = result;
}
