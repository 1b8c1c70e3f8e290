// The entry adapter, compiled into every module with TRAVON_SFUNCTION_NAME: the module's only
// export `mexFunction`, through which the host registers the block (its own structure for a
// command-line sizes query, or a child structure made by a loading block) and calls its methods.
//
// May call: the module's `sfunctionMethods`, the plug-in structure and travon_mex.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "sfunction.h"
#include "travon/mex.h"
#include "travon/sfunction_abi.h"

#ifndef TRAVON_SFUNCTION_NAME
#error "TRAVON_SFUNCTION_NAME must name the module (see travon_add_module)"
#endif

namespace {

constexpr const char* kOwnName = TRAVON_SFUNCTION_NAME;

#define TRAVON_ENTRY_NAME "MEX level2 S-function \"" TRAVON_SFUNCTION_NAME "\""

// --- error stubs for methods the block does not provide -------------------------------------

void missingZeroCrossings(SimStruct* S) {
  ssSetErrorStatus(S,
                   "To have nonsampled zero crossings, you must define MDL_ZERO_CROSSINGS and have "
                   "a mdlZeroCrossings routine");
}

void missingTimeOfNextVarHit(SimStruct* S) {
  ssSetErrorStatus(S,
                   "To have a variable sample time, you must define MDL_GET_TIME_OF_NEXT_VAR_HIT "
                   "and add a mdlGetTimeOfNextVarHit routine");
}

void installMethods(SimStruct* S) {
  S->methods = sfunctionMethods;
  if (S->methods.mdlZeroCrossings == nullptr) S->methods.mdlZeroCrossings = missingZeroCrossings;
  S->methods.mdlGetTimeOfNextVarHit = missingTimeOfNextVarHit;
}

// --- method calls -----------------------------------------------------------------------------

void runMethod(SimStruct* S, const mxArray* flag) {
  const double* values = mxGetPr(flag);
  const double code = values != nullptr ? std::trunc(values[0]) : -1.0;
  if (!(code >= 0.0 && code < static_cast<double>(SFCN_METHOD_CODE_COUNT))) {
    ssSetErrorStatus(S, "Invalid flag encountered in simulink");
    return;
  }
  const double taskId = mxGetNumberOfElements(flag) > 1 ? values[1] : 0.0;
  const int tid = taskId >= 0.0 && taskId < 1e9 ? static_cast<int>(taskId) : 0;
  const SimStructMethods& m = S->methods;
  switch (static_cast<int>(code)) {
    case SFCN_INITIALIZE_SIZES:
      if (m.mdlInitializeSizes != nullptr) m.mdlInitializeSizes(S);
      break;
    case SFCN_INITIALIZE_SAMPLE_TIMES:
      if (m.mdlInitializeSampleTimes != nullptr) m.mdlInitializeSampleTimes(S);
      break;
    case SFCN_START:
      if (m.mdlStart != nullptr) m.mdlStart(S);
      break;
    case SFCN_INITIALIZE_CONDITIONS:
      if (m.mdlInitializeConditions != nullptr) m.mdlInitializeConditions(S);
      break;
    case SFCN_OUTPUTS:
      if (m.mdlOutputs != nullptr) m.mdlOutputs(S, tid);
      break;
    case SFCN_UPDATE:
      if (m.mdlUpdate != nullptr) m.mdlUpdate(S, tid);
      break;
    case SFCN_DERIVATIVES:
      if (m.mdlDerivatives != nullptr) m.mdlDerivatives(S);
      break;
    case SFCN_ZERO_CROSSINGS:
      if (m.mdlZeroCrossings != nullptr) m.mdlZeroCrossings(S);
      break;
    case SFCN_GET_TIME_OF_NEXT_VAR_HIT:
      if (m.mdlGetTimeOfNextVarHit != nullptr) m.mdlGetTimeOfNextVarHit(S);
      break;
    case SFCN_TERMINATE:
      if (m.mdlTerminate != nullptr) m.mdlTerminate(S);
      break;
  }
}

// --- the module's own structure for a command-line sizes query --------------------------------
// Everything comes from host memory of the entry call and is freed when the call returns.

void* hostCalloc(std::size_t n, std::size_t size) {
  void* p = mxCalloc(n, size);
  if (p == nullptr && n != 0) mexErrMsgTxt(TRAVON_ENTRY_NAME ": out of host memory");
  return p;
}

bool grantInputPorts(void* arg, int count) {
  auto* S = static_cast<SimStruct*>(arg);
  if (count < 0) return false;
  S->inputPorts = static_cast<SimStructInputPort*>(hostCalloc(count, sizeof(SimStructInputPort)));
  S->numInputPorts = count;
  for (int p = 0; p < count; ++p) {
    S->inputPorts[p].numDimensions = 1;
    S->inputPorts[p].dimensions = &S->inputPorts[p].width;
    S->inputPorts[p].bufferDstPort = -1;
  }
  return true;
}

bool grantOutputPorts(void* arg, int count) {
  auto* S = static_cast<SimStruct*>(arg);
  if (count < 0) return false;
  S->outputPorts = static_cast<SimStructOutputPort*>(hostCalloc(count, sizeof(SimStructOutputPort)));
  S->numOutputPorts = count;
  for (int p = 0; p < count; ++p) {
    S->outputPorts[p].numDimensions = 1;
    S->outputPorts[p].dimensions = &S->outputPorts[p].width;
  }
  return true;
}

bool grantDWork(void* arg, int count) {
  auto* S = static_cast<SimStruct*>(arg);
  if (count < 0) return false;
  S->dwork = static_cast<SimStructDWork*>(hostCalloc(count, sizeof(SimStructDWork)));
  S->numDWork = count;
  return true;
}

SimStruct* ownStructure(int numParams, const mxArray* params[]) {
  auto* S = static_cast<SimStruct*>(hostCalloc(1, sizeof(SimStruct)));
  auto* info = static_cast<SimStructModelInfo*>(hostCalloc(1, sizeof(SimStructModelInfo)));
  info->simMode = SS_SIMMODE_SIZES_CALL_ONLY;
  info->solverMode = SOLVER_MODE_VARIABLE_STEP;
  info->simTimeStep = MAJOR_TIME_STEP;
  S->modelName = kOwnName;
  S->path = kOwnName;
  S->version = SIMSTRUCT_VERSION_LEVEL2;
  S->root = S;
  S->mdlInfo = info;
  S->sfcnParamsCount = numParams;
  S->sfcnParams = static_cast<const mxArray**>(hostCalloc(numParams, sizeof(const mxArray*)));
  S->sfcnParamAttribs = static_cast<unsigned*>(hostCalloc(numParams, sizeof(unsigned)));
  for (int i = 0; i < numParams; ++i) S->sfcnParams[i] = params[i];
  S->regNumInputPorts = grantInputPorts;
  S->regNumInputPortsArg = S;
  S->regNumOutputPorts = grantOutputPorts;
  S->regNumOutputPortsArg = S;
  S->regNumDWork = grantDWork;
  S->regNumDWorkArg = S;
  return S;
}

// --- registration -----------------------------------------------------------------------------

void fillSizes(const SimStruct* S, double* sizes) {
  sizes[SIZES_NUM_CONT_STATES] = S->numContStates;
  sizes[SIZES_NUM_DISC_STATES] = S->numDiscStates;
  sizes[SIZES_NUM_OUTPUT_PORTS] = S->numOutputPorts;
  sizes[SIZES_NUM_INPUT_PORTS] = S->numInputPorts;
  sizes[SIZES_NUM_SAMPLE_TIMES] = S->numSampleTimes;
  sizes[SIZES_NUM_SFCN_PARAMS] = S->numSFcnParams;
  sizes[SIZES_SFCN_PARAMS_COUNT] = S->sfcnParamsCount;
  sizes[SIZES_NUM_RWORK] = S->numRWork;
  sizes[SIZES_NUM_IWORK] = S->numIWork;
  sizes[SIZES_NUM_PWORK] = S->numPWork;
  sizes[SIZES_NUM_MODES] = S->numModes;
  sizes[SIZES_NUM_NONSAMPLED_ZCS] = S->numNonsampledZCs;
  sizes[SIZES_OPTIONS] = S->options;
  sizes[SIZES_NUM_DWORK] = S->numDWork;
  sizes[SIZES_VERSION] = S->version;
  sizes[SIZES_RTW_GENERATED] = S->rtwGeneratedSFcn;
  sizes[SIZES_NUM_SFUNCTIONS] = S->numSFcns;
  bool feedThrough = false;
  if (S->inputPorts != nullptr) {
    for (int p = 0; p < S->numInputPorts; ++p) {
      feedThrough = feedThrough || S->inputPorts[p].directFeedThrough != 0;
      if (p < 4) {
        sizes[SIZES_INPUT_WIDTH_0 + p] = S->inputPorts[p].width;
        sizes[SIZES_INPUT_FEEDTHROUGH_0 + p] = S->inputPorts[p].directFeedThrough;
      }
    }
  }
  sizes[SIZES_DIRECT_FEEDTHROUGH] = feedThrough ? 1.0 : 0.0;
  if (S->outputPorts != nullptr) {
    for (int p = 0; p < S->numOutputPorts && p < 4; ++p) sizes[SIZES_OUTPUT_WIDTH_0 + p] = S->outputPorts[p].width;
  }
  double elements = 0.0;
  if (S->dwork != nullptr) {
    for (int i = 0; i < S->numDWork; ++i) elements += S->dwork[i].width;
  }
  sizes[SIZES_DWORK_ELEMENTS] = elements;
  sizes[SIZES_ERROR] = ssGetErrorStatus(S) != nullptr ? 1.0 : 0.0;
}

// Whether `a` holds real, full doubles, m x n: only then are its elements read through mxGetPr
// (an array of another class holds elements of another size).
bool isRealDoubleMatrix(const mxArray* a, std::size_t m, std::size_t n) {
  return mxIsDouble(a) && !mxIsComplex(a) && !mxIsSparse(a) && mxGetM(a) == m && mxGetN(a) == n &&
         mxGetPr(a) != nullptr;
}

// The flag of a registration call: a real 1 x 1 double with an integer value, and 0.
void checkRegistrationFlag(const mxArray* flag) {
  if (!isRealDoubleMatrix(flag, 1, 1) || !std::isfinite(mxGetPr(flag)[0]) ||
      mxGetPr(flag)[0] != std::trunc(mxGetPr(flag)[0])) {
    mexErrMsgTxt("The 4th right hand argument, FLAG, passed to " TRAVON_ENTRY_NAME " must be an integer");
  }
  if (mxGetPr(flag)[0] != 0.0) mexErrMsgTxt("Invalid flag passed to " TRAVON_ENTRY_NAME);
}

// A child structure made by a loading block, when `x` carries its packed address: real doubles of
// the packed length, each word a 32-bit integer value, then the structure version.
SimStruct* packedChild(const mxArray* x) {
  if (!isRealDoubleMatrix(x, static_cast<std::size_t>(kPackedAddressLength), 1)) return nullptr;
  const double* words = mxGetPr(x);
  if (words[kPackedAddressLength - 1] != SIMSTRUCT_VERSION_LEVEL2) return nullptr;
  for (int i = 0; i < kPackedAddressLength - 1; ++i) {
    if (!(words[i] >= INT32_MIN && words[i] <= INT32_MAX) || words[i] != std::trunc(words[i])) {
      return nullptr;
    }
  }
  return unpackSimStructAddress(words);
}

void checkChildName(const SimStruct* S) {
  const char* name = S->modelName != nullptr ? S->modelName : "";
  if (std::strcmp(name, kOwnName) == 0) return;
  char text[512];
  std::snprintf(text, sizeof text,
                "S-function name mismatch. Name in source is \"#define S_FUNCTION_NAME %s\", whereas "
                "name of the S-function MEX file is \"%s\". The source needs to be updated",
                kOwnName, name);
  mexErrMsgTxt(text);
}

void registerBlock(mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  checkRegistrationFlag(prhs[3]);
  SimStruct* S = packedChild(prhs[1]);
  const bool ownStructureQuery = S == nullptr;
  if (ownStructureQuery) {
    S = ownStructure(nrhs - 4, prhs + 4);
  } else {
    checkChildName(S);
    S->version = static_cast<int>(mxGetPr(prhs[1])[kPackedAddressLength - 1]);
  }
  installMethods(S);
  if (S->methods.mdlInitializeSizes != nullptr) S->methods.mdlInitializeSizes(S);
  // A loading block reads the error status of its child itself; the command-line query has
  // nobody to read it, so it becomes the error of the call.
  if (ownStructureQuery && ssGetErrorStatus(S) != nullptr) mexErrMsgTxt(ssGetErrorStatus(S));
  mxArray* sizes = mxCreateDoubleMatrix(SIZES_LENGTH, 1, mxREAL);
  if (sizes == nullptr) mexErrMsgTxt(TRAVON_ENTRY_NAME ": out of host memory");
  fillSizes(S, mxGetPr(sizes));
  // Also with no left count, the caller's one slot takes the result (a prompt's `ans`); a host
  // that gives no slot at all gets none.
  if (plhs != nullptr) {
    plhs[0] = sizes;
  } else {
    mxDestroyArray(sizes);
  }
}

}  // namespace

__attribute__((visibility("default"))) void mexFunction(int nlhs, mxArray* plhs[], int nrhs,
                                                        const mxArray* prhs[]) {
  if (nrhs < 4) mexErrMsgTxt(TRAVON_ENTRY_NAME " must be called with at least 4 right hand arguments");
  if (nlhs < 0) {
    runMethod(reinterpret_cast<SimStruct*>(plhs[1]), prhs[3]);
    return;
  }
  if (nlhs > 1) mexErrMsgTxt(TRAVON_ENTRY_NAME " called with too many left hand arguments");
  registerBlock(plhs, nrhs, prhs);
}
