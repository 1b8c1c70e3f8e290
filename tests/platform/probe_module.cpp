// Probe: a module built only for the platform tests. One parameter (its mode, see probe_module.h);
// three sample times (continuous, 0.01 s, fixed in minor steps), two states, one zero crossing,
// an input of width 3, outputs of widths 2 and 2, work vectors: the call log and one pointer.
#include "probe_module.h"
#include "sfunction.h"
#include "travon/sfunction_abi.h"

namespace {

int mode(SimStruct* S) { return static_cast<int>(mxGetPr(ssGetSFcnParam(S, 0))[0]); }
double* callLog(SimStruct* S) { return static_cast<double*>(ssGetDWork(S, 0)); }
void** keptBlock(SimStruct* S) { return static_cast<void**>(ssGetDWork(S, 1)); }

void logCall(SimStruct* S, int code, int tid = 0) {
  callLog(S)[kLogLastCode] = code;
  callLog(S)[kLogLastTid] = tid;
}

void mdlInitializeSizes(SimStruct* S) {
  ssSetNumSFcnParams(S, 1);
  if (ssGetSFcnParamsCount(S) != 1) return;
  if (mode(S) == kProbeSizesErrorStatus) {
    ssSetErrorStatus(S, kProbeSizesRefusal);
    return;
  }
  if (mode(S) == kProbeSizesErrorCall) mexErrMsgTxt(kProbeSizesFailure);
  ssSetNumContStates(S, 2);
  ssSetNumNonsampledZCs(S, 1);
  ssSetNumSampleTimes(S, 3);
  if (!ssSetNumInputPorts(S, 1)) return;
  ssSetInputPortWidth(S, 0, 3);
  ssSetInputPortDirectFeedThrough(S, 0, 1);
  if (!ssSetNumOutputPorts(S, 2)) return;
  ssSetOutputPortWidth(S, 0, 2);
  ssSetOutputPortWidth(S, 1, 2);
  if (!ssSetNumDWork(S, 2)) return;
  ssSetDWorkWidth(S, 0, kLogLength);
  ssSetDWorkWidth(S, 1, 1);
  ssSetDWorkDataType(S, 1, SS_POINTER);
  ssSetOptions(S, SS_OPTION_DISALLOW_CONSTANT_SAMPLE_TIME);
}

void mdlInitializeSampleTimes(SimStruct* S) {
  ssSetSampleTime(S, 0, CONTINUOUS_SAMPLE_TIME);
  ssSetOffsetTime(S, 0, 0.0);
  ssSetSampleTime(S, 1, 0.01);
  ssSetOffsetTime(S, 1, 0.0);
  ssSetSampleTime(S, 2, CONTINUOUS_SAMPLE_TIME);
  ssSetOffsetTime(S, 2, FIXED_IN_MINOR_STEP_OFFSET);
}

// Has ProbeChild registered on a child structure, the way a loading block does.
void loadChild(SimStruct* S, const char* childName, double childParameter, const char* module) {
  auto* child = static_cast<SimStruct*>(mxCalloc(1, sizeof(SimStruct)));
  child->modelName = childName;
  child->parent = S;
  child->root = ssGetRootSS(S);
  child->mdlInfo = ssGetMdlInfoPtr(S);
  child->inputPorts = static_cast<SimStructInputPort*>(mxCalloc(1, sizeof(SimStructInputPort)));
  child->outputPorts = static_cast<SimStructOutputPort*>(mxCalloc(1, sizeof(SimStructOutputPort)));
  mxArray* parameter = mxCreateDoubleScalar(childParameter);
  const mxArray* slots[1] = {parameter};
  child->sfcnParams = slots;
  child->sfcnParamsCount = 1;

  mxArray* prhs[4] = {mxCreateDoubleMatrix(0, 0, mxREAL),
                      mxCreateDoubleMatrix(kPackedAddressLength, 1, mxREAL),
                      mxCreateDoubleMatrix(0, 0, mxREAL), mxCreateDoubleMatrix(1, 1, mxREAL)};
  packSimStructAddress(child, mxGetPr(prhs[1]));
  mxArray* plhs[1] = {nullptr};
  mexCallMATLAB(1, plhs, 4, prhs, module);
  callLog(S)[kLogAfterLoad] = mxGetPr(plhs[0])[SIZES_INPUT_WIDTH_0];
  mxDestroyArray(plhs[0]);
  for (mxArray* a : prhs) mxDestroyArray(a);
  mxDestroyArray(parameter);
  // the port records and the child structure are left to the end of the entry call
}

void mdlStart(SimStruct* S) {
  logCall(S, SFCN_START);
  switch (mode(S)) {
    case kProbeStartMemory:
      mxCalloc(16, sizeof(double));
      *keptBlock(S) = mxCalloc(16, sizeof(double));
      mexMakeMemoryPersistent(*keptBlock(S));
      break;
    case kProbeStartChildFails: loadChild(S, "ProbeChild", 1.0, "ProbeChild"); break;
    case kProbeStartChildLoads: loadChild(S, "ProbeChild", 0.0, "ProbeChild"); break;
    case kProbeStartChildMisnamed: loadChild(S, "ProbeOther", 0.0, "ProbeChild"); break;
    case kProbeStartMissingModule: loadChild(S, "ProbeChild", 0.0, "ProbeNowhere"); break;
    default: break;
  }
}

void mdlInitializeConditions(SimStruct* S) {
  logCall(S, SFCN_INITIALIZE_CONDITIONS);
  ssGetContStates(S)[0] = 0.5;
}

void mdlOutputs(SimStruct* S, int tid) {
  logCall(S, SFCN_OUTPUTS, tid);
  const double* u = ssGetInputPortRealSignal(S, 0);
  double* y0 = ssGetOutputPortRealSignal(S, 0);
  double* y1 = ssGetOutputPortRealSignal(S, 1);
  y0[0] = u[0] + u[1] + u[2];
  y0[1] = ssGetContStates(S)[0];
  y1[0] = ssIsSampleHit(S, 1, tid) ? 1.0 : 0.0;
  y1[1] = ssGetTaskTime(S, 1);
}

void mdlUpdate(SimStruct* S, int tid) { logCall(S, SFCN_UPDATE, tid); }

void mdlDerivatives(SimStruct* S) {
  logCall(S, SFCN_DERIVATIVES);
  ssGetdX(S)[0] = 1.0;
  ssGetdX(S)[1] = -ssGetContStates(S)[1];
}

void mdlZeroCrossings(SimStruct* S) {
  logCall(S, SFCN_ZERO_CROSSINGS);
  ssGetNonsampledZCs(S)[0] = ssGetContStates(S)[0] - 1.0;
}

void mdlTerminate(SimStruct* S) {
  logCall(S, SFCN_TERMINATE);
  callLog(S)[kLogTerminations] += 1.0;
  mxFree(*keptBlock(S));
  *keptBlock(S) = nullptr;
}

}  // namespace

const SimStructMethods sfunctionMethods = {
    mdlInitializeSizes, mdlInitializeSampleTimes, mdlInitializeConditions, mdlStart, mdlOutputs,
    mdlUpdate,          mdlDerivatives,           mdlZeroCrossings,        nullptr,  mdlTerminate,
};
