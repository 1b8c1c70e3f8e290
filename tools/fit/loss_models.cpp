// Loss-model parameters of the three units and the loss terms (equations in loss_models.h).
//
// Magnitudes follow the published loss-model literature for axial-piston units (Wilson; Schloesser;
// Ivantysyn and Ivantysynova; McCandlish and Dorey), tuned so that each unit reaches typical
// efficiencies: motor in motor mode about 0.92 total at full setting, 60 % speed and 300 bar, pump
// in pump mode about 0.90, both about 0.77 at 30 % setting, charge pump about 0.975 volumetric at
// 2000 rpm and 25 bar. The motor's maximum displacement is 113 cm3: its measured displacement list
// (motor mode) gives that at full setting.
#include "loss_models.h"

#include <cmath>
#include <numbers>

namespace travon::fit {

namespace {

constexpr double oilBulkModulus_Pa = 1.6e9;
constexpr double pascalPerBar = 1e5;
constexpr double cm3PerLitre = 1000.0;
constexpr double barLitrePerMinutePerKilowatt = 600.0;  // 1 bar * 1 l/min = 1/600 kW

constexpr UnitLossParameters kesmarParameters{
    .maxDisplacement_cm3 = 113.0,
    .referenceSpeed_rpm = 5006.0,
    .referencePressure_bar = 455.0,
    .gapLeakage_lpm = 6.0,
    .gapLeakageAtZeroSetting = 0.2,
    .deadVolume_cm3 = 20.0,
    .bulkModulus_Pa = oilBulkModulus_Pa,
    .caseLeakageBase_lpm = 0.3,
    .caseLeakage_lpm = 4.0,
    .caseLeakageSpeedGain = 0.15,
    .constantFriction_Nm = 3.0,
    .pressureFriction_Nm = 4.0,
    .pressureFrictionPerSetting_Nm = 17.5,
    .viscousTorque_Nm = 12.0,
    .churningTorque_Nm = 8.0,
    .displacementLoss = 0.005,
    .hasCaseLeakage = true,
    .fixedDisplacement = false,
};

constexpr UnitLossParameters lundorParameters{
    .maxDisplacement_cm3 = 82.0,
    .referenceSpeed_rpm = 4020.0,
    .referencePressure_bar = 455.0,
    .gapLeakage_lpm = 2.2,
    .gapLeakageAtZeroSetting = 0.8,
    .deadVolume_cm3 = 10.0,
    .bulkModulus_Pa = oilBulkModulus_Pa,
    .caseLeakageBase_lpm = 0.8,
    .caseLeakage_lpm = 3.4,
    .caseLeakageSpeedGain = 0.15,
    .constantFriction_Nm = 4.5,
    .pressureFriction_Nm = 3.0,
    .pressureFrictionPerSetting_Nm = 14.8,
    .viscousTorque_Nm = 7.0,
    .churningTorque_Nm = 6.0,
    .displacementLoss = 0.005,
    .hasCaseLeakage = true,
    .fixedDisplacement = false,
};

// Fixed-displacement gear pump: no displacement setting, no leakage data.
constexpr UnitLossParameters pirselParameters{
    .maxDisplacement_cm3 = 18.0,
    .referenceSpeed_rpm = 4000.0,
    .referencePressure_bar = 35.0,
    .gapLeakage_lpm = 1.1,
    .gapLeakageAtZeroSetting = 0.0,
    .deadVolume_cm3 = 2.0,
    .bulkModulus_Pa = oilBulkModulus_Pa,
    .caseLeakageBase_lpm = 0.0,
    .caseLeakage_lpm = 0.0,
    .caseLeakageSpeedGain = 0.0,
    .constantFriction_Nm = 0.5,
    .pressureFriction_Nm = 0.6,
    .pressureFrictionPerSetting_Nm = 0.0,
    .viscousTorque_Nm = 0.8,
    .churningTorque_Nm = 0.3,
    .displacementLoss = 0.0,
    .hasCaseLeakage = false,
    .fixedDisplacement = true,
};

// Loss torque of a unit run in its other mode, relative to its own mode.
constexpr double otherModeTorqueLossScale = 1.03;

// The result is a fraction, not a percentage: a Bt of -50 gives 0.5. It is not limited to 1, so
// points beyond 100 % extrapolate the model.
double setting(const UnitLossParameters& u, const OperatingPoint& p) {
  return u.fixedDisplacement ? 1.0 : std::fabs(p.bt_percent) / 100.0;
}
double relativeSpeed(const UnitLossParameters& u, const OperatingPoint& p) {
  return std::fabs(p.n_rpm) / u.referenceSpeed_rpm;
}
double relativePressure(const UnitLossParameters& u, const OperatingPoint& p) {
  return std::fabs(p.dp_bar) / u.referencePressure_bar;
}
// Turns revolutions per minute into radians per second: 3000 rpm is about 314.2 rad/s.
double angularSpeed_radps(const OperatingPoint& p) { return std::fabs(p.n_rpm) * 2.0 * std::numbers::pi / 60.0; }

}  // namespace

const char* unitName(Unit unit) {
  switch (unit) {
    case Unit::kesmar: return "Kesmar";
    case Unit::lundor: return "Lundor";
    case Unit::pirsel: return "Pirsel";
  }
  // Reached only by a value that is not one of the enumerators; the switch has no default, so
  // compilers can warn when a new unit is not handled.
  return "";
}

UnitLossModel lossModel(Unit unit, UnitMode mode) {
  switch (unit) {
    case Unit::kesmar:
      // The motor mode is this unit's own mode and the pump mode gets the scaled torque; for
      // Lundor below it is the other way round.
      return {unit, mode, kesmarParameters, mode == UnitMode::motor ? 1.0 : otherModeTorqueLossScale};
    case Unit::lundor:
      return {unit, mode, lundorParameters, mode == UnitMode::pump ? 1.0 : otherModeTorqueLossScale};
    case Unit::pirsel:
      // The torque scale is 1 in both modes here, but the mode is still stored, since
      // compressionLoss_lpm depends on it.
      return {unit, mode, pirselParameters, 1.0};
  }
  return {unit, mode, kesmarParameters, 1.0};
}

double gapLeakage_lpm(const UnitLossModel& m, const OperatingPoint& p) {
  const UnitLossParameters& u = m.parameters;
  // The leakage grows linearly with pressure and rises as the setting falls. For Kesmar at 455 bar
  // it is 6.0 l/min at full setting, 6.6 at 50 % and 7.2 at zero.
  return u.gapLeakage_lpm * relativePressure(u, p) * (1.0 + u.gapLeakageAtZeroSetting * (1.0 - setting(u, p)));
}

double compressionLoss_lpm(const UnitLossModel& m, const OperatingPoint& p) {
  const UnitLossParameters& u = m.parameters;
  // The mode decides how much oil is compressed per revolution: for Kesmar at full setting 113 +
  // 20 = 133 cm3 when pumping, 20 cm3 when motoring.
  const double sweptVolume_cm3 = m.mode == UnitMode::pump ? setting(u, p) * u.maxDisplacement_cm3 : 0.0;
  const double compressedVolume_cm3 = sweptVolume_cm3 + u.deadVolume_cm3;
  // The relative change in volume, with both pressures in pascal: 320 bar gives 3.2e7 / 1.6e9 =
  // 0.02.
  const double volumetricStrain = std::fabs(p.dp_bar) * pascalPerBar / u.bulkModulus_Pa;
  // Speed times volume over 1000 is a flow in l/min. Kesmar pumping at 3000 rpm, full setting and
  // 320 bar loses 3000 * 133 / 1000 * 0.02 = 7.98 l/min.
  return std::fabs(p.n_rpm) * compressedVolume_cm3 / cm3PerLitre * volumetricStrain;
}

double internalLossFlow_lpm(const UnitLossModel& m, const OperatingPoint& p) {
  // Case leakage is left out on purpose of this sum: powerLossOf and unitEfficiencies take it as a
  // separate argument, so including it here would count it twice.
  return gapLeakage_lpm(m, p) + compressionLoss_lpm(m, p);
}

double caseLeakage_lpm(const UnitLossModel& m, const OperatingPoint& p) {
  const UnitLossParameters& u = m.parameters;
  if (!u.hasCaseLeakage) return 0.0;
  // The base term remains at zero pressure, so a unit with case leakage never reports none: Kesmar
  // still loses 0.3 l/min there.
  return u.caseLeakageBase_lpm +
         u.caseLeakage_lpm * relativePressure(u, p) * (1.0 + u.caseLeakageSpeedGain * relativeSpeed(u, p));
}

double lossTorque_Nm(const UnitLossModel& m, const OperatingPoint& p) {
  const UnitLossParameters& u = m.parameters;
  const double y = relativeSpeed(u, p);
  // The part of the friction that grows with pressure; it is multiplied by the relative pressure
  // in the next statement.
  const double coulomb = u.pressureFriction_Nm + u.pressureFrictionPerSetting_Nm * setting(u, p);
  // For Kesmar at reference speed, reference pressure and full setting the sum is 3 + 21.5 + 12 +
  // 8 = 44.5 Nm as a motor, and 1.03 times that, about 45.8 Nm, as a pump. At standstill without
  // pressure the constant friction remains.
  return m.torqueLossScale * (u.constantFriction_Nm + coulomb * relativePressure(u, p) + u.viscousTorque_Nm * y +
                              u.churningTorque_Nm * y * y);
}

double displacement_cm3(const UnitLossModel& m, const OperatingPoint& p) {
  const UnitLossParameters& u = m.parameters;
  // The displacement shrinks slightly under pressure: Kesmar at full setting and 455 bar has 113 *
  // 0.995 = 112.4 cm3.
  return u.maxDisplacement_cm3 * setting(u, p) * (1.0 - u.displacementLoss * relativePressure(u, p));
}

double powerLossOf(const OperatingPoint& p, double qs_lpm, double ms_Nm, double ql_lpm) {
  // Torque in Nm times rad/s gives watts, hence the 1000. With 20 Nm at 3000 rpm, 300 bar and 10
  // l/min of total leakage, the loss is 6.28 + 5.0 = 11.28 kW.
  return ms_Nm * angularSpeed_radps(p) / 1000.0 + std::fabs(p.dp_bar) * (qs_lpm + ql_lpm) / barLitrePerMinutePerKilowatt;
}

double powerLoss_kW(const UnitLossModel& m, const OperatingPoint& p) {
  // Built from the same functions that supply Qs, Ms and QL, so a change to one of those terms
  // carries over to Ps.
  return powerLossOf(p, internalLossFlow_lpm(m, p), lossTorque_Nm(m, p), caseLeakage_lpm(m, p));
}

// The units differ by quantity: l/min for Qs and QL, Nm for Ms, kW for Ps and cm3 for Vi.
double lossQuantity(const UnitLossModel& m, Quantity quantity, const OperatingPoint& p) {
  switch (quantity) {
    case Quantity::Qs: return internalLossFlow_lpm(m, p);
    case Quantity::Ms: return lossTorque_Nm(m, p);
    case Quantity::Ps: return powerLoss_kW(m, p);
    case Quantity::Vi: return displacement_cm3(m, p);
    case Quantity::QL: return caseLeakage_lpm(m, p);
  }
  return 0.0;
}

Efficiencies unitEfficiencies(UnitMode mode, const OperatingPoint& p, double vi_cm3, double qs_lpm, double ms_Nm,
                              double ql_lpm) {
  // Speed and pressure keep their signs here, unlike in the loss terms. A zero speed, pressure or
  // displacement can leave a zero divisor below.
  const double theoreticalFlow_lpm = p.n_rpm * vi_cm3 / cm3PerLitre;
  // The divisor 20 * pi combines bar, cm3 and one revolution of 2 * pi into Nm: 300 bar on 113 cm3
  // gives about 539.5 Nm.
  const double theoreticalTorque_Nm = p.dp_bar * vi_cm3 / (20.0 * std::numbers::pi);
  const double lossFlow_lpm = qs_lpm + ql_lpm;
  Efficiencies e{};
  // A pump delivers less flow and needs more torque than the ideal unit; a motor takes in more
  // flow and delivers less torque. So the losses change sides: with 300 l/min theoretical and 10
  // l/min lost, the pump has 290 / 300 = 0.967 and the motor 300 / 310 = 0.968.
  if (mode == UnitMode::pump) {
    e.volumetric = (theoreticalFlow_lpm - lossFlow_lpm) / theoreticalFlow_lpm;
    e.hydromechanical = theoreticalTorque_Nm / (theoreticalTorque_Nm + ms_Nm);
  } else {
    e.volumetric = theoreticalFlow_lpm / (theoreticalFlow_lpm + lossFlow_lpm);
    e.hydromechanical = (theoreticalTorque_Nm - ms_Nm) / theoreticalTorque_Nm;
  }
  e.total = e.volumetric * e.hydromechanical;
  return e;
}

}  // namespace travon::fit
