// The ten outputs of a unit block, derived from the unit model's five quantities: theoretical flow
// and torque, the flows at the two ports and the effective shaft torque. Plain arithmetic, no host
// types; used by the block's mdlOutputs.
#pragma once

namespace unit_block {

inline constexpr int inputWidth = 5;
inline constexpr int outputWidth = 10;

// Input positions.
enum UnitInput : int { inputBt = 0, inputN = 1, inputDp = 2, inputModeSign = 3, inputBulkModulus = 4 };

// Output positions.
enum UnitOutput : int {
  outputQs = 0,                 // internal loss flow, l/min
  outputMs = 1,                 // loss torque, N m
  outputPs = 2,                 // never requested, 0
  outputVi = 3,                 // displacement, cm^3/rev
  outputQL = 4,                 // leakage flow, l/min
  outputTheoreticalFlow = 5,    // l/min
  outputTheoreticalTorque = 6,  // N m
  outputPortAFlow = 7,          // l/min, positive out of the unit into the port's line
  outputPortBFlow = 8,          // l/min, same sign rule
  outputShaftTorque = 9,        // N m
};

// Constants of the block, identical in every unit module.
inline constexpr double smallDisplacementLimit = 0.5;   // %
inline constexpr double smallSpeedLimit = 200.0;        // rpm
inline constexpr double lossTorqueSpeedLimit = 10.0;    // rpm
inline constexpr double smallPressureLimit = 20.0;      // bar
inline constexpr double flowDivisor = 1000.0;           // rpm * cm^3 -> l/min
inline constexpr double torqueDivisor = 62.83185307179586;  // 20 pi: bar * cm^3 -> N m
inline constexpr double pressureFactor = 100000.0;      // bar -> Pa
inline constexpr double blendWidthFactor = 2.0;         // the port blend spans twice the limit

// Displacement that carries flow: Vi, scaled down linearly below the small-displacement limit.
double flowDisplacement(double vi, double bt);
// Theoretical flow (l/min) from the speed and the flow displacement, signed by Bt.
double theoreticalFlow(double bt, double n, double vq);
// Theoretical torque (N m) from the pressure difference and the unscaled displacement, signed by Bt.
double theoreticalTorque(double bt, double dp, double vi);
// Flow of oil compressed or expanded at the unit (l/min), with the bulk modulus in Pa.
double compressibilityFlow(double unitFlow, double dp, double bulkModulus);
// A port flow: `upper` from +20 bar on, `lower` up to -20 bar, a straight line in between.
double blendedPortFlow(double upper, double lower, double dp);
// Loss torque, scaled down linearly below the loss-torque speed limit.
double lossTorque(double ms, double n);

// All ten outputs. `inputs` and `quantities` (Qs, Ms, Ps, Vi, QL) as the block reads and computes
// them; sigma is -1 for a pump (asPUMP) and +1 for a motor.
void deriveUnitOutputs(const double inputs[inputWidth], double sigma, const double quantities[5],
                       double outputs[outputWidth]);

}  // namespace unit_block
