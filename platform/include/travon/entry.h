// Host side of entry calls: how the host (and mexCallMATLAB) runs a module's code inside a scope of
// host memory and turns the error call into a reportable error.
//
// Part of travon_mex. Used by the loader, the hosted block, the engine and the application; never
// by the modules.
#pragma once

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

#include "travon/mex.h"

namespace travon {

// Raised by mexErrMsgTxt; carries the text. Caught at the boundary of the entry call.
class EntryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A scope of host memory. Opened by every entry call (and by every method call that the host makes
// through a method table); on close, frees the memory and arrays allocated in it that were not
// made persistent. Scopes nest. Opening and closing allocates nothing once the registry has grown
// to the run's working size.
class EntryScope {
 public:
  EntryScope();
  ~EntryScope();
  EntryScope(const EntryScope&) = delete;
  EntryScope& operator=(const EntryScope&) = delete;

 private:
  std::size_t mark_;
};

// Runs `fn` as one entry call: inside its own scope; an error call made inside ends it and is
// rethrown to the caller as EntryError (after the scope has been closed). The arrays the call
// leaves in plhs belong to the caller; with nlhs 0, plhs is null or has one slot (set to null
// before the call) that the entry may fill, as a real runtime provides.
void callEntry(MexFunction fn, int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

// Where warnings go. The default sink prints "Warning: <text>" on standard error. Returns the
// previous sink.
using WarningSink = std::function<void(const std::string& text)>;
WarningSink setWarningSink(WarningSink sink);

// Sends the warnings to `sink` for as long as it lives, then puts the previous sink back.
class WarningSinkScope {
 public:
  explicit WarningSinkScope(WarningSink sink) : previous_(setWarningSink(std::move(sink))) {}
  ~WarningSinkScope() { setWarningSink(std::move(previous_)); }
  WarningSinkScope(const WarningSinkScope&) = delete;
  WarningSinkScope& operator=(const WarningSinkScope&) = delete;

 private:
  WarningSink previous_;
};

// Host memory blocks and arrays alive now (scoped ones not yet freed, persistent ones not yet
// released): what a leak check compares before and after.
std::size_t liveAllocationCount();

}  // namespace travon
