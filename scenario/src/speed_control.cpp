// The speed controller, one function per piece: kinematics, limits, schedule, rate limit, and
// the feed-forward and feedback law.
#include "travon/speed_control.h"

#include <algorithm>
#include <cmath>

#include "travon/catalogue.h"

namespace travon::scenario {
namespace {

// The pump speed the kinematics use: its own, or the lowest one in the same direction.
double kinematicPumpSpeed(double pumpSpeed) {
  return std::fabs(pumpSpeed) >= lowestKinematicPumpSpeed
             ? pumpSpeed
             : std::copysign(lowestKinematicPumpSpeed, pumpSpeed);
}

double fraction(double percent) { return percent / 100.0; }

// A prescribed motor setting below this share is taken as this share by the kinematics, which
// divide by it.
constexpr double lowestPrescribedMotorFraction = 0.01;

// Relative gap between the demanded ratio and the one the displacements reach beyond which the
// displacements count as held by a limit: far above rounding, far below any real shortfall.
constexpr double heldRatioTolerance = 1e-9;

// Standstill share of a motor speed (rpm): 1 within half the band, 0 beyond it, a smooth step
// between.
double standstillShare(double motorSpeed) {
  const double x = std::fabs(motorSpeed) / standstillMotorSpeed;  // 0 at rest, 1 at the band's edge
  const double s = std::clamp(2.0 * (1.0 - x), 0.0, 1.0);         // 1 within half the band
  return s * s * (3.0 - 2.0 * s);
}

// Whether the target moves away from rest: it grows in magnitude, or starts off from exactly 0
// (the rate is that of the segment that begins at a corner, so at the corner where the target
// leaves 0 this holds already).
bool targetLeavesRest(const ControllerInputs& in) {
  return in.targetSpeed * in.targetAcceleration > 0.0 ||
         (in.targetSpeed == 0.0 && in.targetAcceleration != 0.0);
}

// The share of rest in the target: 1 at or coming to rest, 0 outside the band and at once when it
// moves away from rest.
double targetRestShare(const ControllerInputs& in) {
  return targetLeavesRest(in) ? 0.0 : standstillShare(in.targetSpeed * in.motorRpmPerSpeedUnit);
}

}  // namespace

UnitSizes kinematicSizes(const Machine* machine) {
  UnitSizes sizes;
  if (machine == nullptr) return sizes;
  const auto size = [](double nominal, const MachineUnit& unit, catalogue::Role role) {
    const std::string_view module = catalogue::moduleFor(role).name;
    return nominal * (catalogue::displacementAtFullSetting(unit.tableInUse(module)) /
                      catalogue::displacementAtFullSetting(catalogue::builtInUnitTable(module)));
  };
  sizes.pump = size(pumpNominalDisplacement, machine->pump, catalogue::Role::Pump);
  sizes.motor = size(motorNominalDisplacement, machine->motor, catalogue::Role::Motor);
  return sizes;
}

double kinematicRatio(const UnitSizes& sizes, double motorSpeed, double pumpSpeed) {
  return motorSpeed * sizes.motor / (kinematicPumpSpeed(pumpSpeed) * sizes.pump);
}

double kinematicMotorSpeed(const UnitSizes& sizes, double ratio, double pumpSpeed) {
  return ratio * kinematicPumpSpeed(pumpSpeed) * sizes.pump / sizes.motor;
}

double ratioLimit(const SpeedControl& control, double motorSetting) {
  if (control.motorControlled) {
    return 1.0 / fraction(control.motorMinDisplacement);
  }
  return 1.0 / std::max(std::fabs(fraction(motorSetting)), lowestPrescribedMotorFraction);
}

double scheduledMotorSetting(const SpeedControl& control, double ratio) {
  const double magnitude = std::fabs(ratio);
  if (magnitude <= 1.0) {
    return 100.0;
  }
  return std::max(100.0 / magnitude, control.motorMinDisplacement);
}

double pumpSetting(double ratio, double motorSetting) {
  return std::clamp(ratio * motorSetting, -100.0, 100.0);
}

double cutoffShare(const SpeedControl& control, double pressure, double pressureRate) {
  if (!control.pressureCutoff) {
    return 1.0;
  }
  const double anticipated = pressure + cutoffRateTime * pressureRate;
  return std::clamp((*control.pressureCutoff - anticipated) / control.pressureCutoffBand, 0.0, 1.0);
}

double antiStallShare(const SpeedControl& control, double engineSpeed, double engineSpeedRate) {
  if (!control.antiStallSpeed) {
    return 1.0;
  }
  const double anticipated = engineSpeed + antiStallRateTime * engineSpeedRate;
  return std::clamp((anticipated - *control.antiStallSpeed + control.antiStallBand) /
                        control.antiStallBand,
                    0.0, 1.0);
}

// First range: c moves with the pump, dc/dt = d(pump)/dt. Second range: c = 1 / motor, so
// |dc/dt| = c^2 |d(motor)/dt|. With a prescribed motor, c = pump / motor.
double ratioRateLimit(const SpeedControl& control, double ratio, double motorSetting) {
  const double rate = fraction(control.displacementRate);
  if (!control.motorControlled) {
    return rate * ratioLimit(control, motorSetting);
  }
  const double magnitude = std::fabs(ratio);
  return magnitude <= 1.0 ? rate : rate * magnitude * magnitude;
}

ControllerOutput speedController(const SpeedControl& control, const UnitSizes& sizes,
                                 const ControllerInputs& in, const ControllerState& state) {
  const double error = in.targetSpeed - in.speed;
  const double demandedSpeed =
      in.targetSpeed + control.kp * error +
      control.kd * (in.targetAcceleration - in.acceleration) + state.integral;
  const double perSpeedUnit = kinematicRatio(sizes, in.motorRpmPerSpeedUnit, in.pumpSpeed);

  // With the target at rest (s_t), the drive goes to neutral as the speed comes near rest (s_n):
  // the command blends to c = 0.
  const double targetRest = targetRestShare(in);
  const double neutral = targetRest * standstillShare(in.speed * in.motorRpmPerSpeedUnit);

  ControllerOutput out{};
  out.unlimitedRatio = (1.0 - neutral) * demandedSpeed * perSpeedUnit;
  const double limit = ratioLimit(control, in.motorSetting);
  const double withinLimit = std::clamp(out.unlimitedRatio, -limit, limit);
  const double forwardLimit = limit * cutoffShare(control, in.lineAPressure, in.lineAPressureRate);
  const double reverseLimit = -limit * cutoffShare(control, in.lineBPressure, in.lineBPressureRate);
  out.ratio = std::clamp(withinLimit, reverseLimit, forwardLimit);
  out.pressureLimited = out.ratio != withinLimit;
  if (control.antiStallSpeed) {
    const double share = antiStallShare(control, in.engineSpeed, in.engineSpeedRate);
    const double pressureRatio = out.ratio;
    out.ratio = std::clamp(pressureRatio, share * reverseLimit, share * forwardLimit);
    out.engineLimited = out.ratio != pressureRatio;
  }

  // The servo moves c_actual towards the command at most at the rate limit; the ratio it can
  // reach in one servo time is what the displacements achieve of the demand.
  const double rateLimit = ratioRateLimit(control, state.ratio, in.motorSetting);
  out.rates.ratio =
      std::clamp((out.ratio - state.ratio) / displacementServoTime, -rateLimit, rateLimit);
  if (control.pressureCutoff) {
    // The cut-off takes c_actual back within its limits at the servo's own pace.
    out.rates.ratio = std::clamp(out.rates.ratio, (reverseLimit - state.ratio) / displacementServoTime,
                                 (forwardLimit - state.ratio) / displacementServoTime);
  }
  const double achievedRatio = state.ratio + out.rates.ratio * displacementServoTime;

  // Conditional integration: while the displacements cannot follow the demand, the integral
  // does not grow in the direction that pushes it further.
  const double shortfall = (out.unlimitedRatio - achievedRatio) * perSpeedUnit;  // > 0: too slow
  const bool held = std::fabs(out.unlimitedRatio - achievedRatio) >
                        heldRatioTolerance * std::fmax(1.0, std::fabs(out.unlimitedRatio)) &&
                    shortfall * error > 0.0;
  // With the target at rest the integral bleeds away with T_bleed (s) instead.
  const double integralRate = held ? 0.0 : control.ki * error;
  out.rates.integral =
      (1.0 - targetRest) * integralRate - targetRest * state.integral / standstillIntegralBleedTime;
  return out;
}

}  // namespace travon::scenario
