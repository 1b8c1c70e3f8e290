// The unit block's methods: registration, sample time, outputs and terminate (see unit_block.h).
#include <cmath>

#include "sfunction.h"
#include "travon/mex.h"
#include "travon/simstruct.h"
#include "unit_block.h"
#include "unit_model.h"
#include "unit_outputs.h"

#ifndef TRAVON_UNIT_QL_SELECTOR
#error "TRAVON_UNIT_QL_SELECTOR (1: the module requests QL, 0: it does not) must be defined"
#endif

namespace {

constexpr int sampleTimeParameter = 0;
constexpr int configurationParameter = 1;
constexpr int parameterCount = 2;

// The selectors of Qs, Ms, Ps, Vi, QL: Ps is never requested.
constexpr double selectQs = 1.0;
constexpr double selectMs = 1.0;
constexpr double selectPs = 0.0;
constexpr double selectVi = 1.0;
constexpr double selectQL = TRAVON_UNIT_QL_SELECTOR;

const char* const parameterError[parameterCount] = {
    "Block parameter 0 (sample time) must be a non-empty real double array",
    "Block parameter 1 (Unit_configuration) must be a non-empty real double array",
};
const char* const zeroBulkModulusError =
    "Input 4 (bulk modulus) is zero: the compressibility flow is undefined";

// First element of block parameter `index`, or null (with the block's error status set) when the
// parameter is missing, empty, complex or not a real double array.
const double* parameterValue(SimStruct* S, int index) {
  const mxArray* a = nullptr;
  if (S->sfcnParams != nullptr && index < ssGetSFcnParamsCount(S)) a = ssGetSFcnParam(S, index);
  const double* value = nullptr;
  if (a != nullptr && mxIsDouble(a) && !mxIsComplex(a) && !mxIsEmpty(a)) value = mxGetPr(a);
  if (value == nullptr) ssSetErrorStatus(S, parameterError[index]);
  return value;
}

// Unit_configuration truncated toward zero. Values of magnitude 2 or more (and NaN) are none of the
// configurations; they map to 2, which the model rejects as any such value, without an
// out-of-range conversion.
int unitConfiguration(double value) {
  if (!(std::fabs(value) < 2.0)) return 2;
  return static_cast<int>(value);
}

void mdlInitializeSizes(SimStruct* S) {
  ssSetNumSFcnParams(S, parameterCount);
  if (ssGetSFcnParamsCount(S) != ssGetNumSFcnParams(S)) return;

  ssSetNumContStates(S, 0);
  ssSetNumDiscStates(S, 0);

  if (!ssSetNumInputPorts(S, 1)) return;
  ssSetInputPortWidth(S, 0, unit_block::inputWidth);
  ssSetInputPortRequiredContiguous(S, 0, 1);
  ssSetInputPortDirectFeedThrough(S, 0, 1);

  if (!ssSetNumOutputPorts(S, 1)) return;
  ssSetOutputPortWidth(S, 0, unit_block::outputWidth);

  ssSetNumSampleTimes(S, 1);
  ssSetNumRWork(S, 0);
  ssSetNumIWork(S, 0);
  ssSetNumPWork(S, 0);
  ssSetNumModes(S, 0);
  ssSetNumNonsampledZCs(S, 0);
  ssSetOptions(S, 0);
}

void mdlInitializeSampleTimes(SimStruct* S) {
  const double* period = parameterValue(S, sampleTimeParameter);
  if (period == nullptr) return;
  ssSetSampleTime(S, 0, *period == 0.0 ? CONTINUOUS_SAMPLE_TIME : *period);
}

void mdlInitializeConditions(SimStruct* /*S*/) {}

void mdlStart(SimStruct* /*S*/) {}

void mdlOutputs(SimStruct* S, int /*tid*/) {
  const double* configurationValue = parameterValue(S, configurationParameter);
  if (configurationValue == nullptr) return;
  const int configuration = unitConfiguration(*configurationValue);

  const double* u = ssGetInputPortRealSignal(S, 0);
  if (u[unit_block::inputBulkModulus] == 0.0) {
    ssSetErrorStatus(S, zeroBulkModulusError);
    return;
  }

  double quantities[unit_model::quantityCount];
  unit_model::fourQuadrantCalculation(u[unit_block::inputBt], u[unit_block::inputN],
                                      u[unit_block::inputDp], unit_block::smallDisplacementLimit,
                                      unit_block::smallSpeedLimit, unit_block::smallPressureLimit,
                                      configuration, selectQs, selectMs, selectPs, selectVi, selectQL,
                                      quantities);

  const double sigma = configuration == unit_model::asPUMP ? -1.0 : 1.0;
  unit_block::deriveUnitOutputs(u, sigma, quantities, ssGetOutputPortRealSignal(S, 0));
}

void mdlTerminate(SimStruct* /*S*/) { unit_model::rearmWarnings(); }

}  // namespace

const SimStructMethods sfunctionMethods = {
    mdlInitializeSizes,
    mdlInitializeSampleTimes,
    mdlInitializeConditions,
    mdlStart,
    mdlOutputs,
    nullptr,  // mdlUpdate
    nullptr,  // mdlDerivatives
    nullptr,  // mdlZeroCrossings
    nullptr,  // mdlGetTimeOfNextVarHit
    mdlTerminate,
};
