// Module-wide non-finite constants of the transmission block: the marks for "no value yet" in the
// derivative records and first-output times, and the infinite saturation limit. Written once by
// initNonFiniteValues at start, read-only afterwards. No host types.
#pragma once

#include <cstddef>

extern double plusInfinity;
extern double minusInfinity;
extern double notANumber;    // quiet NaN with the sign bit set
extern float plusInfinityF;
extern float minusInfinityF;
extern float notANumberF;

// Sets the six constants; `realSize` is the width in bytes of the model's real type (the block
// passes 8; with 4 the doubles are the float values widened, which gives the same values).
void initNonFiniteValues(std::size_t realSize);

// Classification tests: infinite when equal to either infinity of the type, not a number when
// unequal to itself.
bool isInfinite(double value);
bool isInfiniteF(float value);
bool isNotANumber(double value);
bool isNotANumberF(float value);
