// Operating points and mode signs of the three units (motor, pump, charge pump). Each unit's mode
// sign is the product of three relays (speed, displacement setting, pressure difference), each
// followed by an initial-output override so every sign is +1 at the first instant; the motor's
// product is negated. The groups act on references to their relay states and first-output times.
#pragma once

#include "machine_constants.h"

namespace modeRelays {
inline constexpr double pressureOn = 1.0;        // bar
inline constexpr double pressureOff = -1.0;      // bar
inline constexpr double displacementOn = 2.0;    // %
inline constexpr double displacementOff = -2.0;  // %
inline constexpr double speedOn = 3.0;           // rpm
inline constexpr double speedOff = -3.0;         // rpm
inline constexpr double chargeDisplacement = 100.0;  // %, the charge pump's fixed setting
inline constexpr double lagGain = 100.0;         // lagged sign = 100 * lag state
}  // namespace modeRelays

// The state one unit's mode group works on: relay states and the overrides' first-output times.
struct ModeGroupState {
  bool& speedRelay;
  bool& displacementRelay;
  bool& pressureRelay;
  double& speedOverrideTime;
  double& displacementOverrideTime;
  double& pressureOverrideTime;
};

// Charge-pump mode command (+-1.0) from its pressure (bar) and speed (rpm) at time t.
double chargeModeCommand(double chargePressureBar, double chargeSpeed, double t,
                         const ModeGroupState& group);

// Pump mode command (+-1.0) from its pressure difference (bar), displacement setting (%) and speed.
double pumpModeCommand(double pumpPressureDiff, double displacementSetting, double pumpSpeed,
                       double t, const ModeGroupState& group);

// Motor mode command (+-1.0, negated product) from its speed, displacement setting and pressure
// difference.
double motorModeCommand(double motorSpeed, double displacementSetting, double motorPressureDiff,
                        double t, const ModeGroupState& group);

// Lagged mode sign handed to a unit: 100 * lag state.
double laggedModeSign(double lagState);

// Bulk modulus input of a unit, Pa, at half its absolute pressure difference (given in bar).
double unitBulkModulus(const OilConstants& oil, double pressureDiffBar);
