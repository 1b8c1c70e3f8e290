// The vector operations the SUNDIALS packages call most, as plain loops over serial vectors: with
// a dozen states the library's own versions spend most of their time choosing among special cases
// and calling one another (a linear combination falls back to a scale and a sum per vector).
// Every element is computed as the library computes it, so results stay the same to the bit
// (tests/engine/vector_ops_test.cpp compares them with the library's).
#pragma once

#include <nvector/nvector_serial.h>

namespace travon::engine {

// Puts the plain loops in the place of v's linear sum, scale, linear combination and weighted RMS
// norm. The packages clone their working vectors from the state vector, and a clone takes over its
// operations.
void useShortVectorOps(N_Vector v);

}  // namespace travon::engine
