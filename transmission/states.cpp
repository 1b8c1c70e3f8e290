// Update, derivative and zero-crossing methods of the transmission block's twelve states.
#include "block_signals.h"
#include "charge_circuit.h"
#include "lines.h"
#include "non_finite.h"
#include "signal_blocks.h"
#include "transmission_block.h"
#include "work_vectors.h"

namespace {

// Integrators held within limits: states 0 and 1 (line pressures) and 4 (charge pressure).
struct LimitedState {
  int state;
  double lower;  // Pa
  double upper;  // Pa
  int mode;      // work vector of its limit mode
  int rate;      // signal feeding the integrator
};

constexpr LimitedState lineAPressure = {0, lines::pressureLower, lines::pressureUpper,
                                        dwork::lineALimitMode, sig::lineAPressureRate};
constexpr LimitedState lineBPressure = {1, lines::pressureLower, lines::pressureUpper,
                                        dwork::lineBLimitMode, sig::lineBPressureRate};
constexpr LimitedState chargePressure = {4, chargeCircuit::pressureLower,
                                         chargeCircuit::pressureUpper, dwork::chargeLimitMode,
                                         sig::chargePressureRate};

constexpr bool heldAtLimit(std::int32_t mode) {
  return mode == limitMode::heldUpper || mode == limitMode::heldLower;
}

// First-order lags of the mode signs (gain 1, time constant 0.01 s) and the plain integrators of
// the relief-valve flows: state and the signal feeding it.
struct FedState {
  int state;
  int input;
};
constexpr FedState modeLags[3] = {
    {2, sig::motorModeCmd}, {3, sig::pumpModeCmd}, {5, sig::chargeModeCmd}};
constexpr FedState reliefLags[6] = {
    {6, sig::reliefARate},      {7, sig::reliefARate2},      {8, sig::reliefBRate},
    {9, sig::reliefBRate2},     {10, sig::chargeReliefRate}, {11, sig::chargeReliefRate2}};

const double* blockSignals(const SimStruct* S) {
  return static_cast<const TransmissionLocalData*>(ssGetUserData(S))->signals->value;
}

void applyLimitMode(SimStruct* S, const LimitedState& limited, const double* s) {
  const double x = ssGetContStates(S)[limited.state];
  if (updateLimitMode(x, limited.lower, limited.upper, s[limited.rate], intWork(S, limited.mode)))
    ssSetSolverNeedsReset(S);
}

void limitedDerivative(SimStruct* S, const LimitedState& limited, const double* s) {
  const bool held = heldAtLimit(intWork(S, limited.mode));
  ssGetdX(S)[limited.state] = held ? 0.0 : s[limited.rate];
  ssGetContStateDisabled(S)[limited.state] = held ? 1 : 0;
}

// Zero crossings of a held integrator: reaching the upper limit, the lower limit, and the sign
// change of the input while held.
void limitCrossings(const SimStruct* S, const LimitedState& limited, const double* s, double* zc) {
  const double x = ssGetContStates(S)[limited.state];
  const std::int32_t mode = intWork(S, limited.mode);
  zc[0] = (mode == limitMode::leavingUpper && x >= limited.upper) ? 0.0 : x - limited.upper;
  zc[1] = (mode == limitMode::leavingLower && x <= limited.lower) ? 0.0 : x - limited.lower;
  zc[2] = heldAtLimit(mode) ? s[limited.rate] : 0.0;
}


}  // namespace

void mdlUpdate(SimStruct* S, int /*tid*/) {
  const double* s = blockSignals(S);
  const double t = ssGetTaskTime(S, 0);
  if (ssIsSampleHit(S, 1, 0)) realWork(S, dwork::lineAFrictionMemory)[0] = s[sig::lineAFriction];
  applyLimitMode(S, lineAPressure, s);
  // Line A's inertia term is fed with no flow.
  recordDerivativePoint(realWork(S, dwork::lineADerivativeRecord), t, 0.0);
  if (ssIsSampleHit(S, 1, 0)) realWork(S, dwork::lineBFrictionMemory)[0] = s[sig::lineBFriction];
  applyLimitMode(S, lineBPressure, s);
  if (ssIsSampleHit(S, 2, 0))
    realWork(S, dwork::motorSpeedSample)[0] = ssGetInputPortRealSignal(S, 2)[0];
  recordDerivativePoint(realWork(S, dwork::lineBDerivativeRecord), t, s[sig::motorFlowB]);
  applyLimitMode(S, chargePressure, s);
}

void mdlDerivatives(SimStruct* S) {
  const double* s = blockSignals(S);
  const double* x = ssGetContStates(S);
  double* dx = ssGetdX(S);
  limitedDerivative(S, lineAPressure, s);
  limitedDerivative(S, lineBPressure, s);
  limitedDerivative(S, chargePressure, s);
  for (const FedState& lag : modeLags) dx[lag.state] = s[lag.input] + -100.0 * x[lag.state];
  for (const FedState& flow : reliefLags) dx[flow.state] = s[flow.input];
}

void mdlZeroCrossings(SimStruct* S) {
  const double* s = blockSignals(S);
  double* zc = ssGetNonsampledZCs(S);
  limitCrossings(S, lineAPressure, s, &zc[0]);
  zc[3] = s[sig::lineAInertiaPressure] - lines::inertiaUpper;
  zc[4] = s[sig::lineAInertiaPressure] - lines::inertiaLower;
  zc[5] = s[sig::lineAPumpPressureRaw] - lines::pressureUpper;
  zc[6] = s[sig::lineAPumpPressureRaw];
  limitCrossings(S, lineBPressure, s, &zc[7]);
  zc[10] = s[sig::lineBInertiaPressure] - lines::inertiaUpper;
  zc[11] = s[sig::lineBInertiaPressure] - lines::inertiaLower;
  zc[12] = s[sig::lineBPumpPressureRaw] - lines::pressureUpper;
  zc[13] = s[sig::lineBPumpPressureRaw];
  limitCrossings(S, chargePressure, s, &zc[14]);
  zc[17] = s[sig::checkADiff];
  zc[18] = s[sig::checkAFlowRaw] - plusInfinity;  // no upper limit: never crossed
  zc[19] = s[sig::checkAFlowRaw];
  zc[20] = s[sig::checkBDiff];
  zc[21] = s[sig::checkBFlowRaw] - plusInfinity;
  zc[22] = s[sig::checkBFlowRaw];
  zc[23] = s[sig::chargePressure] - chargeCircuit::chargeReliefThreshold;
  zc[24] = s[sig::lineAPumpPressure] - chargeCircuit::mainReliefThreshold;
  zc[25] = s[sig::lineAFlow];
  zc[26] = s[sig::lineAReynolds] - lines::criticalReynolds;
  zc[27] = s[sig::lineAReynolds] - lines::criticalReynolds;
  zc[28] = s[sig::lineAFlow];
  zc[29] = s[sig::lineBFlow];
  zc[30] = s[sig::lineBReynolds] - lines::criticalReynolds;
  zc[31] = s[sig::lineBReynolds] - lines::criticalReynolds;
  zc[32] = s[sig::lineBFlow];
}
