// The two main lines A and B: one lumped volume each, a pump-end pressure that adds the held
// friction drop and subtracts the fluid-inertia pressure, Reynolds number, friction drop and
// pressure rate. One function per physical piece, SI units (Pa, m^3/s, m), each on the line's
// constants (machine_constants.h). The held decisions (saturations, signs, regime flags) are taken
// by the caller with signal_blocks.h.
#pragma once

#include "machine_constants.h"
#include "machine_parameters.h"

// The model's constants; length, bore, density and kinematicViscosity are the built-in machine's
// (what follows from them, for it or any machine, is in its LineConstants).
namespace lines {
inline constexpr double length = machine::builtInLineLength;  // m
inline constexpr double bore = machine::builtInLineBore;      // m
inline constexpr double pi = 3.141592653589793;
inline constexpr double density = machine::builtInOilDensity;  // kg/m^3
inline constexpr double kinematicViscosity = machine::builtInKinematicViscosity;  // m^2/s
inline constexpr double turbulentFactor = 0.24143442087796468;     // Blasius, flow form
inline constexpr double laminarFactor = 128.0;              // Hagen-Poiseuille
inline constexpr double localLossCoefficient = 1.5;         // zeta
inline constexpr double criticalReynolds = 1187.3843819469291;     // laminar and Blasius meet
inline constexpr double pressureLower = 0.0;                // Pa, volume and pump-end pressures
inline constexpr double pressureUpper = 200000000.0;        // Pa
inline constexpr double inertiaLower = -200000000.0;        // Pa
inline constexpr double inertiaUpper = 200000000.0;         // Pa
inline constexpr double pascalToBar = 1e-05;
inline constexpr double litrePerMinuteToCubicMetrePerSecond = 1.6666666666666667e-05;
}  // namespace lines

// Fluid-inertia pressure, Pa, from the rate of change of the line flow (m^3/s^2): rho * L/A * dQ/dt.
double inertiaPressure(const LineConstants& line, double flowDerivative);

// Pump-end pressure before limiting, Pa: held friction drop plus volume pressure minus the
// limited inertia pressure.
double pumpEndPressure(double frictionHeld, double volumePressure, double inertiaLimited);

// Pressure difference in bar between two pressures in Pa (a - b).
double pressureDifferenceBar(double a, double b);

// Unit flow in l/min converted to m^3/s.
double unitFlowToSI(double litresPerMinute);

// Flow entering a line at the pump end, m^3/s: pump flow plus check valve flow minus relief flow.
double lineFlow(double pumpFlow, double checkValveFlow, double reliefFlow);

// The same for a line that also takes in the flow of the other line's relief valve (a relief that
// discharges into the low side): pump flow plus check valve flow minus its own relief flow plus
// the other line's.
double crossPortLineFlow(double pumpFlow, double checkValveFlow, double reliefFlow,
                         double otherReliefFlow);

// Reynolds number 4|Q|/(pi*d*nu) of the held absolute line flow, m^3/s.
double reynoldsNumber(const LineConstants& line, double absoluteFlow);

// Regime tests of the friction law: turbulent above the critical Reynolds number, laminar at or
// below it; both false for a NaN Reynolds number.
bool isTurbulent(double reynolds);
bool isLaminar(double reynolds);

// Local loss per unit density, m^2/s^2: zeta * v^2 / 2 with v the signed mean velocity.
double localLoss(const LineConstants& line, double flow);

// Friction drop of a line, Pa: turbulent part (switched by `turbulent`, 0.0/1.0) plus local part
// (always) plus laminar part (switched by `laminar`), with the held flow sign. absoluteFlow is the
// held absolute flow (negative in a minor step after a sign change: the result is then NaN).
double frictionDrop(const LineConstants& line, double absoluteFlow, double flow, double localLossValue, double flowSign,
                    double turbulent, double laminar);

// Rate of change of a line's volume pressure, Pa/s, from the flows entering it at the pump end and
// from the motor, with the line's stiffness (Pa) at its volume pressure (lineStiffness).
double linePressureRate(const LineConstants& line, double lineFlowValue, double motorFlow,
                        double stiffness);
