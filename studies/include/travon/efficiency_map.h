// The steady-state efficiency map of the whole transmission: overall, volumetric and
// hydromechanical efficiency over motor speed and motor torque at the output shaft, for a constant
// pump speed and full motor displacement.
//
// How the points are chosen: a built-in sweep over the pump displacement (the speed axis: the
// motor turns at about pump flow over motor displacement) and a brake torque on the motor shaft
// (the torque axis, a Coulomb load that is zero at rest, plus a small viscous part that damps the
// hydraulic spring of the lines). Each case starts from rest with the pump speed ramped up over
// the first second, runs `stopTime` seconds and is measured over the last `window` seconds. The
// operating point is the time average of motor speed and motor torque over that window.
//
// How steady state is judged: over the window, the motor speed must stay within
// speedTolerance x its mean (plus 1 rpm) and the line A pressure within pressureTolerance x its
// mean (plus 1 bar), from lowest to highest value. A case outside that, or one that failed, is
// marked not settled and left out of the contours.
#pragma once

#include <filesystem>
#include <vector>

#include "travon/sweep.h"
#include "travon/sweep_plan.h"

namespace travon::studies {

struct EfficiencyMapSettings {
  double pumpSpeed = 1800.0;                       // rpm
  std::vector<double> pumpDisplacements;           // %, the speed axis
  std::vector<double> loadTorques;                 // N·m, the brake torque on the motor shaft
  double stopTime = 5.0;                           // s per case
  double window = 1.0;                             // s at the end of each case
  double speedTolerance = 0.01;                    // of the mean speed, over the window
  double pressureTolerance = 0.01;                 // of the mean line A pressure
  // The scenario whose machine the map is of (its [machine] or machine file, with the paths taken
  // from its folder); empty: the built-in machine.
  std::filesystem::path machineScenario;
};

// Pump displacement 20 to 100 % in steps of 10; brake torque 20 to 820 N·m in steps of 100, the
// last beyond where the line relief valves open.
EfficiencyMapSettings defaultEfficiencyMapSettings();

// The built-in sweep of the map. Throws PlanError for settings that make no scenario.
Plan efficiencyMapPlan(const EfficiencyMapSettings& settings);

struct OperatingPoint {
  double pumpDisplacement;  // %
  double loadTorque;        // N·m
  double motorSpeed;        // rpm
  double motorTorque;       // N·m
  double pumpPower;         // kW
  double motorPower;        // kW
  double efficiency;        // energy out of the motor shaft over energy into the pump shaft
  double volumetricEfficiency;       // motor speed x motor displacement over pump speed x pump
                                     // displacement (the units' own displacements)
  double hydromechanicalEfficiency;  // efficiency / volumetric efficiency
  // From the run's loss powers over the window: the pump unit's hydraulic power over its shaft
  // power, the motor unit's shaft power over its hydraulic power, and the share of the pump's
  // drive power the charge circuit takes (its pump's shaft power, which ends in the charge relief,
  // the check valves and its own losses).
  double pumpUnitEfficiency, motorUnitEfficiency, chargeCircuitShare;
  double lineAPressure, lineBPressure;  // bar
  bool settled;
};

// The operating points from the finished sweep of efficiencyMapPlan (in case order), the
// displacements of the units taken from the Kesmar and Lundor modules with the machine's tables. NaN for what a failed case
// does not give.
std::vector<OperatingPoint> operatingPoints(const EfficiencyMapSettings& settings,
                                            const Plan& plan,
                                            const std::vector<CaseRecord>& records);

// Writes dir/efficiency_map.csv (one row per operating point, header cells "name [unit]") and
// dir/efficiency_map.png: contours of overall, volumetric and hydromechanical efficiency over
// speed x torque from the settled points, every point marked (a ring where not settled), and the
// envelope of the relief setting: the motor's shaft torque at the machine's relief setting over
// the mean low-side pressure of the settled points (the Kesmar module's torque at each speed).
void writeTransmissionMap(const EfficiencyMapSettings& settings,
                        const std::vector<OperatingPoint>& points,
                        const std::filesystem::path& dir);

}  // namespace travon::studies
