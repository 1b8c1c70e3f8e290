// Entry calls: the scope of host memory around each call into a module, and the call of a module
// by its name.
#include <vector>

#include "registry.h"
#include "travon/entry.h"
#include "travon/loader.h"

namespace travon {

using detail::AllocationHeader;
using detail::kUnscoped;
using detail::registry;

EntryScope::EntryScope() : mark_(registry().openScope()) {}

EntryScope::~EntryScope() { registry().closeScope(mark_); }

std::size_t liveAllocationCount() { return registry().live(); }

void callEntry(MexFunction fn, int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  detail::Registry& reg = registry();
  const std::size_t mark = reg.openScope();
  try {
    fn(nlhs, plhs, nrhs, prhs);
  } catch (...) {
    reg.closeScope(mark);
    throw;
  }
  // The left arrays of a successful call belong to the caller: they move to the enclosing scope.
  // A call with no left count may still fill the one slot a caller always provides (a null plhs
  // has none); a method call, left count below 0, carries no arrays in its left slots.
  std::vector<AllocationHeader*> results;
  const int slots = nlhs == 0 && plhs != nullptr ? 1 : nlhs;
  for (int i = 0; i < slots; ++i) {
    if (plhs[i] == nullptr) continue;
    AllocationHeader* header = detail::arrayHeader(plhs[i]);
    if (header->slot == kUnscoped || header->slot < mark) continue;
    reg.release(header);
    results.push_back(header);
  }
  reg.closeScope(mark);
  for (AllocationHeader* header : results) reg.adopt(header);
}

}  // namespace travon

int mexCallMATLAB(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[], const char* name) {
  const travon::LoadedModule* module = nullptr;
  try {
    module = &travon::loadModule(name != nullptr ? name : "");
  } catch (const travon::LoadError& e) {
    // The caller does not test the result: a module that cannot be called ends its entry call.
    throw travon::EntryError(e.what());
  }
  travon::callEntry(module->entry, nlhs, plhs, nrhs, const_cast<const mxArray**>(prhs));
  return 0;
}
