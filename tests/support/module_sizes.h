// A module's command-line sizes query with block parameters of any size (each a column), for the
// tests of the modules' optional parameters (the platform's querySizes takes 1 x 1 values only).
// Needs travon_block.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "travon/entry.h"
#include "travon/loader.h"
#include "travon/mex.h"

namespace travon::test_support {

// The sizes vector the module answers; the module's error is thrown as the entry throws it.
inline std::vector<double> moduleSizes(const std::string& module,
                                       const std::vector<std::vector<double>>& parameters) {
  const LoadedModule& loaded = loadModule(module);
  // The right arrays are destroyed also when the entry raises the module's error.
  struct Arrays {
    std::vector<mxArray*> all;
    ~Arrays() {
      for (mxArray* a : all) mxDestroyArray(a);
    }
  } rhs{{mxCreateDoubleMatrix(0, 0, mxREAL), mxCreateDoubleMatrix(0, 0, mxREAL),
         mxCreateDoubleMatrix(0, 0, mxREAL), mxCreateDoubleScalar(0.0)}};
  for (const std::vector<double>& p : parameters) {
    mxArray* a = mxCreateDoubleMatrix(p.size(), 1, mxREAL);
    std::copy(p.begin(), p.end(), mxGetPr(a));
    rhs.all.push_back(a);
  }
  mxArray* lhs[1] = {nullptr};
  std::vector<const mxArray*> args(rhs.all.begin(), rhs.all.end());
  callEntry(loaded.entry, 1, lhs, static_cast<int>(args.size()), args.data());
  std::vector<double> sizes(mxGetPr(lhs[0]), mxGetPr(lhs[0]) + mxGetNumberOfElements(lhs[0]));
  mxDestroyArray(lhs[0]);
  return sizes;
}

}  // namespace travon::test_support
