#include "charge_circuit.h"

#include <cmath>

#include "lookup.h"
#include "oil.h"

namespace chargeCircuit {
// Relief valve characteristics: flow over pressure above the setting; 0.0008333333333333334 m^3/s
// is 50 l/min, reached 200000 Pa (charge) or 2000000 Pa (main) above the setting.
const double chargeReliefPressures[reliefTableSize] = {-2400000.0, 0.0, 200000.0};
const double chargeReliefFlows[reliefTableSize] = {0.0, 0.0, 0.0008333333333333334};
const double mainReliefPressures[reliefTableSize] = {-48000000.0, 0.0, 2000000.0};
const double mainReliefFlows[reliefTableSize] = {0.0, 0.0, 0.0008333333333333334};
}  // namespace chargeCircuit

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
