// Array, memory and message services the modules call (the MEX services).
//
// One source, two runtimes. A normal build declares here the services of the stand-in platform
// (one shared library, travon_mex); a build with TRAVON_MEX_RUNTIME_OCTAVE compiles the modules
// against GNU Octave's own <mex.h> instead, and the modules then run inside Octave. Either way every
// service and the entry `mexFunction` have C linkage, so a module exports the entry by its plain
// name and imports the services by theirs.
//
// The stand-in owns: host arrays of the classes a real runtime has (double, single, the integer
// classes, logical, char; complex and sparse doubles), host memory scoped to entry calls,
// warnings, the error call that never returns, and the call of another module by its name.
//
// Every module and the host link this one library, so that they share one allocation registry and
// one error mechanism. The behaviour the modules rely on:
//   - `mxCalloc` memory belongs to the innermost entry call under way and is freed when that call
//     returns, unless `mexMakeMemoryPersistent` was called on it; then it lives until `mxFree`.
//     Arrays follow the same rule (`mexMakeArrayPersistent`, `mxDestroyArray`). Memory allocated
//     while no entry call is under way is never freed automatically.
//   - `mexErrMsgTxt` never returns: it unwinds to the boundary of the current entry call, where the
//     host reports the text with the module and the method (see travon/entry.h).
//   - `mexCallMATLAB` resolves the name through the module loader and runs that module's entry as a
//     nested entry call; when that call fails, the caller's entry call ends with the same error.
#pragma once

#if defined(TRAVON_MEX_RUNTIME_OCTAVE)

#include <mex.h>

#else

#include <cstddef>

struct mxArray;  // opaque host array

extern "C" {

enum mxComplexity : int { mxREAL = 0, mxCOMPLEX = 1 };

// The class of a host array's elements.
enum mxClassID : int {
  mxUNKNOWN_CLASS = 0,
  mxDOUBLE_CLASS,
  mxSINGLE_CLASS,
  mxINT8_CLASS,
  mxUINT8_CLASS,
  mxINT16_CLASS,
  mxUINT16_CLASS,
  mxINT32_CLASS,
  mxUINT32_CLASS,
  mxINT64_CLASS,
  mxUINT64_CLASS,
  mxLOGICAL_CLASS,
  mxCHAR_CLASS,
};

typedef bool mxLogical;
typedef char16_t mxChar;     // one UTF-16 code unit
typedef std::size_t mwIndex;  // row indices and column starts of a sparse array

// Arrays are m x n, stored column by column. Creation returns null when the memory cannot be had.
// A numeric array may be complex: its imaginary parts are stored apart from its real parts.
mxArray* mxCreateDoubleMatrix(std::size_t m, std::size_t n, mxComplexity complexity);
mxArray* mxCreateDoubleScalar(double value);
// Any class but logical and char (null for those).
mxArray* mxCreateNumericMatrix(std::size_t m, std::size_t n, mxClassID classId,
                               mxComplexity complexity);
mxArray* mxCreateLogicalMatrix(std::size_t m, std::size_t n);
mxArray* mxCreateLogicalScalar(bool value);
// A 1 x N char array; each byte of the text becomes one character.
mxArray* mxCreateString(const char* text);
// A sparse double array with room for nzmax stored elements (at least 1), none stored yet.
mxArray* mxCreateSparse(std::size_t m, std::size_t n, std::size_t nzmax, mxComplexity complexity);
void mxDestroyArray(mxArray* a);

// The real doubles of a double array (of a sparse one: its stored elements); null for an array of
// any other class, and for an empty one.
double* mxGetPr(const mxArray* a);
// The imaginary doubles of a complex double array; null otherwise.
double* mxGetPi(const mxArray* a);
// The real elements of any array, of mxGetElementSize bytes each.
void* mxGetData(const mxArray* a);
void* mxGetImagData(const mxArray* a);
mwIndex* mxGetIr(const mxArray* a);  // sparse only, else null
mwIndex* mxGetJc(const mxArray* a);  // sparse only (n + 1 column starts), else null
std::size_t mxGetNzmax(const mxArray* a);

std::size_t mxGetM(const mxArray* a);
std::size_t mxGetN(const mxArray* a);
std::size_t mxGetNumberOfElements(const mxArray* a);
std::size_t mxGetElementSize(const mxArray* a);
mxClassID mxGetClassID(const mxArray* a);
bool mxIsNumeric(const mxArray* a);  // double, single and the integer classes
bool mxIsDouble(const mxArray* a);
bool mxIsLogical(const mxArray* a);
bool mxIsChar(const mxArray* a);
bool mxIsComplex(const mxArray* a);
bool mxIsSparse(const mxArray* a);
bool mxIsEmpty(const mxArray* a);
// The first real element as a double (of a sparse array: its first stored element); 0 when empty.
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

// The entry every module exports. A registration call may fill plhs[0] even when nlhs is 0: the
// caller always provides that one slot.
void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

}  // extern "C"

#endif

// The type of a module's entry, as the host holds it.
using MexFunction = void (*)(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
