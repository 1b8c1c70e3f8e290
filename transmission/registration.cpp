// Registration of the transmission block: ports, sample times, states, work vectors.
#include <cstdio>

#include "block_signals.h"
#include "block_parameter.h"
#include "transmission_block.h"
#include "work_vectors.h"

namespace {

constexpr double unitRate = 0.002;  // s, the discrete rate of the three unit children

struct PortTiming {
  double sampleTime;
  double offset;
};

// Inputs: pump displacement setting (fixed in minor steps), pump shaft speed (continuous), motor
// shaft speed (unit rate), motor displacement setting (fixed in minor steps).
constexpr PortTiming inputTiming[4] = {
    {CONTINUOUS_SAMPLE_TIME, FIXED_IN_MINOR_STEP_OFFSET},
    {CONTINUOUS_SAMPLE_TIME, 0.0},
    {unitRate, 0.0},
    {CONTINUOUS_SAMPLE_TIME, FIXED_IN_MINOR_STEP_OFFSET},
};

constexpr unsigned blockOptions =
    SS_OPTION_DISALLOW_CONSTANT_SAMPLE_TIME | SS_OPTION_USE_TLC_WITH_ACCELERATOR;

}  // namespace

void mdlInitializeSizes(SimStruct* S) {
  ssSetNumSampleTimes(S, 3);
  ssSetNumContStates(S, state::count);
  ssSetNumNonsampledZCs(S, zc::count);
  ssSetZCCacheNeedsReset(S, true);
  ssSetDerivCacheNeedsReset(S, false);

  if (!ssSetNumOutputPorts(S, 2)) return;
  const bool writePortTypes = ssGetSimMode(S) != SS_SIMMODE_SIZES_CALL_ONLY;
  for (int port = 0; port < 2; ++port) {
    if (!ssSetOutputPortVectorDimension(S, port, 1)) return;
    if (writePortTypes) ssSetOutputPortDataType(S, port, SS_DOUBLE);
    ssSetOutputPortSampleTime(S, port, unitRate);
    ssSetOutputPortOffsetTime(S, port, 0.0);
    ssSetOutputPortOptimOpts(S, port, SS_REUSABLE_AND_LOCAL);
  }

  if (!ssSetNumInputPorts(S, 4)) return;
  for (int port = 0; port < 4; ++port) {
    if (!ssSetInputPortVectorDimension(S, port, 1)) return;
    if (writePortTypes) ssSetInputPortDataType(S, port, SS_DOUBLE);
    ssSetInputPortDirectFeedThrough(S, port, 1);
    ssSetInputPortSampleTime(S, port, inputTiming[port].sampleTime);
    ssSetInputPortOffsetTime(S, port, inputTiming[port].offset);
    ssSetInputPortOverWritable(S, port, 0);
    ssSetInputPortOptimOpts(S, port, SS_NOT_REUSABLE_AND_GLOBAL);
  }

  ssSetRTWGeneratedSFcn(S, 1);

  if (!ssSetNumDWork(S, dwork::count)) return;
  for (int i = 0; i < dwork::count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "DWORK%d", i);
    ssSetDWorkName(S, i, name);
    ssSetDWorkWidth(S, i, workVectorLayout[i].width);
    if (workVectorLayout[i].typed) ssSetDWorkDataType(S, i, workVectorLayout[i].dataType);
  }

  // No parameter (the built-in machine) or the machine vector; any other count is reported by the
  // host itself, against the count of none.
  const int supplied = ssGetSFcnParamsCount(S);
  ssSetNumSFcnParams(S, supplied == machineParameterCount ? machineParameterCount : 0);
  if (supplied != ssGetNumSFcnParams(S) || !checkMachineParameter(S)) return;
  if (ssGetErrorStatus(S) == nullptr) ssSetOptions(S, blockOptions);
}

// Sample times 0 (continuous), 1 (continuous, fixed in minor steps), 2 (the unit rate).
void mdlInitializeSampleTimes(SimStruct* S) {
  ssSetSampleTime(S, 0, CONTINUOUS_SAMPLE_TIME);
  ssSetOffsetTime(S, 0, 0.0);
  ssSetSampleTime(S, 1, CONTINUOUS_SAMPLE_TIME);
  ssSetOffsetTime(S, 1, FIXED_IN_MINOR_STEP_OFFSET);
  ssSetSampleTime(S, 2, unitRate);
  ssSetOffsetTime(S, 2, 0.0);
}
