// Start, initial conditions and terminate of the transmission block: its local data and the three
// unit children (motor, pump, charge pump) that it builds, has the host load, and owns.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "block_parameter.h"
#include "block_signals.h"
#include "non_finite.h"
#include "signal_blocks.h"
#include "transmission_block.h"
#include "travon/mex.h"
#include "travon/sfunction_abi.h"
#include "work_vectors.h"

namespace {

constexpr const char* fixedStepSolverMessage =
    "This Real-Time Workshop generated S-Function cannot be used in a simulation with a solver "
    "type of fixed-step because this S-Function was created from a model with solver type of "
    "variable-step solver and it has continuous time blocks. See the Solver page of the "
    "simulation parameters dialog.";
constexpr const char* allocationMessage = "memory allocation error in RTW generated S-Function";

constexpr int childCount = 3;
constexpr double childSampleTime = 0.002;  // s
constexpr int childTask = 2;               // the block's sample time 2, the unit rate

struct UnitChild {
  const char* module;
  const char* path;
  double unitConfiguration;  // 1 asMOTOR, 0 asPUMP
  int inputPosition;
  int outputPosition;
};

constexpr UnitChild unitChildren[childCount] = {
    {"Kesmar",
     "Travon/Travon: Dorvane+Fenlot/HYDROMOTOR  Dorvix/Veltra Dorvix/Veltra S-Function Quadrant "
     "Calculation3",
     1.0, sig::motorIn, sig::motorOut},
    {"Lundor",
     "Travon/Travon: Dorvane+Fenlot/HYDROGENERATOR  Fenmar/Veltra Fenmar/Veltra S-Function "
     "Quadrant Calculation3",
     0.0, sig::pumpIn, sig::pumpOut},
    {"Pirsel",
     "Travon/Travon: Dorvane+Fenlot/HYDROGENERATOR  Fenmar/Charge pump/Veltra Tasvel/Veltra "
     "S-Function Quadrant Calculation3",
     0.0, sig::chargeIn, sig::chargeOut},
};

char dataTypeAccessMessage[256];

TransmissionLocalData* localData(const SimStruct* S) {
  return static_cast<TransmissionLocalData*>(ssGetUserData(S));
}

bool failAllocation(SimStruct* S) {
  ssSetErrorStatus(S, allocationMessage);
  return false;
}

mxArray* persistentScalar(double value) {
  mxArray* a = mxCreateDoubleMatrix(1, 1, mxREAL);
  mxGetPr(a)[0] = value;
  mexMakeArrayPersistent(a);
  return a;
}

// A unit's coefficient table as a column of its cells, persistent.
mxArray* persistentTable(const double* cells, std::size_t count) {
  mxArray* a = mxCreateDoubleMatrix(count, 1, mxREAL);
  std::memcpy(mxGetPr(a), cells, count * sizeof(double));
  mexMakeArrayPersistent(a);
  return a;
}

// A child's parameters: sample time and Unit_configuration, and its coefficient table when the
// machine gives one.
constexpr int unitParameterCount = 2;
constexpr int unitParameterCountWithTable = 3;

// Has the host load the unit module onto `child`: the module's entry finds the structure through
// the packed address, checks its name, fills the method table and runs its registration.
void loadUnitModule(SimStruct* child, const char* module) {
  mxArray* rhs[4];
  rhs[0] = mxCreateDoubleMatrix(0, 0, mxREAL);
  rhs[1] = mxCreateDoubleMatrix(kPackedAddressLength, 1, mxREAL);
  packSimStructAddress(child, mxGetPr(rhs[1]));
  rhs[2] = mxCreateDoubleMatrix(0, 0, mxREAL);
  rhs[3] = mxCreateDoubleMatrix(1, 1, mxREAL);  // registration flag 0.0
  mxArray* lhs[1] = {nullptr};
  ssGetMdlInfoPtr(child)->regInputPortDims = nullptr;
  ssGetMdlInfoPtr(child)->regOutputPortDims = nullptr;
  mexCallMATLAB(1, lhs, 4, rhs, module);
  if (lhs[0] != nullptr) mxDestroyArray(lhs[0]);
  for (mxArray* a : rhs) mxDestroyArray(a);
}

// Builds child `index` on its zero-filled structure; false when an allocation failed.
bool setUpChild(SimStruct* S, int index, SimStruct* child, const UnitChild& unit,
                BlockSignals* signals) {
  child->sampleTimes = static_cast<double*>(std::calloc(1, sizeof(double)));
  if (child->sampleTimes == nullptr) return failAllocation(S);
  child->offsetTimes = static_cast<double*>(std::calloc(1, sizeof(double)));
  if (child->offsetTimes == nullptr) return failAllocation(S);
  child->sampleTimeTaskIDs = static_cast<int*>(std::calloc(1, sizeof(int)));
  if (child->sampleTimeTaskIDs == nullptr) return failAllocation(S);
  ssSetMdlInfoPtr(child, ssGetMdlInfoPtr(S));
  child->extensionMethods =
      static_cast<SimStructExtensionMethods*>(std::calloc(1, sizeof(SimStructExtensionMethods)));
  if (child->extensionMethods == nullptr) return failAllocation(S);

  ssSetRegNumInputPortsFcn(child, registerChildInputPortCount, child);
  child->inputPorts = static_cast<SimStructInputPort*>(std::calloc(1, sizeof(SimStructInputPort)));
  if (child->inputPorts == nullptr) return failAllocation(S);
  child->numInputPorts = 1;
  SimStructInputPort& in = child->inputPorts[0];
  in.requiredContiguous = 1;
  in.signal = &signals->value[unit.inputPosition];
  in.numDimensions = 1;
  in.dimensions = &in.width;
  in.width = unitPort::inputWidth;

  ssSetRegNumOutputPortsFcn(child, registerChildOutputPortCount, child);
  child->outputPorts =
      static_cast<SimStructOutputPort*>(std::calloc(1, sizeof(SimStructOutputPort)));
  if (child->outputPorts == nullptr) return failAllocation(S);
  child->numOutputPorts = 1;
  SimStructOutputPort& out = child->outputPorts[0];
  out.numDimensions = 1;
  out.dimensions = &out.width;
  out.width = unitPort::outputWidth;
  out.signal = &signals->value[unit.outputPosition];

  ssSetModelName(child, unit.module);
  ssSetPath(child, unit.path);

  if (ssGetRTModel(S) != nullptr) {
    ssSetRTModel(child, ssGetRTModel(S));
    ssSetParentSS(child, nullptr);
    ssSetRootSS(child, child);
  } else {
    ssSetParentSS(child, S);
    ssSetRootSS(child, ssRootOf(S));
  }
  ssSetVersion(child, SIMSTRUCT_VERSION_LEVEL2);

  std::size_t tableCells = 0;
  const double* table = childTable(S, index, &tableCells);
  const int parameterCount = table != nullptr ? unitParameterCountWithTable : unitParameterCount;
  auto** params =
      static_cast<const mxArray**>(std::calloc(parameterCount, sizeof(const mxArray*)));
  if (params == nullptr) return failAllocation(S);
  ssSetSFcnParamsArray(child, params);
  ssSetSFcnParamsCount(child, parameterCount);
  auto* attribs = static_cast<unsigned*>(mxCalloc(parameterCount, sizeof(unsigned)));
  if (attribs == nullptr) return failAllocation(S);
  mexMakeMemoryPersistent(attribs);
  ssSetSFcnParamAttribsArray(child, attribs);
  ssSetSFcnParam(child, 0, persistentScalar(childSampleTime));
  ssSetSFcnParam(child, 1, persistentScalar(unit.unitConfiguration));
  if (table != nullptr) ssSetSFcnParam(child, 2, persistentTable(table, tableCells));

  child->regDataType = {child, reportNoDataTypeAccess, reportNoDataTypeAccess,
                        reportNoDataTypeAccess, reportNoDataTypeAccess, reportNoDataTypeAccess};

  loadUnitModule(child, unit.module);

  child->methods.mdlInitializeSampleTimes(child);
  ssSetSampleTime(child, 0, childSampleTime);
  ssSetOffsetTime(child, 0, 0.0);
  ssSetSampleTimeTaskID(child, 0, childTask);

  ssSetNumNonsampledZCs(child, 0);
  ssSetInputPortConnected(child, 0, 1);
  ssSetOutputPortConnected(child, 0, 1);
  ssSetOutputPortNotMerged(child, 0, 1);
  ssSetInputPortBufferDstPort(child, 0, -1);
  return true;
}

// Local data, checksum and the three children; stops at the first failed allocation and keeps
// what it has (terminate frees it).
void allocateAndSetUp(SimStruct* S) {
  auto* data = static_cast<TransmissionLocalData*>(std::calloc(1, sizeof(TransmissionLocalData)));
  if (data == nullptr) {
    failAllocation(S);
    return;
  }
  ssSetUserData(S, data);
  data->signals = static_cast<BlockSignals*>(std::calloc(1, sizeof(BlockSignals)));
  if (data->signals == nullptr) {
    failAllocation(S);
    return;
  }
  for (double& v : data->signals->value) v = 0.0;
  std::size_t count = 0;
  const double* machineValues = machineVector(S, &count);
  data->machine = machineValues != nullptr ? machineConstants(machineValues) : builtInMachineConstants();
  data->constantRecord = constantSignalsOf(data->machine);
  data->constants = &data->constantRecord;
  data->previousValues = static_cast<unsigned char*>(std::calloc(1, previousValuesSize));
  if (data->previousValues == nullptr) {
    failAllocation(S);
    return;
  }

  for (int i = 0; i < 4; ++i) ssSetChecksumVal(S, i, modelChecksum[i]);
  ssSetNumSFunctions(S, childCount);

  auto* children = static_cast<SimStruct*>(std::calloc(childCount, sizeof(SimStruct)));
  if (children == nullptr) {
    failAllocation(S);
    return;
  }
  auto** list = static_cast<SimStruct**>(std::calloc(childCount, sizeof(SimStruct*)));
  if (list == nullptr) {
    std::free(children);
    failAllocation(S);
    return;
  }
  for (int i = 0; i < childCount; ++i) list[i] = &children[i];
  ssSetSFunctions(S, list);

  for (int i = 0; i < childCount; ++i) {
    if (!setUpChild(S, i, list[i], unitChildren[i], data->signals)) return;
  }
}

void freeChild(SimStruct* child) {
  std::free(child->sampleTimes);
  std::free(child->offsetTimes);
  std::free(child->sampleTimeTaskIDs);
  if (child->sfcnParamAttribs != nullptr) mxFree(child->sfcnParamAttribs);
  if (child->sfcnParams != nullptr) {
    for (int p = 0; p < ssGetSFcnParamsCount(child); ++p) {
      if (child->sfcnParams[p] != nullptr) mxDestroyArray(const_cast<mxArray*>(child->sfcnParams[p]));
    }
  }
  std::free(static_cast<void*>(child->sfcnParams));
  std::free(child->extensionMethods);
  std::free(child->inputPorts);
  std::free(child->outputPorts);
}

}  // namespace

bool registerChildInputPortCount(void* child, int count) {
  static_cast<SimStruct*>(child)->numInputPorts = count;
  return true;
}

bool registerChildOutputPortCount(void* child, int count) {
  static_cast<SimStruct*>(child)->numOutputPorts = count;
  return true;
}

int reportNoDataTypeAccess(void* child, const char* /*name*/, int /*id*/) {
  auto* S = static_cast<SimStruct*>(child);
  const char* module = ssGetModelName(S);
  if (std::strlen(module) < 128) {
    std::snprintf(dataTypeAccessMessage, sizeof dataTypeAccessMessage,
                  "S-function %s does not have a tlc file. It cannot use macros that access "
                  "regDataType field in simstruct.",
                  module);
  } else {
    std::snprintf(dataTypeAccessMessage, sizeof dataTypeAccessMessage, "%s",
                  "A S-function does not have a tlc file. It cannot use macros that access "
                  "regDataType field in simstruct.");
  }
  ssSetErrorStatus(S, dataTypeAccessMessage);
  return 0;
}

void mdlStart(SimStruct* S) {
  initNonFiniteValues(sizeof(double));
  if (!ssIsVariableStepSolver(S)) {
    ssSetErrorStatus(S, fixedStepSolverMessage);
    return;
  }
  if (!checkMachineParameter(S)) return;
  allocateAndSetUp(S);
  if (ssGetErrorStatus(S) != nullptr) return;

  localData(S)->signals->value[sig::motorSpeedHeld] = 0.0;
  for (int i = 0; i < childCount; ++i) {
    SimStruct* child = ssGetSFunction(S, i);
    child->methods.mdlStart(child);
    if (ssGetErrorStatus(child) != nullptr) return;
  }
  for (int i = dwork::chargeSpeedOverrideTime; i <= dwork::motorPressureOverrideTime; ++i)
    realWork(S, i)[0] = minusInfinity;
}

void mdlInitializeConditions(SimStruct* S) {
  double* x = ssGetContStates(S);
  realWork(S, dwork::lineAFrictionMemory)[0] = 0.0;
  x[state::lineAPressure] = 0.0;
  realWork(S, dwork::lineADerivativeRecord)[0] = plusInfinity;
  realWork(S, dwork::lineADerivativeRecord)[2] = plusInfinity;
  realWork(S, dwork::lineBFrictionMemory)[0] = 0.0;
  x[state::lineBPressure] = 0.0;
  realWork(S, dwork::motorSpeedSample)[0] = 0.0;
  x[state::motorModeLag] = 0.0;
  // Not at a limit before the first update, whatever the host left in the work vectors.
  intWork(S, dwork::lineALimitMode) = limitMode::notAtLimit;
  intWork(S, dwork::lineBLimitMode) = limitMode::notAtLimit;
  intWork(S, dwork::chargeLimitMode) = limitMode::notAtLimit;

  SimStruct* motor = ssGetSFunction(S, 0);
  motor->methods.mdlInitializeConditions(motor);
  if (ssGetErrorStatus(motor) != nullptr) return;

  realWork(S, dwork::lineBDerivativeRecord)[0] = plusInfinity;
  realWork(S, dwork::lineBDerivativeRecord)[2] = plusInfinity;
  x[state::pumpModeLag] = 0.0;

  SimStruct* pump = ssGetSFunction(S, 1);
  pump->methods.mdlInitializeConditions(pump);
  if (ssGetErrorStatus(pump) != nullptr) return;

  x[state::chargePressure] = 100000.0;  // Pa, atmospheric
  x[state::chargeModeLag] = 0.0;

  SimStruct* chargePump = ssGetSFunction(S, 2);
  chargePump->methods.mdlInitializeConditions(chargePump);
  if (ssGetErrorStatus(chargePump) != nullptr) return;

  for (int i = state::reliefAFlowLag; i <= state::chargeReliefFlowLagCopy; ++i) x[i] = 0.0;
}

void mdlTerminate(SimStruct* S) {
  SimStruct** list = ssGetSFunctions(S);
  if (list != nullptr) {
    for (int i = 0; i < childCount; ++i) {
      if (list[i]->methods.mdlTerminate != nullptr) list[i]->methods.mdlTerminate(list[i]);
    }
    for (int i = 0; i < childCount; ++i) freeChild(list[i]);
    std::free(list[0]);  // the block of the three structures
    std::free(static_cast<void*>(list));
    ssSetSFunctions(S, nullptr);
  }
  if (auto* data = localData(S); data != nullptr) {
    std::free(data->signals);
    std::free(data->previousValues);
    std::free(data);
    ssSetUserData(S, nullptr);
  }
}
