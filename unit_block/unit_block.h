// The unit block: the block face of a unit module (Kesmar, Lundor, Pirsel), built once per unit.
//
// Owns: the block's registration (two parameters, sample time and Unit_configuration, or three
// with the unit's coefficient table; one input port of width 5, one output port of width 10; no
// states, no work vectors), its sample time, the re-arming of the model's warnings (and the
// forgetting of a given table) at the end of a run, and the ten outputs derived from the unit
// model's quantities (unit_outputs.h). The block source (unit_block.cpp) is compiled into each
// module with TRAVON_UNIT_QL_SELECTOR, the module's selector of the leakage flow QL (1 or 0).
//
// May call: the unit model (unit_model.h), the plug-in structure and the host's services.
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

}  // namespace unit_block
