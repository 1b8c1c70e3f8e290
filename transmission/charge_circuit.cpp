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

double checkValveFlow(double pressureDiff, double heldSign) {
  const double rootTerm = std::sqrt(std::fabs(pressureDiff) / checkTransitionPressure + 1.0) - 1.0;
  return rootTwoOverDensity *
         (checkFlowArea *
          (checkDischargeCoefficient * ((heldSign * rootTerm) * rootTransitionPressure)));
}

double chargeReliefInput(double chargePressure, bool open) {
  return open ? (chargePressure - referencePressure) - chargeReliefThreshold : 0.0;
}

double reliefAInput(double lineAPumpPressure, bool open) {
  return open ? (lineAPumpPressure - referencePressure) - mainReliefThreshold : 0.0;
}

double reliefBInput(double lineBPumpPressure) {
  return lineBPumpPressure > mainReliefThreshold
             ? (lineBPumpPressure - referencePressure) - mainReliefThreshold
             : 0.0;
}

double chargeReliefFlow(double tableInput) {
  return lookup1D(chargeReliefPressures, reliefTableSize, tableInput, chargeReliefFlows);
}

double mainReliefFlow(double tableInput) {
  return lookup1D(mainReliefPressures, reliefTableSize, tableInput, mainReliefFlows);
}

double reliefLagRate(double tableFlow, double lagState) {
  return reliefLagInverseTime * (tableFlow - lagState);
}

double chargePressureRate(double bulkModulus, double chargeFlow, double checkAFlow,
                          double checkBFlow, double chargeReliefFlowLag) {
  return bulkModulus *
         (((chargeFlow - (checkBFlow + checkAFlow)) - chargeReliefFlowLag) / volume);
}
