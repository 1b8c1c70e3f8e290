// The transmission block's machine parameter as the block reads it from its structure: the
// checks of registration and start, and where each unit's table lies in it.
#pragma once

#include <cstddef>

#include "travon/simstruct.h"

// The block parameters it takes: none (the built-in machine) or the machine vector.
inline constexpr int machineParameterCount = 1;

// The machine vector's values and their count, or null when the block has no parameter.
const double* machineVector(const SimStruct* S, std::size_t* count);

// Checks the machine parameter when the block has one: a non-empty real double array laid out as
// machine_parameters.h says. False, with the block's error status set, when it is not.
bool checkMachineParameter(SimStruct* S);

// The table the machine vector gives unit child `child` (0 motor, 1 pump, 2 charge pump) and its
// cell count; null for the unit's built-in table (and without a parameter).
const double* childTable(const SimStruct* S, int child, std::size_t* cells);
