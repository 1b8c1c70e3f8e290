// transmission/: the transmission block `Travon_sf`, a hydrostatic transmission (pump with charge
// pump, lines A and B, motor) generated from its block diagram.
//
// Owns: the block's registration and work data (registration.cpp, work_vectors.*), its optional
// machine parameter (its layout machine_parameters.h, its checks block_parameter.*), its
// non-finite constants (non_finite.*), its local data and signal layout (block_signals.h,
// constant_signals.cpp), the three unit children it builds, loads through the host (handing each
// its coefficient table when the machine gives one), starts and terminates (children.cpp), the
// order of the output computation (outputs.cpp) and the update, derivative and zero-crossing
// methods (states.cpp). The physics lives in the equation files (lookup, oil, signal_blocks, lines,
// charge_circuit, unit_points), on the machine's constants (machine_constants.*), which use no host
// types.
//
// May call: the standard library, the plug-in structure and services of travon/ (simstruct.h,
// mex.h, sfunction_abi.h) and, through the host's load call, the unit modules Kesmar, Lundor and
// Pirsel, whose methods it then calls through their method tables.
#pragma once

#include "travon/simstruct.h"

// Block methods, installed by the entry adapter (block_methods.cpp).
void mdlInitializeSizes(SimStruct* S);
void mdlInitializeSampleTimes(SimStruct* S);
void mdlStart(SimStruct* S);
void mdlInitializeConditions(SimStruct* S);
void mdlOutputs(SimStruct* S, int tid);
void mdlUpdate(SimStruct* S, int tid);
void mdlDerivatives(SimStruct* S);
void mdlZeroCrossings(SimStruct* S);
void mdlTerminate(SimStruct* S);

// Hooks a child's registration reaches through its structure.
bool registerChildInputPortCount(void* child, int count);
bool registerChildOutputPortCount(void* child, int count);
int reportNoDataTypeAccess(void* child, const char* name, int id);
