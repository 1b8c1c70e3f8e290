// The plug-in structure of the stand-in simulator platform.
//
// Owns: the per-block structure `SimStruct` that the host hands to every block method, the model
// information that a block shares with the child blocks it builds, and the inline accessors through
// which blocks read and write both. Accessor names are those the block-diagram simulator's
// S-function interface uses, so that block code reads as it would against the real platform.
//
// May call: nothing but the standard library and the array declarations of `travon/mex.h`. A module
// includes this header and links against nothing but the array, memory and message services.
//
// Who fills what:
//   - the host (or a loading block, for its children) allocates the structure, its port records,
//     work-vector records, sample-time arrays, state vectors and parameter slots;
//   - the block's registration (`mdlInitializeSizes`) declares counts and port properties through
//     the accessors below; a count request (ports, work vectors) goes through a hook that the
//     owner installed and that may refuse it;
//   - the host's engine writes the model information (time, step kind, hit flags) before each call.
#pragma once

#include <cstdint>
#include <cstring>

#include "travon/mex.h"

struct SimStruct;

// ---------------------------------------------------------------------------------------------
// Constants
// ---------------------------------------------------------------------------------------------

// Data type identifiers of ports and work vectors.
enum : int {
  SS_DOUBLE = 0,
  SS_SINGLE = 1,
  SS_INT8 = 2,
  SS_UINT8 = 3,
  SS_INT16 = 4,
  SS_UINT16 = 5,
  SS_INT32 = 6,
  SS_UINT32 = 7,
  SS_BOOLEAN = 8,
  SS_INTEGER = 10,  // work-vector type: native 32-bit signed integer
  SS_POINTER = 11,  // work-vector type: one pointer per element
};

// Buffer optimisation options of a port.
enum : int {
  SS_NOT_REUSABLE_AND_GLOBAL = 0,
  SS_REUSABLE_AND_LOCAL = 1,
  SS_REUSABLE_AND_GLOBAL = 2,
  SS_NOT_REUSABLE_AND_LOCAL = 3,
};

// Block option bits of the options word.
enum : unsigned {
  SS_OPTION_EXCEPTION_FREE_CODE = 0x1u,
  SS_OPTION_DISALLOW_CONSTANT_SAMPLE_TIME = 0x100u,
  SS_OPTION_USE_TLC_WITH_ACCELERATOR = 0x800u,
};

// Special sample-time values.
inline constexpr double CONTINUOUS_SAMPLE_TIME = 0.0;
inline constexpr double FIXED_IN_MINOR_STEP_OFFSET = 1.0;
inline constexpr double INHERITED_SAMPLE_TIME = -1.0;

// Structure version level that a loading block writes into a child and packs into the load call.
inline constexpr int SIMSTRUCT_VERSION_LEVEL2 = 5200229;

// Step kind of the current call.
enum SimTimeStep : int { MINOR_TIME_STEP = 0, MAJOR_TIME_STEP = 1 };

// Solver kind of the model.
enum SolverMode : int { SOLVER_MODE_VARIABLE_STEP = 0, SOLVER_MODE_FIXED_STEP = 1 };

// Simulation mode. In the sizes-only mode the host merely asks for the registered sizes (the
// command-line query); blocks then leave the ports' own data-type fields alone.
enum SimulationMode : int { SS_SIMMODE_NORMAL = 0, SS_SIMMODE_SIZES_CALL_ONLY = 1 };

// ---------------------------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------------------------

// One input port.
struct SimStructInputPort {
  int width;
  int numDimensions;
  const int* dimensions;     // numDimensions sizes; may point at `width`
  int dataType;              // SS_DOUBLE, ...
  int directFeedThrough;     // 1 when the outputs read the port
  int requiredContiguous;    // 1 when the block reads the signal as one array
  int overWritable;
  int optimOpts;             // SS_REUSABLE_AND_LOCAL, ...
  double sampleTime;
  double offsetTime;
  const void* signal;        // contiguous signal of `width` elements
  int connected;
  int bufferDstPort;         // -1: none
};

// One output port.
struct SimStructOutputPort {
  int width;
  int numDimensions;
  const int* dimensions;
  int dataType;
  int optimOpts;
  double sampleTime;
  double offsetTime;
  void* signal;
  int connected;
  int notMerged;             // 1: the port's signal is not merged with another block's
};

// One data work vector. The owner allocates `array` (width elements of the type's size) after
// registration; a vector registered without a type is double.
struct SimStructDWork {
  char name[32];
  int width;
  int dataType;
  int complexSignal;
  void* array;
};

// Hooks through which a block's registration asks its owner for records. Each returns true when
// the request is granted (the owner has stored the count and, where it must, allocated records).
// A null hook means: store the count, the owner has provided the records already.
using SimStructCountHook = bool (*)(void* arg, int count);

// Port-dimension registration hooks of the model information. A null hook means: write the width
// straight into the port record.
using SimStructPortDimsHook = bool (*)(SimStruct* S, int port, int width);

// Data-type services of the host. The platform offers none to the modules of this system; a loading
// block points them at its own refusal.
using SimStructDataTypeHook = int (*)(void* arg, const char* name, int id);

struct SimStructDataTypeAccess {
  void* arg;
  SimStructDataTypeHook registerDataType;
  SimStructDataTypeHook getNumDataTypes;
  SimStructDataTypeHook getDataTypeId;
  SimStructDataTypeHook getDataTypeSize;
  SimStructDataTypeHook setDataTypeSize;
};

// Method table. Every block method takes its structure; outputs and update also take a task id.
using SimStructMethod = void (*)(SimStruct* S);
using SimStructTaskMethod = void (*)(SimStruct* S, int tid);

struct SimStructMethods {
  SimStructMethod mdlInitializeSizes;
  SimStructMethod mdlInitializeSampleTimes;
  SimStructMethod mdlInitializeConditions;
  SimStructMethod mdlStart;
  SimStructTaskMethod mdlOutputs;
  SimStructTaskMethod mdlUpdate;
  SimStructMethod mdlDerivatives;
  SimStructMethod mdlZeroCrossings;
  SimStructMethod mdlGetTimeOfNextVarHit;
  SimStructMethod mdlTerminate;
};

// Extension method table: carried by every structure, laid out by the host, read by nobody in
// this system (child methods are called through the main table).
struct SimStructExtensionMethods {
  SimStructMethod mdlCheckParameters;
  SimStructMethod mdlProcessParameters;
  SimStructMethod mdlSetWorkWidths;
  SimStructMethod mdlRTW;
};

// Model information: one record per model, shared by the top block and every child it builds.
struct SimStructModelInfo {
  double t;                       // current simulation time
  double* taskTimes;              // per task: the time of its latest hit (continuous: t)
  int simTimeStep;                // MAJOR_TIME_STEP or MINOR_TIME_STEP
  int solverMode;                 // SOLVER_MODE_VARIABLE_STEP or SOLVER_MODE_FIXED_STEP
  int simMode;                    // SS_SIMMODE_NORMAL or SS_SIMMODE_SIZES_CALL_ONLY
  int numSampleTimes;             // number of the model's tasks (sample times)
  int* sampleHits;                // per task: 1 when the task hits in this major step
  int* perTaskSampleHits;         // [i + j * numSampleTimes]: task i hits within task j
  int solverNeedsReset;           // set by blocks, cleared by the engine
  int zcCacheNeedsReset;
  int derivCacheNeedsReset;
  int stopRequested;
  SimStructPortDimsHook regInputPortDims;
  SimStructPortDimsHook regOutputPortDims;
  void* engine;                   // the engine's own context; blocks never read it
};

// The per-block structure.
struct SimStruct {
  // identity
  const char* modelName;          // S-function name of the module
  const char* path;               // block path in the diagram
  int version;                    // structure version level
  SimStruct* parent;              // loading block, or null
  SimStruct* root;                // top block of the model (itself for the top block)
  void* rtModel;                  // generated-model record, when there is one (not under the host)
  SimStructModelInfo* mdlInfo;

  // methods
  SimStructMethods methods;
  SimStructExtensionMethods* extensionMethods;

  // sizes
  int numContStates;
  int numDiscStates;
  int numSampleTimes;
  int numRWork;
  int numIWork;
  int numPWork;
  int numModes;
  int numNonsampledZCs;
  unsigned options;
  int rtwGeneratedSFcn;

  // parameters
  int numSFcnParams;              // declared by the block
  int sfcnParamsCount;            // supplied by the host
  const mxArray** sfcnParams;     // sfcnParamsCount slots
  unsigned* sfcnParamAttribs;     // one attribute word per parameter

  // ports
  int numInputPorts;
  int numOutputPorts;
  SimStructInputPort* inputPorts;
  SimStructOutputPort* outputPorts;
  SimStructCountHook regNumInputPorts;
  void* regNumInputPortsArg;
  SimStructCountHook regNumOutputPorts;
  void* regNumOutputPortsArg;

  // sample times
  double* sampleTimes;            // numSampleTimes periods
  double* offsetTimes;            // numSampleTimes offsets
  int* sampleTimeTaskIDs;         // numSampleTimes: the model task of each sample time

  // work vectors
  int numDWork;
  SimStructDWork* dwork;
  SimStructCountHook regNumDWork;
  void* regNumDWorkArg;

  // states and events (allocated by the host after registration)
  double* contStates;
  double* dX;
  unsigned char* contStateDisabled;
  double* nonsampledZCs;

  // children
  int numSFcns;
  SimStruct** childSFunctions;

  // host services
  SimStructDataTypeAccess regDataType;
  std::uint32_t checksums[4];
  void* userData;
  const char* errorStatus;        // read and written through the root (see ssSetErrorStatus)
};

// ---------------------------------------------------------------------------------------------
// Accessors
// ---------------------------------------------------------------------------------------------

// identity
inline const char* ssGetModelName(const SimStruct* S) { return S->modelName; }
inline void ssSetModelName(SimStruct* S, const char* name) { S->modelName = name; }
inline const char* ssGetPath(const SimStruct* S) { return S->path; }
inline void ssSetPath(SimStruct* S, const char* path) { S->path = path; }
inline int ssGetVersion(const SimStruct* S) { return S->version; }
inline void ssSetVersion(SimStruct* S, int v) { S->version = v; }
inline SimStruct* ssGetParentSS(const SimStruct* S) { return S->parent; }
inline void ssSetParentSS(SimStruct* S, SimStruct* p) { S->parent = p; }
inline SimStruct* ssGetRootSS(const SimStruct* S) { return S->root; }
inline void ssSetRootSS(SimStruct* S, SimStruct* r) { S->root = r; }
inline void* ssGetRTModel(const SimStruct* S) { return S->rtModel; }
inline void ssSetRTModel(SimStruct* S, void* m) { S->rtModel = m; }
inline SimStructModelInfo* ssGetMdlInfoPtr(const SimStruct* S) { return S->mdlInfo; }
inline void ssSetMdlInfoPtr(SimStruct* S, SimStructModelInfo* mi) { S->mdlInfo = mi; }

// error status: kept by the root structure of the model, so that a child's error is seen by its
// loading block and by the host alike.
inline SimStruct* ssRootOf(SimStruct* S) { return S->root != nullptr ? S->root : S; }
inline const SimStruct* ssRootOf(const SimStruct* S) { return S->root != nullptr ? S->root : S; }
inline void ssSetErrorStatus(SimStruct* S, const char* msg) { ssRootOf(S)->errorStatus = msg; }
inline const char* ssGetErrorStatus(const SimStruct* S) { return ssRootOf(S)->errorStatus; }

// sizes
inline void ssSetNumContStates(SimStruct* S, int n) { S->numContStates = n; }
inline int ssGetNumContStates(const SimStruct* S) { return S->numContStates; }
inline void ssSetNumDiscStates(SimStruct* S, int n) { S->numDiscStates = n; }
inline int ssGetNumDiscStates(const SimStruct* S) { return S->numDiscStates; }
inline void ssSetNumSampleTimes(SimStruct* S, int n) { S->numSampleTimes = n; }
inline int ssGetNumSampleTimes(const SimStruct* S) { return S->numSampleTimes; }
inline void ssSetNumRWork(SimStruct* S, int n) { S->numRWork = n; }
inline int ssGetNumRWork(const SimStruct* S) { return S->numRWork; }
inline void ssSetNumIWork(SimStruct* S, int n) { S->numIWork = n; }
inline int ssGetNumIWork(const SimStruct* S) { return S->numIWork; }
inline void ssSetNumPWork(SimStruct* S, int n) { S->numPWork = n; }
inline int ssGetNumPWork(const SimStruct* S) { return S->numPWork; }
inline void ssSetNumModes(SimStruct* S, int n) { S->numModes = n; }
inline int ssGetNumModes(const SimStruct* S) { return S->numModes; }
inline void ssSetNumNonsampledZCs(SimStruct* S, int n) { S->numNonsampledZCs = n; }
inline int ssGetNumNonsampledZCs(const SimStruct* S) { return S->numNonsampledZCs; }
inline void ssSetOptions(SimStruct* S, unsigned o) { S->options = o; }
inline unsigned ssGetOptions(const SimStruct* S) { return S->options; }
inline void ssSetRTWGeneratedSFcn(SimStruct* S, int v) { S->rtwGeneratedSFcn = v; }
inline int ssGetRTWGeneratedSFcn(const SimStruct* S) { return S->rtwGeneratedSFcn; }
inline void ssSetZCCacheNeedsReset(SimStruct* S, bool v) { S->mdlInfo->zcCacheNeedsReset = v ? 1 : 0; }
inline void ssSetDerivCacheNeedsReset(SimStruct* S, bool v) { S->mdlInfo->derivCacheNeedsReset = v ? 1 : 0; }

// parameters
inline void ssSetNumSFcnParams(SimStruct* S, int n) { S->numSFcnParams = n; }
inline int ssGetNumSFcnParams(const SimStruct* S) { return S->numSFcnParams; }
inline int ssGetSFcnParamsCount(const SimStruct* S) { return S->sfcnParamsCount; }
inline void ssSetSFcnParamsCount(SimStruct* S, int n) { S->sfcnParamsCount = n; }
inline const mxArray* ssGetSFcnParam(const SimStruct* S, int i) { return S->sfcnParams[i]; }
inline void ssSetSFcnParam(SimStruct* S, int i, const mxArray* a) { S->sfcnParams[i] = a; }
inline void ssSetSFcnParamsArray(SimStruct* S, const mxArray** slots) { S->sfcnParams = slots; }
inline void ssSetSFcnParamAttribsArray(SimStruct* S, unsigned* attribs) { S->sfcnParamAttribs = attribs; }

// ports: counts go through the owner's hooks, which may refuse
inline bool ssSetNumInputPorts(SimStruct* S, int n) {
  if (S->regNumInputPorts != nullptr) return S->regNumInputPorts(S->regNumInputPortsArg, n);
  S->numInputPorts = n;
  return true;
}
inline bool ssSetNumOutputPorts(SimStruct* S, int n) {
  if (S->regNumOutputPorts != nullptr) return S->regNumOutputPorts(S->regNumOutputPortsArg, n);
  S->numOutputPorts = n;
  return true;
}
inline int ssGetNumInputPorts(const SimStruct* S) { return S->numInputPorts; }
inline int ssGetNumOutputPorts(const SimStruct* S) { return S->numOutputPorts; }
inline void ssSetRegNumInputPortsFcn(SimStruct* S, SimStructCountHook f, void* arg) {
  S->regNumInputPorts = f;
  S->regNumInputPortsArg = arg;
}
inline void ssSetRegNumOutputPortsFcn(SimStruct* S, SimStructCountHook f, void* arg) {
  S->regNumOutputPorts = f;
  S->regNumOutputPortsArg = arg;
}

inline void ssSetInputPortWidth(SimStruct* S, int p, int w) { S->inputPorts[p].width = w; }
inline int ssGetInputPortWidth(const SimStruct* S, int p) { return S->inputPorts[p].width; }
inline void ssSetOutputPortWidth(SimStruct* S, int p, int w) { S->outputPorts[p].width = w; }
inline int ssGetOutputPortWidth(const SimStruct* S, int p) { return S->outputPorts[p].width; }
inline bool ssSetInputPortVectorDimension(SimStruct* S, int p, int w) {
  if (S->mdlInfo != nullptr && S->mdlInfo->regInputPortDims != nullptr)
    return S->mdlInfo->regInputPortDims(S, p, w);
  S->inputPorts[p].width = w;
  return true;
}
inline bool ssSetOutputPortVectorDimension(SimStruct* S, int p, int w) {
  if (S->mdlInfo != nullptr && S->mdlInfo->regOutputPortDims != nullptr)
    return S->mdlInfo->regOutputPortDims(S, p, w);
  S->outputPorts[p].width = w;
  return true;
}
inline void ssSetInputPortDataType(SimStruct* S, int p, int t) { S->inputPorts[p].dataType = t; }
inline int ssGetInputPortDataType(const SimStruct* S, int p) { return S->inputPorts[p].dataType; }
inline void ssSetOutputPortDataType(SimStruct* S, int p, int t) { S->outputPorts[p].dataType = t; }
inline int ssGetOutputPortDataType(const SimStruct* S, int p) { return S->outputPorts[p].dataType; }
inline void ssSetInputPortDirectFeedThrough(SimStruct* S, int p, int v) { S->inputPorts[p].directFeedThrough = v; }
inline int ssGetInputPortDirectFeedThrough(const SimStruct* S, int p) { return S->inputPorts[p].directFeedThrough; }
inline void ssSetInputPortRequiredContiguous(SimStruct* S, int p, int v) { S->inputPorts[p].requiredContiguous = v; }
inline int ssGetInputPortRequiredContiguous(const SimStruct* S, int p) { return S->inputPorts[p].requiredContiguous; }
inline void ssSetInputPortOverWritable(SimStruct* S, int p, int v) { S->inputPorts[p].overWritable = v; }
inline void ssSetInputPortOptimOpts(SimStruct* S, int p, int v) { S->inputPorts[p].optimOpts = v; }
inline void ssSetOutputPortOptimOpts(SimStruct* S, int p, int v) { S->outputPorts[p].optimOpts = v; }
inline void ssSetInputPortSampleTime(SimStruct* S, int p, double v) { S->inputPorts[p].sampleTime = v; }
inline void ssSetInputPortOffsetTime(SimStruct* S, int p, double v) { S->inputPorts[p].offsetTime = v; }
inline void ssSetOutputPortSampleTime(SimStruct* S, int p, double v) { S->outputPorts[p].sampleTime = v; }
inline void ssSetOutputPortOffsetTime(SimStruct* S, int p, double v) { S->outputPorts[p].offsetTime = v; }
inline void ssSetInputPortConnected(SimStruct* S, int p, int v) { S->inputPorts[p].connected = v; }
inline void ssSetOutputPortConnected(SimStruct* S, int p, int v) { S->outputPorts[p].connected = v; }
inline void ssSetOutputPortNotMerged(SimStruct* S, int p, int v) { S->outputPorts[p].notMerged = v; }
inline void ssSetInputPortBufferDstPort(SimStruct* S, int p, int v) { S->inputPorts[p].bufferDstPort = v; }
inline void ssSetInputPortSignal(SimStruct* S, int p, const void* sig) { S->inputPorts[p].signal = sig; }
inline void ssSetOutputPortSignal(SimStruct* S, int p, void* sig) { S->outputPorts[p].signal = sig; }
inline const void* ssGetInputPortSignal(const SimStruct* S, int p) { return S->inputPorts[p].signal; }
inline const double* ssGetInputPortRealSignal(const SimStruct* S, int p) {
  return static_cast<const double*>(S->inputPorts[p].signal);
}
inline void* ssGetOutputPortSignal(const SimStruct* S, int p) { return S->outputPorts[p].signal; }
inline double* ssGetOutputPortRealSignal(const SimStruct* S, int p) {
  return static_cast<double*>(S->outputPorts[p].signal);
}

// sample times
inline void ssSetSampleTime(SimStruct* S, int i, double v) { S->sampleTimes[i] = v; }
inline double ssGetSampleTime(const SimStruct* S, int i) { return S->sampleTimes[i]; }
inline void ssSetOffsetTime(SimStruct* S, int i, double v) { S->offsetTimes[i] = v; }
inline double ssGetOffsetTime(const SimStruct* S, int i) { return S->offsetTimes[i]; }
inline void ssSetSampleTimeTaskID(SimStruct* S, int i, int task) { S->sampleTimeTaskIDs[i] = task; }
inline int ssGetSampleTimeTaskID(const SimStruct* S, int i) { return S->sampleTimeTaskIDs[i]; }

// work vectors: the count goes through the owner's hook, which may refuse
inline bool ssSetNumDWork(SimStruct* S, int n) {
  if (S->regNumDWork != nullptr) return S->regNumDWork(S->regNumDWorkArg, n);
  S->numDWork = n;
  return true;
}
inline int ssGetNumDWork(const SimStruct* S) { return S->numDWork; }
inline void ssSetDWorkWidth(SimStruct* S, int i, int w) { S->dwork[i].width = w; }
inline int ssGetDWorkWidth(const SimStruct* S, int i) { return S->dwork[i].width; }
inline void ssSetDWorkDataType(SimStruct* S, int i, int t) { S->dwork[i].dataType = t; }
inline int ssGetDWorkDataType(const SimStruct* S, int i) { return S->dwork[i].dataType; }
inline void ssSetDWorkName(SimStruct* S, int i, const char* name) {
  std::strncpy(S->dwork[i].name, name, sizeof S->dwork[i].name - 1);
  S->dwork[i].name[sizeof S->dwork[i].name - 1] = '\0';
}
inline const char* ssGetDWorkName(const SimStruct* S, int i) { return S->dwork[i].name; }
inline void* ssGetDWork(const SimStruct* S, int i) { return S->dwork[i].array; }

// states and events
inline double* ssGetContStates(const SimStruct* S) { return S->contStates; }
inline double* ssGetdX(const SimStruct* S) { return S->dX; }
inline unsigned char* ssGetContStateDisabled(const SimStruct* S) { return S->contStateDisabled; }
inline double* ssGetNonsampledZCs(const SimStruct* S) { return S->nonsampledZCs; }

// children
inline void ssSetNumSFunctions(SimStruct* S, int n) { S->numSFcns = n; }
inline int ssGetNumSFunctions(const SimStruct* S) { return S->numSFcns; }
inline void ssSetSFunctions(SimStruct* S, SimStruct** list) { S->childSFunctions = list; }
inline SimStruct** ssGetSFunctions(const SimStruct* S) { return S->childSFunctions; }
inline SimStruct* ssGetSFunction(const SimStruct* S, int i) { return S->childSFunctions[i]; }

// host services
inline void ssSetUserData(SimStruct* S, void* d) { S->userData = d; }
inline void* ssGetUserData(const SimStruct* S) { return S->userData; }
inline void ssSetChecksumVal(SimStruct* S, int i, std::uint32_t v) { S->checksums[i] = v; }
inline std::uint32_t ssGetChecksumVal(const SimStruct* S, int i) { return S->checksums[i]; }

// model information and step queries
inline double ssGetT(const SimStruct* S) { return S->mdlInfo->t; }
inline int ssGetSimMode(const SimStruct* S) { return S->mdlInfo->simMode; }
inline int ssGetSolverMode(const SimStruct* S) { return S->mdlInfo->solverMode; }
inline bool ssIsVariableStepSolver(const SimStruct* S) {
  return S->mdlInfo->solverMode == SOLVER_MODE_VARIABLE_STEP;
}
inline bool ssIsMajorTimeStep(const SimStruct* S) { return S->mdlInfo->simTimeStep == MAJOR_TIME_STEP; }
inline bool ssIsMinorTimeStep(const SimStruct* S) { return S->mdlInfo->simTimeStep == MINOR_TIME_STEP; }
inline void ssSetSolverNeedsReset(SimStruct* S) { S->mdlInfo->solverNeedsReset = 1; }
inline void ssSetStopRequested(SimStruct* S, int v) { S->mdlInfo->stopRequested = v; }

// Time of the task that runs the block's sample time `sti`.
inline double ssGetTaskTime(const SimStruct* S, int sti) {
  return S->mdlInfo->taskTimes[S->sampleTimeTaskIDs[sti]];
}

// Whether the block's sample time `sti` has a hit in this call: always when the model has at most
// `sti` sample times or the sample time's task is not one of the model's; otherwise at a major
// step whose hit flag for that task is set.
inline bool ssIsSampleHit(const SimStruct* S, int sti, int /*tid*/) {
  const SimStructModelInfo* mi = S->mdlInfo;
  if (mi->numSampleTimes <= sti) return true;
  const int task = S->sampleTimeTaskIDs[sti];
  if (task < 0 || task >= mi->numSampleTimes) return true;
  return mi->simTimeStep == MAJOR_TIME_STEP && mi->sampleHits[task] != 0;
}

// Whether, at a major step, sample time `sti` hits within the task of the (slower or equal)
// sample time `prevSti`.
inline bool ssIsSpecialSampleHit(const SimStruct* S, int sti, int prevSti, int /*tid*/) {
  const SimStructModelInfo* mi = S->mdlInfo;
  if (mi->simTimeStep != MAJOR_TIME_STEP) return false;
  const int task = S->sampleTimeTaskIDs[sti];
  const int within = S->sampleTimeTaskIDs[prevSti];
  return mi->perTaskSampleHits[task + within * mi->numSampleTimes] != 0;
}
