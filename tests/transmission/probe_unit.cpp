// A stand-in unit module for the transmission block's tests, built under each unit's name. It
// records its load call and method calls (probe_unit.h), registers like a unit (one input of
// width 5, one output of width 10, two parameters, one sample time), derives a deliberately
// different sample time, and fails on request: PROBE_FAIL_LOAD, PROBE_FAIL_START or
// PROBE_FAIL_OUTPUTS set to its name makes that step fail (the outputs by error status).
#include <cstdlib>
#include <cstring>

#include "probe_unit.h"
#include "travon/mex.h"
#include "travon/sfunction_abi.h"

namespace {

ProbeRecord record;

bool failureRequested(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && std::strcmp(value, PROBE_NAME) == 0;
}

void probeInitializeSizes(SimStruct* S) {
  ssSetNumSFcnParams(S, 2);
  if (!ssSetNumInputPorts(S, 1)) return;
  ssSetInputPortVectorDimension(S, 0, 5);
  if (!ssSetNumOutputPorts(S, 1)) return;
  ssSetOutputPortVectorDimension(S, 0, 10);
  ssSetNumSampleTimes(S, 1);
}

void probeInitializeSampleTimes(SimStruct* S) {
  ssSetSampleTime(S, 0, 0.5);
  ssSetOffsetTime(S, 0, 0.25);
}

void probeStart(SimStruct* S) {
  ++record.starts;
  if (failureRequested("PROBE_FAIL_START")) ssSetErrorStatus(S, "probe start failed");
}

void probeInitializeConditions(SimStruct*) { ++record.initialConditions; }

// Output k is k times the first input, so the tests can tell a fresh call from a held value.
void probeOutputs(SimStruct* S, int) {
  ++record.outputs;
  if (failureRequested("PROBE_FAIL_OUTPUTS")) {
    ssSetErrorStatus(S, "probe outputs failed");
    return;
  }
  const double* in = ssGetInputPortRealSignal(S, 0);
  double* out = ssGetOutputPortRealSignal(S, 0);
  for (int k = 0; k < 10; ++k) out[k] = k * in[0];
}

void probeTerminate(SimStruct*) { ++record.terminates; }

}  // namespace

__attribute__((visibility("default"))) void mexFunction(int nlhs, mxArray* plhs[], int nrhs,
                                                        const mxArray* prhs[]) {
  record = {};
  record.nlhs = nlhs;
  record.nrhs = nrhs;
  for (int i = 0; i < 4 && i < nrhs; ++i) {
    record.rows[i] = mxGetM(prhs[i]);
    record.columns[i] = mxGetN(prhs[i]);
  }
  if (nrhs < 4 || mxGetM(prhs[1]) != static_cast<std::size_t>(kPackedAddressLength))
    mexErrMsgTxt("probe: not a load call");
  std::memcpy(record.addressVector, mxGetPr(prhs[1]), sizeof(double) * kPackedAddressLength);
  record.registrationFlag = mxGetPr(prhs[3])[0];
  SimStruct* S = unpackSimStructAddress(mxGetPr(prhs[1]));
  record.decodedAddress = S;
  record.portDimensionHooksCleared =
      S->mdlInfo->regInputPortDims == nullptr && S->mdlInfo->regOutputPortDims == nullptr;
  record.portCountHooksInstalled = S->regNumInputPorts != nullptr && S->regNumOutputPorts != nullptr;
  record.parameters[0] = mxGetPr(ssGetSFcnParam(S, 0))[0];
  record.parameters[1] = mxGetPr(ssGetSFcnParam(S, 1))[0];
  record.versionAtLoad = ssGetVersion(S);
  if (failureRequested("PROBE_FAIL_LOAD")) mexErrMsgTxt("probe load failed");

  S->methods.mdlInitializeSizes = probeInitializeSizes;
  S->methods.mdlInitializeSampleTimes = probeInitializeSampleTimes;
  S->methods.mdlStart = probeStart;
  S->methods.mdlInitializeConditions = probeInitializeConditions;
  S->methods.mdlOutputs = probeOutputs;
  S->methods.mdlTerminate = probeTerminate;
  ssSetUserData(S, &record);
  probeInitializeSizes(S);
  if (nlhs == 1) plhs[0] = mxCreateDoubleMatrix(1, 1, mxREAL);
}
