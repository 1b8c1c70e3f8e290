// Array, memory and message services of the stand-in platform (one shared library, travon_mex).
//
// Owns: host arrays (real double matrices), host memory scoped to entry calls, warnings, the error
// call that never returns, and the call of another module by its name.
//
// Every module and the host link this one library, so that they share one allocation registry and
// one error mechanism. The declarations are the names the modules call; the behaviour is what the
// modules rely on:
//   - `mxCalloc` memory belongs to the innermost entry call under way and is freed when that call
//     returns, unless `mexMakeMemoryPersistent` was called on it; then it lives until `mxFree`.
//     Arrays follow the same rule (`mexMakeArrayPersistent`, `mxDestroyArray`). Memory allocated
//     while no entry call is under way is never freed automatically.
//   - `mexErrMsgTxt` never returns: it unwinds to the boundary of the current entry call, where the
//     host reports the text with the module and the method (see travon/entry.h).
//   - `mexCallMATLAB` resolves the name through the module loader and runs that module's entry as a
//     nested entry call; when that call fails, the caller's entry call ends with the same error.
#pragma once

#include <cstddef>

struct mxArray;  // opaque host array

enum mxComplexity : int { mxREAL = 0, mxCOMPLEX = 1 };

// arrays
mxArray* mxCreateDoubleMatrix(std::size_t m, std::size_t n, mxComplexity complexity);
mxArray* mxCreateDoubleScalar(double value);
void mxDestroyArray(mxArray* a);
double* mxGetPr(const mxArray* a);
std::size_t mxGetM(const mxArray* a);
std::size_t mxGetN(const mxArray* a);
std::size_t mxGetNumberOfElements(const mxArray* a);
bool mxIsNumeric(const mxArray* a);
bool mxIsDouble(const mxArray* a);
bool mxIsComplex(const mxArray* a);
bool mxIsEmpty(const mxArray* a);
double mxGetScalar(const mxArray* a);
double mxGetNaN();
double mxGetInf();

// memory
void* mxCalloc(std::size_t n, std::size_t size);
void* mxMalloc(std::size_t size);
void mxFree(void* p);
void mexMakeMemoryPersistent(void* p);
void mexMakeArrayPersistent(mxArray* a);

// messages
void mexWarnMsgTxt(const char* text);
[[noreturn]] void mexErrMsgTxt(const char* text);
[[noreturn]] void mexErrMsgIdAndTxt(const char* id, const char* format, ...);
void mexPrintf(const char* format, ...);

// calling a module by name
int mexCallMATLAB(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[], const char* name);

// The entry every module exports.
using MexFunction = void (*)(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
