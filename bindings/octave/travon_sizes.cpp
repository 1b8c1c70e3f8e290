// travon_sizes for Octave: s = travon_sizes(module, params...). The command-line sizes query of a
// module's MEX file through Octave's mexCallMATLAB, answered as `travon sizes --json` answers it:
// module, sizes (38 x 1) and named (the named entries). Help: travon_sizes.m.
#include <string>
#include <vector>

#include "octave_values.h"
#include "travon/sfunction_abi.h"

namespace {

constexpr const char* kFunction = "travon_sizes";

using travon::octave::fail;

std::string moduleName(const mxArray* a) {
  const std::string module = travon::octave::text(kFunction, a, "the module");
  for (const char* known : {"Travon_sf", "Kesmar", "Lundor", "Pirsel"}) {
    if (module == known) return module;
  }
  fail(kFunction, "unknown module '" + module + "' (known: Travon_sf, Kesmar, Lundor, Pirsel)");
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
  for (int i = 1; i < nrhs; ++i) rhs.push_back(mxDuplicateArray(prhs[i]));
  mxArray* sizes = nullptr;
  mexCallMATLAB(1, &sizes, static_cast<int>(rhs.size()), rhs.data(), module.c_str());
  if (sizes == nullptr || !travon::octave::isRealDouble(sizes) ||
      mxGetNumberOfElements(sizes) != static_cast<std::size_t>(SIZES_LENGTH)) {
    fail(kFunction, module + " answered no sizes vector");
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
