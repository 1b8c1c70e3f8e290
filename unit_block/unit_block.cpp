// The unit block's methods: registration, sample time, outputs and terminate (see unit_block.h).
#include <cmath>
#include <cstddef>
#include <cstdio>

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
constexpr int tableParameter = 2;
// Sample time and Unit_configuration; a third parameter gives the unit's coefficient table.
constexpr int parameterCount = 2;
constexpr int parameterCountWithTable = 3;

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
// The text of the last table-parameter error (the error status points to it).
char tableParameterError[200];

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

// The coefficient table of block parameter 2 (null, with the block's error status set, when it is
// not a real double array of tableCellCount() values), or the unit's own table when the block has
// two parameters.
const double* coefficientTable(SimStruct* S) {
  if (ssGetSFcnParamsCount(S) != parameterCountWithTable) return unit_model::builtInTable();
  const mxArray* a = S->sfcnParams != nullptr ? ssGetSFcnParam(S, tableParameter) : nullptr;
  const std::size_t cells = static_cast<std::size_t>(unit_model::tableCellCount());
  if (a != nullptr && mxIsDouble(a) && !mxIsComplex(a) && mxGetNumberOfElements(a) == cells &&
      mxGetPr(a) != nullptr) {
    return mxGetPr(a);
  }
  std::snprintf(tableParameterError, sizeof tableParameterError,
                "Block parameter 2 (coefficient table) must be a real double array of %d values "
                "(400 rows of %d, the layout of coefficient_table.h), not %zu",
                unit_model::tableCellCount(), TABLE_WIDTH,
                a != nullptr ? mxGetNumberOfElements(a) : std::size_t{0});
  ssSetErrorStatus(S, tableParameterError);
  return nullptr;
}

// Unit_configuration truncated toward zero. Values of magnitude 2 or more (and NaN) are none of the
// configurations; they map to 2, which the model rejects as any such value, without an
// out-of-range conversion.
int unitConfiguration(double value) {
  if (!(std::fabs(value) < 2.0)) return 2;
  return static_cast<int>(value);
}

void mdlInitializeSizes(SimStruct* S) {
  const int supplied = ssGetSFcnParamsCount(S);
  ssSetNumSFcnParams(S, supplied == parameterCountWithTable ? parameterCountWithTable : parameterCount);
  if (supplied != ssGetNumSFcnParams(S)) return;
  if (coefficientTable(S) == nullptr) return;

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
  const double* table = coefficientTable(S);
  if (table == nullptr) return;

  const double* u = ssGetInputPortRealSignal(S, 0);
  if (u[unit_block::inputBulkModulus] == 0.0) {
    ssSetErrorStatus(S, zeroBulkModulusError);
    return;
  }

  double quantities[unit_model::quantityCount];
  unit_model::fourQuadrantCalculation(table, u[unit_block::inputBt], u[unit_block::inputN],
                                      u[unit_block::inputDp], unit_block::smallDisplacementLimit,
                                      unit_block::smallSpeedLimit, unit_block::smallPressureLimit,
                                      configuration, selectQs, selectMs, selectPs, selectVi, selectQL,
                                      quantities);

  const double sigma = configuration == unit_model::asPUMP ? -1.0 : 1.0;
  unit_block::deriveUnitOutputs(u, sigma, quantities, ssGetOutputPortRealSignal(S, 0));
}

void mdlTerminate(SimStruct* /*S*/) {
  unit_model::rearmWarnings();
  unit_model::forgetGivenTables();
}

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
