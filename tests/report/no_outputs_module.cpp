// NoOutputs: a module shaped like a unit block (two parameters, input width 5, output width 10)
// that provides no outputs method, for the map's error.
#include "sfunction.h"

namespace {

void mdlInitializeSizes(SimStruct* S) {
  ssSetNumSFcnParams(S, 2);
  if (ssGetSFcnParamsCount(S) != 2) return;
  ssSetNumSampleTimes(S, 1);
  if (!ssSetNumInputPorts(S, 1)) return;
  ssSetInputPortWidth(S, 0, 5);
  if (!ssSetNumOutputPorts(S, 1)) return;
  ssSetOutputPortWidth(S, 0, 10);
}

void mdlInitializeSampleTimes(SimStruct* S) { ssSetSampleTime(S, 0, 0.002); }
void mdlTerminate(SimStruct*) {}

}  // namespace

const SimStructMethods sfunctionMethods = {
    mdlInitializeSizes, mdlInitializeSampleTimes, nullptr, nullptr, nullptr,
    nullptr,            nullptr,                  nullptr, nullptr, mdlTerminate,
};
