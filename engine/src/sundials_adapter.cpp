// SUNDIALS 6 forms of the calls that differ between its major versions (see sundials_adapter.h).
#include "sundials_adapter.h"

#include <arkode/arkode_arkstep.h>
#include <arkode/arkode_erkstep.h>
#include <cvode/cvode.h>

namespace travon::engine::sundials {
namespace {

void keepText(int /*code*/, const char* /*module*/, const char* function, char* message,
              void* text) {
  *static_cast<std::string*>(text) = std::string(function) + ": " + message;
}

}  // namespace

SUNContext newContext() {
  SUNContext ctx = nullptr;
  return SUNContext_Create(nullptr, &ctx) == 0 ? ctx : nullptr;
}

int keepErrorText(Package package, void* mem, std::string* text) {
  switch (package) {
    case Package::Erk: return ERKStepSetErrHandlerFn(mem, keepText, text);
    case Package::Ark: return ARKStepSetErrHandlerFn(mem, keepText, text);
    case Package::Cvode: return CVodeSetErrHandlerFn(mem, keepText, text);
  }
  return -1;
}

}  // namespace travon::engine::sundials
