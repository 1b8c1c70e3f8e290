// Charge circuit and valves: the check valves that replenish the main lines from the charge
// volume, the charge relief valve, the relief valves of lines A and B with their first-order flow
// lags, and the charge pressure rate. SI units; relief tables are flow (m^3/s) over pressure
// above the setting (Pa), taken with the settings from the machine (machine_constants.h). Held
// decisions are taken by the caller with signal_blocks.h.
#pragma once

#include <cstdint>

#include "machine_constants.h"

namespace chargeCircuit {
inline constexpr double pressureLower = 0.0;                 // Pa, charge pressure limits
inline constexpr double pressureUpper = 80000000.0;          // Pa
inline constexpr double volume = machine::builtInChargeVolume;  // m^3, the built-in charge volume
inline constexpr double checkDischargeCoefficient = 0.65;
inline constexpr double checkFlowArea = 5.0265482457436686e-05;  // m^2, pi*0.008^2/4
inline constexpr double checkTransitionPressure = 1000.0;    // Pa
inline constexpr double rootTransitionPressure = 31.622776601683793;  // sqrt(1000 Pa)
inline constexpr double referencePressure = 100000.0;        // Pa, subtracted before the tables
inline constexpr double reliefLagInverseTime = 1000.0;       // 1/s, relief flow lag
}  // namespace chargeCircuit

// Pressure difference across a check valve, Pa, that drives its flow: charge pressure less line
// pressure less the cracking pressure.
double checkValveDiff(double chargePressure, double linePressure, double crackingPressure);

// Check valve orifice flow before the lower limit, m^3/s, for the driving pressure difference dp
// (checkValveDiff) with its held sign: Cd*A*sqrt(2/rho)*sign*(sqrt(|dp| + 1000) - sqrt(1000)).
double checkValveFlow(double rootTwoOverDensity, double pressureDiff, double heldSign);

// A relief valve's table input, Pa: (p - 100000) - threshold while enabled, else 0 (the charge
// relief and relief valve A, enabled by a held comparison p > threshold).
double reliefInput(const ReliefConstants& relief, double pressure, bool open);

// Relief valve B table input, Pa: (p - 100000) - threshold whenever p > threshold, else 0,
// compared at every call (the table is 0 just above the threshold, so no event is needed).
double reliefBInput(const ReliefConstants& relief, double lineBPumpPressure);

// A relief valve's flow, m^3/s, from its table input (extrapolates above the last breakpoint).
double reliefFlow(const ReliefConstants& relief, double tableInput);

// Rate of a relief flow lag state, m^3/s^2: 1000 * (tableFlow - lagState).
double reliefLagRate(double tableFlow, double lagState);

// Rate of the charge pressure, Pa/s: K * (charge flow - check flows - relief flow) / volume, with
// K the effective bulk modulus (Pa) at the charge pressure (effectiveBulkModulus) and the charge
// volume in m^3.
double chargePressureRate(double bulkModulus, double chargeFlow, double checkAFlow,
                          double checkBFlow, double chargeReliefFlowLag, double volume);
