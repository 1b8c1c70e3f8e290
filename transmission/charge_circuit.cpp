#include "charge_circuit.h"

#include <cmath>

#include "lookup.h"
#include "oil.h"

using namespace chargeCircuit;

double checkValveDiff(double chargePressure, double linePressure, double crackingPressure) {
  return (chargePressure - linePressure) - crackingPressure;
}

double checkValveFlow(double rootTwoOverDensityValue, double pressureDiff, double heldSign) {
  const double rootTerm = std::sqrt(std::fabs(pressureDiff) / checkTransitionPressure + 1.0) - 1.0;
  return rootTwoOverDensityValue *
         (checkFlowArea *
          (checkDischargeCoefficient * ((heldSign * rootTerm) * rootTransitionPressure)));
}

double reliefInput(const ReliefConstants& relief, double pressure, bool open) {
  return open ? (pressure - referencePressure) - relief.threshold : 0.0;
}

double reliefBInput(const ReliefConstants& relief, double lineBPumpPressure) {
  return lineBPumpPressure > relief.threshold
             ? (lineBPumpPressure - referencePressure) - relief.threshold
             : 0.0;
}

double reliefFlow(const ReliefConstants& relief, double tableInput) {
  // A characteristic of one point, the built-in one's, makes a table of three breakpoints: with the
  // count known the lookup is inlined for it (the same operations).
  constexpr std::int32_t onePoint = 3;
  if (relief.size == onePoint) return lookup1D(relief.pressures, onePoint, tableInput, relief.flows);
  return lookup1D(relief.pressures, relief.size, tableInput, relief.flows);
}

double reliefLagRate(double tableFlow, double lagState) {
  return reliefLagInverseTime * (tableFlow - lagState);
}

double chargePressureRate(double bulkModulus, double chargeFlow, double checkAFlow,
                          double checkBFlow, double chargeReliefFlowLag, double volumeValue) {
  return bulkModulus *
         (((chargeFlow - (checkBFlow + checkAFlow)) - chargeReliefFlowLag) / volumeValue);
}
