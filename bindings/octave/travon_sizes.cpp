// travon_sizes for Octave: s = travon_sizes(module, params...). The command-line sizes query of a
// module's MEX file through Octave's mexCallMATLAB, answered as `travon sizes --json` answers it:
// module, sizes (38 x 1) and named (the named entries). Help: travon_sizes.m.
#include <cmath>
#include <string>
#include <vector>

#include "octave_values.h"
#include "travon/catalogue.h"
#include "travon/sfunction_abi.h"

namespace {

constexpr const char* kFunction = "travon_sizes";

using travon::octave::fail;

std::string moduleName(const mxArray* a) {
  const std::string module = travon::octave::text(kFunction, a, "the module");
  if (travon::catalogue::findModule(module) != nullptr) return module;
  fail(kFunction, "unknown module '" + module + "' (known: " + travon::catalogue::moduleNames() + ")");
}

}  // namespace

__attribute__((visibility("default"))) void mexFunction(int nlhs, mxArray* plhs[], int nrhs,
                                                        const mxArray* prhs[]) {
  if (nrhs < 1) fail(kFunction, "usage: s = travon_sizes(module, params...)");
  if (nlhs > 1) fail(kFunction, "one output: the sizes struct");
  const std::string module = moduleName(prhs[0]);

  // t, x and u empty, the registration flag 0, then the block parameters as given.
  std::vector<mxArray*> rhs = {mxCreateDoubleMatrix(0, 0, mxREAL), mxCreateDoubleMatrix(0, 0, mxREAL),
                               mxCreateDoubleMatrix(0, 0, mxREAL), mxCreateDoubleScalar(0.0)};
  // Each parameter a finite real number, given to the module as a double (1 x 1), as `travon
  // sizes` and the Python package give them.
  for (int i = 1; i < nrhs; ++i) {
    const std::string what = "parameter " + std::to_string(i);
    const double value = travon::octave::numericScalar(kFunction, prhs[i], what);
    if (!std::isfinite(value)) fail(kFunction, what + " must be a finite real number");
    rhs.push_back(mxCreateDoubleScalar(value));
  }
  mxArray* sizes = nullptr;
  mexCallMATLAB(1, &sizes, static_cast<int>(rhs.size()), rhs.data(), module.c_str());
  if (sizes == nullptr || !travon::octave::isRealDouble(sizes) ||
      mxGetNumberOfElements(sizes) != static_cast<std::size_t>(SIZES_LENGTH)) {
    fail(kFunction, module + " answered no sizes vector");
  }

  const double* values = mxGetPr(sizes);
  if (values[SIZES_NUM_SFCN_PARAMS] != values[SIZES_SFCN_PARAMS_COUNT]) {
    const std::string text = travon::catalogue::parameterCountMessage(
        module, values[SIZES_NUM_SFCN_PARAMS], values[SIZES_SFCN_PARAMS_COUNT],
        "travon_sizes(\"" + module + "\"", ", ", ")");
    mxDestroyArray(sizes);
    fail(kFunction, text);
  }

  std::vector<std::string> names;
  for (const char* name : kSizeNames) {
    if (name != nullptr) names.emplace_back(name);
  }
  mxArray* named = travon::octave::structOf(names);
  for (int i = 0, field = 0; i < SIZES_LENGTH; ++i) {
    if (kSizeNames[i] != nullptr) mxSetFieldByNumber(named, 0, field++, mxCreateDoubleScalar(mxGetPr(sizes)[i]));
  }
  mxArray* result = travon::octave::structOf({"module", "sizes", "named"});
  mxSetFieldByNumber(result, 0, 0, mxCreateString(module.c_str()));
  mxSetFieldByNumber(result, 0, 1, travon::octave::column(mxGetPr(sizes), SIZES_LENGTH));
  mxSetFieldByNumber(result, 0, 2, named);
  plhs[0] = result;
}
