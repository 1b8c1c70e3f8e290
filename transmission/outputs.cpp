// The output method of the transmission block: the model's computations in their fixed order, from
// the inputs and states through the three unit children to the state derivatives. Each step calls
// one physical piece of the equation files; the held decisions are taken at major steps only.
#include <cstring>

#include "block_signals.h"
#include "charge_circuit.h"
#include "lines.h"
#include "oil.h"
#include "signal_blocks.h"
#include "transmission_block.h"
#include "unit_points.h"
#include "work_vectors.h"

namespace {

// When each piece runs in this call (supplied by the host).
struct StepConditions {
  bool major;       // major time step
  bool rate1Hit;    // sample time 1 (continuous, fixed in minor steps) has a hit
  bool rate2Hit;    // sample time 2 (the 0.002 s unit rate) has a hit
  bool hold1From0;  // sample time 1 hits within the task of sample time 0
  bool hold2From1;  // sample time 2 hits within the task of sample time 1
  double t;         // s, time of sample time 0's task
};

StepConditions stepConditions(const SimStruct* S, int tid) {
  return {ssIsMajorTimeStep(S),           ssIsSampleHit(S, 1, tid),
          ssIsSampleHit(S, 2, tid),       ssIsSpecialSampleHit(S, 1, 0, tid),
          ssIsSpecialSampleHit(S, 2, 1, tid), ssGetTaskTime(S, 0)};
}

enum Unit : int { motorUnit = 0, pumpUnit = 1, chargePumpUnit = 2 };

// Writes a unit's operating point into its input slice (bulk modulus first, then elements 0 to 4)
// and runs the unit's outputs. False when the unit reported an error.
bool runUnit(SimStruct* S, const OilConstants& oil, Unit unit, double* in, double displacementSetting,
             double speed, double pressureDiffBar, double modeSign) {
  const double bulkModulus = unitBulkModulus(oil, pressureDiffBar);
  in[unitPort::displacementSetting] = displacementSetting;
  in[unitPort::speed] = speed;
  in[unitPort::pressureDiff] = pressureDiffBar;
  in[unitPort::modeSign] = modeSign;
  in[unitPort::bulkModulus] = bulkModulus;
  SimStruct* child = ssGetSFunction(S, unit);
  child->methods.mdlOutputs(child, 0);
  return ssGetErrorStatus(child) == nullptr;
}

ModeGroupState modeGroup(const SimStruct* S, int speedRelay, int displacementRelay,
                         int pressureRelay, int speedTime, int displacementTime,
                         int pressureTime) {
  return {boolWork(S, speedRelay),          boolWork(S, displacementRelay),
          boolWork(S, pressureRelay),       realWork(S, speedTime)[0],
          realWork(S, displacementTime)[0], realWork(S, pressureTime)[0]};
}

double flag(bool value) { return value ? 1.0 : 0.0; }

// The state, signals and work vectors of one main line: its pump-end pressure, its friction drop
// and its pressure rate.
struct MainLine {
  int volumePressure;                                                       // state
  int frictionHeld, inertiaPressure, pumpPressureRaw;                       // signals
  int frictionMemory, derivativeRecord, inertiaRegion, pumpPressureRegion;  // work
  int flow, motorFlow, reynolds, turbulent, laminar, flowSign, pressureRate, friction;  // signals
  int absFlowMode, turbulentComparison, laminarComparison, flowSignMode;               // work
};

constexpr MainLine lineA = {state::lineAPressure,
                            sig::lineAFrictionHeld,
                            sig::lineAInertiaPressure,
                            sig::lineAPumpPressureRaw,
                            dwork::lineAFrictionMemory,
                            dwork::lineADerivativeRecord,
                            dwork::lineAInertiaRegion,
                            dwork::lineAPumpPressureRegion,
                            sig::lineAFlow,
                            sig::motorFlowA,
                            sig::lineAReynolds,
                            sig::lineATurbulent,
                            sig::lineALaminar,
                            sig::lineAFlowSign,
                            sig::lineAPressureRate,
                            sig::lineAFriction,
                            dwork::lineAAbsFlowMode,
                            dwork::lineATurbulentComparison,
                            dwork::lineALaminarComparison,
                            dwork::lineAFlowSignMode};
constexpr MainLine lineB = {state::lineBPressure,
                            sig::lineBFrictionHeld,
                            sig::lineBInertiaPressure,
                            sig::lineBPumpPressureRaw,
                            dwork::lineBFrictionMemory,
                            dwork::lineBDerivativeRecord,
                            dwork::lineBInertiaRegion,
                            dwork::lineBPumpPressureRegion,
                            sig::lineBFlow,
                            sig::motorFlowB,
                            sig::lineBReynolds,
                            sig::lineBTurbulent,
                            sig::lineBLaminar,
                            sig::lineBFlowSign,
                            sig::lineBPressureRate,
                            sig::lineBFriction,
                            dwork::lineBAbsFlowMode,
                            dwork::lineBTurbulentComparison,
                            dwork::lineBLaminarComparison,
                            dwork::lineBFlowSignMode};

// In the rate-1 group, the friction drop the update method kept at the previous major step.
void takeHeldFriction(const SimStruct* S, double* s, const MainLine& line, const StepConditions& step) {
  if (step.rate1Hit) s[line.frictionHeld] = realWork(S, line.frictionMemory)[0];
}

// The line's volume pressure, its state clamped at major steps.
double lineVolumePressure(double* x, const MainLine& line, const StepConditions& step) {
  return limitedState(x[line.volumePressure], lines::pressureLower, lines::pressureUpper, step.major);
}

// The pump-end pressure, limited: the held friction drop plus the volume pressure less the
// inertia pressure of the flow entering at the far end (`inertiaFlow`, m^3/s), each limited with
// its held region.
double linePumpEndPressure(const SimStruct* S, double* s, const MainLine& line,
                           const LineConstants& constants, double volumePressure,
                           double inertiaFlow, const StepConditions& step) {
  s[line.inertiaPressure] = inertiaPressure(
      constants, twoPointDerivative(realWork(S, line.derivativeRecord), step.t, inertiaFlow));
  const double inertia = saturationHeld(s[line.inertiaPressure], lines::inertiaLower,
                                        lines::inertiaUpper, intWork(S, line.inertiaRegion), step.major);
  s[line.pumpPressureRaw] = pumpEndPressure(s[line.frictionHeld], volumePressure, inertia);
  return saturationHeld(s[line.pumpPressureRaw], lines::pressureLower, lines::pressureUpper,
                        intWork(S, line.pumpPressureRegion), step.major);
}

// The signals and work vectors of a check valve from the charge volume into a line.
struct CheckValve {
  int diff, sign, flowRaw;  // signals
  int signMode, flowRegion;  // work
};
constexpr CheckValve checkA = {sig::checkADiff, sig::checkASign, sig::checkAFlowRaw,
                               dwork::checkASignMode, dwork::checkAFlowRegion};
constexpr CheckValve checkB = {sig::checkBDiff, sig::checkBSign, sig::checkBFlowRaw,
                               dwork::checkBSignMode, dwork::checkBFlowRegion};

// The valve's flow into the line (m^3/s, never negative): the pressure difference that drives it
// (less the cracking pressure), its sign held in the rate-1 group, the orifice flow, held at zero
// from below.
double checkValve(const SimStruct* S, double* s, const CheckValve& valve, const MachineConstants& machine,
                  double chargePressure, double linePumpPressure, const StepConditions& step) {
  s[valve.diff] = checkValveDiff(chargePressure, linePumpPressure, machine.crackingPressure);
  if (step.rate1Hit) s[valve.sign] = heldSign(s[valve.diff], intWork(S, valve.signMode), step.major);
  s[valve.flowRaw] = checkValveFlow(machine.rootTwoOverDensity, s[valve.diff], s[valve.sign]);
  return lowerLimitZeroHeld(s[valve.flowRaw], intWork(S, valve.flowRegion), step.major);
}

// The rates of a relief valve's two flow lags (the flow and its copy) toward the table flow.
void reliefLagRates(double* s, int rate, int copyRate, double tableFlow, const double* x, int lag,
                    int copyLag) {
  s[rate] = reliefLagRate(tableFlow, x[lag]);
  s[copyRate] = reliefLagRate(tableFlow, x[copyLag]);
}

// Held absolute flow and Reynolds number; in the rate-1 group the regime flags; the local loss;
// in the rate-1 group the held flow sign; the pressure rate at the volume pressure; the friction.
void lineFrictionAndPressureRate(const SimStruct* S, double* s, const MainLine& line,
                                 const LineConstants& constants, const OilConstants& oil,
                                 double volumePressure, KeptStiffness& stiffness,
                                 const StepConditions& step) {
  const double absFlow = absoluteHeldSign(s[line.flow], intWork(S, line.absFlowMode), step.major);
  s[line.reynolds] = reynoldsNumber(constants, absFlow);
  if (step.rate1Hit) {
    s[line.turbulent] = flag(heldComparison(isTurbulent(s[line.reynolds]),
                                            boolWork(S, line.turbulentComparison), step.major));
    s[line.laminar] = flag(heldComparison(isLaminar(s[line.reynolds]),
                                          boolWork(S, line.laminarComparison), step.major));
  }
  const double loss = localLoss(constants, s[line.flow]);
  if (step.rate1Hit)
    s[line.flowSign] = heldSign(s[line.flow], intWork(S, line.flowSignMode), step.major);
  s[line.pressureRate] =
      linePressureRate(constants, s[line.flow], s[line.motorFlow],
                       keptStiffness(stiffness, volumePressure, lineStiffness, oil));
  s[line.friction] = frictionDrop(constants, absFlow, s[line.flow], loss, s[line.flowSign],
                                  s[line.turbulent], s[line.laminar]);
}

// Requests a solver reset when a signal that changes only at sample hits or major steps differs,
// byte for byte, from its last seen value; brings every entry up to date.
void checkHeldSignalChanges(SimStruct* S, const BlockSignals& signals, unsigned char* record) {
  const auto* current = reinterpret_cast<const unsigned char*>(&signals);
  for (const PreviousValueEntry& entry : previousValueEntries) {
    const unsigned char* now = current + entry.signalOffset;
    unsigned char* seen = record + entry.recordOffset;
    if (std::memcmp(seen, now, entry.size) != 0) {
      std::memcpy(seen, now, entry.size);
      ssSetSolverNeedsReset(S);
    }
  }
}

}  // namespace

void mdlOutputs(SimStruct* S, int tid) {
  TransmissionLocalData& data = *static_cast<TransmissionLocalData*>(ssGetUserData(S));
  BlockSignals& signals = *data.signals;
  double* s = signals.value;
  double* x = ssGetContStates(S);
  const double pumpDisplacementSetting = ssGetInputPortRealSignal(S, 0)[0];  // %
  const double pumpShaftSpeed = ssGetInputPortRealSignal(S, 1)[0];           // rpm
  const double motorDisplacementSetting = ssGetInputPortRealSignal(S, 3)[0];  // %
  const StepConditions step = stepConditions(S, tid);
  const bool major = step.major;
  const MachineConstants& machine = data.machine;

  // 1. held pump speed; 2. line A friction drop of the previous major step; 3. line A volume
  // pressure; 4. line A pump-end pressure (its inertia term sees no flow change)
  if (step.hold1From0) s[sig::pumpSpeedHeld] = pumpShaftSpeed;
  takeHeldFriction(S, s, lineA, step);
  const double pA = lineVolumePressure(x, lineA, step);
  s[sig::lineAPumpPressure] = linePumpEndPressure(S, s, lineA, machine.lineA, pA, 0.0, step);

  // 5. line B friction drop of the previous major step; 6. line B volume pressure
  takeHeldFriction(S, s, lineB, step);
  const double pB = lineVolumePressure(x, lineB, step);

  // 7. motor speed sampled at the previous unit hit; 8. motor pressure difference;
  // 9. lagged motor mode sign; 10. the motor unit and its flow into line B
  if (step.rate1Hit && step.hold2From1)
    s[sig::motorSpeedHeld] = realWork(S, dwork::motorSpeedSample)[0];
  if (step.hold1From0) s[sig::motorPressureDiff] = pressureDifferenceBar(pA, pB);
  s[sig::motorMode] = laggedModeSign(x[state::motorModeLag]);
  if (step.rate2Hit) {
    if (!runUnit(S, machine.oil, motorUnit, &s[sig::motorIn], motorDisplacementSetting,
                 s[sig::motorSpeedHeld], s[sig::motorPressureDiff], s[sig::motorMode]))
      return;
    s[sig::motorFlowB] = unitFlowToSI(s[sig::motorOut + unitPort::flowB]);
  }

  // 11. line B pump-end pressure, with the inertia of the motor's flow into line B
  const double lineBPumpPressure =
      linePumpEndPressure(S, s, lineB, machine.lineB, pB, s[sig::motorFlowB], step);

  // 12. pump pressure difference; 13. lagged pump mode sign; 14. the pump unit
  if (step.hold1From0)
    s[sig::pumpPressureDiff] = pressureDifferenceBar(s[sig::lineAPumpPressure], lineBPumpPressure);
  s[sig::pumpMode] = laggedModeSign(x[state::pumpModeLag]);
  if (step.rate2Hit && !runUnit(S, machine.oil, pumpUnit, &s[sig::pumpIn], pumpDisplacementSetting,
                                s[sig::pumpSpeedHeld], s[sig::pumpPressureDiff], s[sig::pumpMode]))
    return;

  // 15. held charge-pump speed; 16. charge pressure, clamped at major steps; 17. in bar;
  // 18. lagged charge-pump mode sign; 19. the charge-pump unit, then the block outputs
  if (step.hold1From0) s[sig::chargeSpeedHeld] = pumpShaftSpeed;
  s[sig::chargePressure] =
      limitedState(x[state::chargePressure], chargeCircuit::pressureLower, chargeCircuit::pressureUpper, major);
  if (step.hold1From0) s[sig::chargePressureBar] = lines::pascalToBar * s[sig::chargePressure];
  s[sig::chargeMode] = laggedModeSign(x[state::chargeModeLag]);
  if (step.rate2Hit) {
    if (!runUnit(S, machine.oil, chargePumpUnit, &s[sig::chargeIn], modeRelays::chargeDisplacement,
                 s[sig::chargeSpeedHeld], s[sig::chargePressureBar], s[sig::chargeMode]))
      return;
    ssGetOutputPortRealSignal(S, 0)[0] =
        s[sig::pumpOut + unitPort::shaftTorque] + s[sig::chargeOut + unitPort::shaftTorque];
    ssGetOutputPortRealSignal(S, 1)[0] = s[sig::motorOut + unitPort::shaftTorque];
  }

  // 20. pump flows into the lines
  if (step.rate2Hit) {
    s[sig::pumpFlowA] = unitFlowToSI(s[sig::pumpOut + unitPort::flowA]);
    s[sig::pumpFlowB] = unitFlowToSI(s[sig::pumpOut + unitPort::flowB]);
  }

  // 21. check valve A; 22. check valve B: from the charge volume into the lines
  const double checkAFlow =
      checkValve(S, s, checkA, machine, s[sig::chargePressure], s[sig::lineAPumpPressure], step);
  const double checkBFlow =
      checkValve(S, s, checkB, machine, s[sig::chargePressure], lineBPumpPressure, step);

  // 23. charge pump flow; 24. charge-pump mode command
  if (step.rate2Hit) s[sig::chargeFlow] = unitFlowToSI(s[sig::chargeOut + unitPort::flowA]);
  if (step.rate1Hit)
    s[sig::chargeModeCmd] = chargeModeCommand(
        s[sig::chargePressureBar], s[sig::chargeSpeedHeld], step.t,
        modeGroup(S, dwork::chargeSpeedRelay, dwork::chargeDisplacementRelay,
                  dwork::chargePressureRelay, dwork::chargeSpeedOverrideTime,
                  dwork::chargeDisplacementOverrideTime, dwork::chargePressureOverrideTime));

  // 25. charge relief valve; 26. charge pressure rate
  if (step.rate1Hit)
    signals.chargeReliefOpen = heldComparison(
        s[sig::chargePressure] > machine.chargeRelief.threshold,
        boolWork(S, dwork::chargeReliefComparison), major);
  const double chargeReliefTableFlow = reliefFlow(
      machine.chargeRelief,
      reliefInput(machine.chargeRelief, s[sig::chargePressure], signals.chargeReliefOpen));
  reliefLagRates(s, sig::chargeReliefRate, sig::chargeReliefRate2, chargeReliefTableFlow, x,
                 state::chargeReliefFlowLag, state::chargeReliefFlowLagCopy);
  s[sig::chargePressureRate] = chargePressureRate(
      keptStiffness(data.chargeModulus, s[sig::chargePressure], effectiveBulkModulus, machine.oil),
      s[sig::chargeFlow], checkAFlow, checkBFlow, x[state::chargeReliefFlowLag],
      machine.chargeVolume);

  // 27. pump mode command
  if (step.rate1Hit)
    s[sig::pumpModeCmd] = pumpModeCommand(
        s[sig::pumpPressureDiff], pumpDisplacementSetting, s[sig::pumpSpeedHeld], step.t,
        modeGroup(S, dwork::pumpSpeedRelay, dwork::pumpDisplacementRelay,
                  dwork::pumpPressureRelay, dwork::pumpSpeedOverrideTime,
                  dwork::pumpDisplacementOverrideTime, dwork::pumpPressureOverrideTime));

  // 28. relief valve A; 29. relief valve B
  if (step.rate1Hit)
    signals.reliefAOpen = heldComparison(
        s[sig::lineAPumpPressure] > machine.mainRelief.threshold,
        boolWork(S, dwork::reliefAComparison), major);
  const double reliefATableFlow = reliefFlow(
      machine.mainRelief,
      reliefInput(machine.mainRelief, s[sig::lineAPumpPressure], signals.reliefAOpen));
  reliefLagRates(s, sig::reliefARate, sig::reliefARate2, reliefATableFlow, x, state::reliefAFlowLag,
                 state::reliefAFlowLagCopy);
  const double reliefBTableFlow = reliefFlow(
      machine.mainRelief,
      data.constants->reliefBEnabled ? reliefBInput(machine.mainRelief, lineBPumpPressure) : 0.0);
  reliefLagRates(s, sig::reliefBRate, sig::reliefBRate2, reliefBTableFlow, x, state::reliefBFlowLag,
                 state::reliefBFlowLagCopy);

  // 30. line flows; 31. motor mode command; 32. motor flow into line A
  // (a relief that discharges into the other line hands its flow over to it)
  if (machine.reliefToLowSide) {
    s[sig::lineAFlow] =
        crossPortLineFlow(s[sig::pumpFlowA], checkAFlow, x[state::reliefAFlowLag], x[state::reliefBFlowLag]);
    s[sig::lineBFlow] =
        crossPortLineFlow(s[sig::pumpFlowB], checkBFlow, x[state::reliefBFlowLag], x[state::reliefAFlowLag]);
  } else {
    s[sig::lineAFlow] = lineFlow(s[sig::pumpFlowA], checkAFlow, x[state::reliefAFlowLag]);
    s[sig::lineBFlow] = lineFlow(s[sig::pumpFlowB], checkBFlow, x[state::reliefBFlowLag]);
  }
  if (step.rate1Hit)
    s[sig::motorModeCmd] = motorModeCommand(
        s[sig::motorSpeedHeld], motorDisplacementSetting, s[sig::motorPressureDiff], step.t,
        modeGroup(S, dwork::motorSpeedRelay, dwork::motorDisplacementRelay,
                  dwork::motorPressureRelay, dwork::motorSpeedOverrideTime,
                  dwork::motorDisplacementOverrideTime, dwork::motorPressureOverrideTime));
  if (step.rate2Hit) s[sig::motorFlowA] = unitFlowToSI(s[sig::motorOut + unitPort::flowA]);

  // 33. line A: regime, friction drop and pressure rate; 34. line B the same
  lineFrictionAndPressureRate(S, s, lineA, machine.lineA, machine.oil, pA, data.lineAStiffness, step);
  lineFrictionAndPressureRate(S, s, lineB, machine.lineB, machine.oil, pB, data.lineBStiffness, step);

  // 35. a held signal that changed asks the solver to reset
  checkHeldSignalChanges(S, signals, data.previousValues);
}
