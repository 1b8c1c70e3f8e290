// The SUNDIALS calls whose form depends on the library's major version, in one place. The build
// takes SUNDIALS 6 and stops at configure time on another major version (CMakeLists.txt).
// SUNDIALS 7 replaced the packages' error handlers (ERKStepSetErrHandlerFn, ARKStepSetErrHandlerFn,
// CVodeSetErrHandlerFn) by handlers on the context, SUNLS_SUCCESS by SUN_SUCCESS, and gave
// SUNContext_Create a communicator: building against it means changing this file and the version
// bound.
#pragma once

#include <sundials/sundials_context.h>
#include <sundials/sundials_linearsolver.h>

#include <string>

namespace travon::engine::sundials {

enum class Package { Erk, Ark, Cvode };

// A new context for one integrator; null when it cannot be made.
SUNContext newContext();

// Makes the package at `mem` keep the text of the error it reports last in *text ("function:
// message") instead of printing it. Returns the package's flag.
int keepErrorText(Package package, void* mem, std::string* text);

// What a linear solver's setup and solve return: success, or a factorization that met a zero pivot
// (recoverable: the package tries again with another step size).
inline constexpr int kSolverSucceeded = SUNLS_SUCCESS;
inline constexpr int kFactorizationFailed = SUNLS_LUFACT_FAIL;

}  // namespace travon::engine::sundials
