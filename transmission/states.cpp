// Update, derivative and zero-crossing methods of the transmission block's twelve states.
#include "block_signals.h"
#include "charge_circuit.h"
#include "lines.h"
#include "non_finite.h"
#include "signal_blocks.h"
#include "transmission_block.h"
#include "work_vectors.h"

namespace {

// Integrators held within limits: the line pressures and the charge pressure.
struct LimitedState {
  int state;
  double lower;  // Pa
  double upper;  // Pa
  int mode;      // work vector of its limit mode
  int rate;      // signal feeding the integrator
};

constexpr LimitedState lineAPressure = {state::lineAPressure, lines::pressureLower, lines::pressureUpper,
                                        dwork::lineALimitMode, sig::lineAPressureRate};
constexpr LimitedState lineBPressure = {state::lineBPressure, lines::pressureLower, lines::pressureUpper,
                                        dwork::lineBLimitMode, sig::lineBPressureRate};
constexpr LimitedState chargePressure = {state::chargePressure, chargeCircuit::pressureLower,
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
    {state::motorModeLag, sig::motorModeCmd},
    {state::pumpModeLag, sig::pumpModeCmd},
    {state::chargeModeLag, sig::chargeModeCmd}};
constexpr FedState reliefLags[6] = {
    {state::reliefAFlowLag, sig::reliefARate},
    {state::reliefAFlowLagCopy, sig::reliefARate2},
    {state::reliefBFlowLag, sig::reliefBRate},
    {state::reliefBFlowLagCopy, sig::reliefBRate2},
    {state::chargeReliefFlowLag, sig::chargeReliefRate},
    {state::chargeReliefFlowLagCopy, sig::chargeReliefRate2}};

const TransmissionLocalData& localData(const SimStruct* S) {
  return *static_cast<const TransmissionLocalData*>(ssGetUserData(S));
}

const double* blockSignals(const SimStruct* S) { return localData(S).signals->value; }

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
  double* z = ssGetNonsampledZCs(S);
  limitCrossings(S, lineAPressure, s, &z[zc::lineALimits]);
  z[zc::lineAInertiaUpper] = s[sig::lineAInertiaPressure] - lines::inertiaUpper;
  z[zc::lineAInertiaLower] = s[sig::lineAInertiaPressure] - lines::inertiaLower;
  z[zc::lineAPumpPressureUpper] = s[sig::lineAPumpPressureRaw] - lines::pressureUpper;
  z[zc::lineAPumpPressureLower] = s[sig::lineAPumpPressureRaw];
  limitCrossings(S, lineBPressure, s, &z[zc::lineBLimits]);
  z[zc::lineBInertiaUpper] = s[sig::lineBInertiaPressure] - lines::inertiaUpper;
  z[zc::lineBInertiaLower] = s[sig::lineBInertiaPressure] - lines::inertiaLower;
  z[zc::lineBPumpPressureUpper] = s[sig::lineBPumpPressureRaw] - lines::pressureUpper;
  z[zc::lineBPumpPressureLower] = s[sig::lineBPumpPressureRaw];
  limitCrossings(S, chargePressure, s, &z[zc::chargeLimits]);
  z[zc::checkADiff] = s[sig::checkADiff];
  z[zc::checkAFlowUpper] = s[sig::checkAFlowRaw] - plusInfinity;  // no upper limit: never crossed
  z[zc::checkAFlowLower] = s[sig::checkAFlowRaw];
  z[zc::checkBDiff] = s[sig::checkBDiff];
  z[zc::checkBFlowUpper] = s[sig::checkBFlowRaw] - plusInfinity;
  z[zc::checkBFlowLower] = s[sig::checkBFlowRaw];
  const MachineConstants& machine = localData(S).machine;
  z[zc::chargeRelief] = s[sig::chargePressure] - machine.chargeRelief.threshold;
  z[zc::reliefA] = s[sig::lineAPumpPressure] - machine.mainRelief.threshold;
  z[zc::lineAAbsFlow] = s[sig::lineAFlow];
  z[zc::lineATurbulent] = s[sig::lineAReynolds] - lines::criticalReynolds;
  z[zc::lineALaminar] = s[sig::lineAReynolds] - lines::criticalReynolds;
  z[zc::lineAFlowSign] = s[sig::lineAFlow];
  z[zc::lineBAbsFlow] = s[sig::lineBFlow];
  z[zc::lineBTurbulent] = s[sig::lineBReynolds] - lines::criticalReynolds;
  z[zc::lineBLaminar] = s[sig::lineBReynolds] - lines::criticalReynolds;
  z[zc::lineBFlowSign] = s[sig::lineBFlow];
}
