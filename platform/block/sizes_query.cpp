// The sizes query of a module through its entry.
#include "travon/sizes_query.h"

#include <new>
#include <stdexcept>

#include "travon/entry.h"
#include "travon/loader.h"
#include "travon/mex.h"
#include "travon/sfunction_abi.h"

namespace travon {

namespace {

// Host arrays of one call, destroyed with it.
struct CallArrays {
  std::vector<mxArray*> arrays;
  ~CallArrays() {
    for (mxArray* a : arrays) mxDestroyArray(a);
  }
};

}  // namespace

std::vector<double> querySizes(const std::string& module, const std::vector<double>& parameters) {
  const MexFunction entry = loadModule(module).entry;
  CallArrays right;
  for (int i = 0; i < 3; ++i) right.arrays.push_back(mxCreateDoubleMatrix(0, 0, mxREAL));
  right.arrays.push_back(mxCreateDoubleScalar(0.0));  // the registration flag
  for (double p : parameters) right.arrays.push_back(mxCreateDoubleScalar(p));
  for (mxArray* a : right.arrays) {
    if (a == nullptr) throw std::bad_alloc();
  }
  CallArrays left;
  left.arrays.assign(1, nullptr);
  try {
    callEntry(entry, 1, left.arrays.data(), static_cast<int>(right.arrays.size()),
              const_cast<const mxArray**>(right.arrays.data()));
  } catch (const EntryError& e) {
    throw std::runtime_error(module + ": " + e.what());
  }
  const mxArray* result = left.arrays[0];
  if (result == nullptr || !mxIsDouble(result) ||
      mxGetNumberOfElements(result) != static_cast<std::size_t>(SIZES_LENGTH)) {
    throw std::runtime_error(module + ": the entry returned no sizes vector");
  }
  return {mxGetPr(result), mxGetPr(result) + SIZES_LENGTH};
}

const char* sizeName(int index) {
  return index >= 0 && index < SIZES_LENGTH ? kSizeNames[index] : nullptr;
}

}  // namespace travon
