// Loss models of the three hydraulic units, from which their synthetic coefficient tables are fitted.
//
// The classic loss terms of an axial-piston unit, each a named parameter with its unit:
//   loss flow between the ports   Qs = a*(dp/dp_ref)*(1 + b*(1 - x))      laminar gap leakage
//                                    + n*V_c*dp/K                          compression of the oil
//   leakage to the case            QL = q0 + q1*(dp/dp_ref)*(1 + c*n/n_ref)
//   loss torque                    Ms = s*(Mc + (m0 + m1*x)*(dp/dp_ref) + mv*(n/n_ref) + mh*(n/n_ref)^2)
//   displacement                   Vi = V_max*x*(1 - d*dp/dp_ref)
//   power loss                     Ps = Ms*omega/1000 + dp*(Qs + QL)/600   (kW, dp in bar, flows l/min)
// with x = |Bt|/100 (1 for a fixed-displacement unit). The compressed volume V_c is the swept volume x*V_max plus the dead volume
// when the unit pumps (it delivers compressed oil), the dead volume alone when it motors. Breakaway
// friction near standstill is left out: a cubic cannot follow it.
#pragma once

#include "coefficient_fit.h"

namespace travon::fit {

enum class Unit { kesmar, lundor, pirsel };
enum class UnitMode { pump = 0, motor = 1 };

const char* unitName(Unit unit);  // "Kesmar", "Lundor", "Pirsel"

// Parameters of one unit, shared by its two modes.
struct UnitLossParameters {
  double maxDisplacement_cm3;       // V_max, per revolution
  double referenceSpeed_rpm;        // n_ref
  double referencePressure_bar;     // dp_ref
  double gapLeakage_lpm;            // a, at dp_ref and full displacement
  double gapLeakageAtZeroSetting;   // b, relative increase of the gap leakage at zero displacement
  double deadVolume_cm3;            // oil compressed per revolution besides the swept volume
  double bulkModulus_Pa;            // K
  double caseLeakageBase_lpm;       // q0
  double caseLeakage_lpm;           // q1, at dp_ref
  double caseLeakageSpeedGain;      // c, relative increase at n_ref
  double constantFriction_Nm;       // Mc
  double pressureFriction_Nm;       // m0, at dp_ref
  double pressureFrictionPerSetting_Nm;  // m1, at dp_ref and full displacement
  double viscousTorque_Nm;          // mv, at n_ref
  double churningTorque_Nm;         // mh, at n_ref
  double displacementLoss;          // d, relative loss of displacement at dp_ref
  bool hasCaseLeakage;              // false: no leakage data (the charge pump)
  bool fixedDisplacement;           // true: x = 1 whatever Bt is (the charge pump)
};

struct UnitLossModel {
  Unit unit;
  UnitMode mode;
  UnitLossParameters parameters;
  double torqueLossScale;  // s: the modes differ by a few per cent in loss torque
};

UnitLossModel lossModel(Unit unit, UnitMode mode);

// One small function per loss term; point in %, rpm, bar (signs dropped).
double gapLeakage_lpm(const UnitLossModel& model, const OperatingPoint& point);
double compressionLoss_lpm(const UnitLossModel& model, const OperatingPoint& point);
double internalLossFlow_lpm(const UnitLossModel& model, const OperatingPoint& point);
double caseLeakage_lpm(const UnitLossModel& model, const OperatingPoint& point);
double lossTorque_Nm(const UnitLossModel& model, const OperatingPoint& point);
double displacement_cm3(const UnitLossModel& model, const OperatingPoint& point);
double powerLoss_kW(const UnitLossModel& model, const OperatingPoint& point);

// The quantity in its table unit.
double lossQuantity(const UnitLossModel& model, Quantity quantity, const OperatingPoint& point);

// Efficiencies of a unit from its displacement and losses at a point (n and dp positive).
struct Efficiencies {
  double volumetric;
  double hydromechanical;
  double total;
};
Efficiencies unitEfficiencies(UnitMode mode, const OperatingPoint& point, double vi_cm3, double qs_lpm,
                              double ms_Nm, double ql_lpm);

// Power loss from the other quantities, as Ps is defined (kW).
double powerLossOf(const OperatingPoint& point, double qs_lpm, double ms_Nm, double ql_lpm);

}  // namespace travon::fit
