// Signal blocks that hold a discontinuous decision between major time steps. Each function is one
// block acting on the work-vector element it owns; `major` tells whether the call is at a major
// time step, where decisions are taken. Between major steps the stored decision is used as it is,
// so the solver sees a smooth right-hand side; the zero-crossing signals locate stale decisions.
// No host types: plain doubles, 32-bit codes and one-byte booleans.
#pragma once

#include <cstdint>

// Integrator held within [lower, upper]: at a major step the state is clamped in place (at or
// above upper -> upper, else at or below lower -> lower). Returns the (possibly clamped) state.
double limitedState(double& state, double lower, double upper, bool major);

// Saturation with held region code (+1 upper, 0 between, -1 lower), set at major steps.
double saturationHeld(double u, double lower, double upper, std::int32_t& region, bool major);

// Lower limit 0 with held region code (0 passing, -1 limited), set at major steps.
double lowerLimitZeroHeld(double u, std::int32_t& region, bool major);

// Held sign (+1, -1, 0; NaN gives 0), set at major steps; returns the code as a double.
double heldSign(double u, std::int32_t& sign, bool major);

// Absolute value with held sign mode (1 for u >= 0, else 0) set at major steps: returns u while
// the mode is positive, else -u, so a sign change between major steps yields a negative value.
double absoluteHeldSign(double u, std::int32_t& mode, bool major);

// Relay with switch-on point onPoint > switch-off point offPoint; the state changes at every
// evaluation. Returns +1.0 when on, -1.0 when off.
double relay(double u, double onPoint, double offPoint, bool& on);

// Initial-output override: 1.0 throughout the first evaluation instant of the run (the stored
// first output time starts at minus infinity), the input u afterwards. t is the current time.
double initialOutputOverride(double u, double t, double& firstOutputTime);

// Held comparison: stores `comparison` at major steps and returns the stored result.
bool heldComparison(bool comparison, bool& stored, bool major);

// Derivative record of a two-point derivative: time A, input at A, time B, input at B. A time of
// plus infinity marks an empty slot.
namespace derivativeRecord {
enum : int { timeA = 0, inputA = 1, timeB = 2, inputB = 3, size = 4 };
}

// Two-point derivative of input u at time t from the record: 0.0 while t is not later than both
// stored times, else (u - stored input) / (t - stored time) against the chosen earlier point.
double twoPointDerivative(const double record[derivativeRecord::size], double t, double u);

// Record rule of the update method: fill an empty slot first (A before B), otherwise overwrite the
// older slot (B on a tie) with (t, u).
void recordDerivativePoint(double record[derivativeRecord::size], double t, double u);

// Limit mode codes of an integrator held within limits.
namespace limitMode {
enum : std::int32_t {
  notAtLimit = 0,    // not at a limit at the last update
  leavingUpper = 1,  // at the upper limit with a negative input
  leavingLower = 2,  // at the lower limit with a positive input
  heldUpper = 3,     // held at the upper limit
  heldLower = 4,     // held at the lower limit
};
}

// Limit-mode rule of the update method for state x within [lower, upper] with input u (the
// state's rate). Limits are recognised by exact equality (the output clamp makes them exact).
// Returns true when the solver must be reset.
bool updateLimitMode(double x, double lower, double upper, double u, std::int32_t& mode);
