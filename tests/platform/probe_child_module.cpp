// ProbeChild: a module built only for the platform tests, loaded by name from Probe. One parameter:
// 1 makes its registration raise the error call. It provides no zero-crossing method.
#include "probe_module.h"
#include "sfunction.h"

namespace {

void mdlInitializeSizes(SimStruct* S) {
  ssSetNumSFcnParams(S, 1);
  if (ssGetSFcnParamsCount(S) != 1) return;
  if (mxGetPr(ssGetSFcnParam(S, 0))[0] == 1.0) mexErrMsgTxt(kProbeChildFailure);
  ssSetNumSampleTimes(S, 1);
  if (!ssSetNumInputPorts(S, 1)) return;
  ssSetInputPortWidth(S, 0, 5);
  if (!ssSetNumOutputPorts(S, 1)) return;
  ssSetOutputPortWidth(S, 0, 10);
}

void mdlInitializeSampleTimes(SimStruct* S) { ssSetSampleTime(S, 0, 0.002); }
void mdlOutputs(SimStruct*, int) {}
void mdlTerminate(SimStruct*) {}

}  // namespace

const SimStructMethods sfunctionMethods = {
    mdlInitializeSizes, mdlInitializeSampleTimes, nullptr, nullptr, mdlOutputs,
    nullptr,            nullptr,                  nullptr, nullptr, mdlTerminate,
};
