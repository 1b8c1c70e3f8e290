// The speed controller, one function per piece: kinematics, limits, schedule, rate limit, PI law.
#include "travon/speed_control.h"

#include <algorithm>
#include <cmath>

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

}  // namespace

double kinematicRatio(double motorSpeed, double pumpSpeed) {
  return motorSpeed * motorNominalDisplacement /
         (kinematicPumpSpeed(pumpSpeed) * pumpNominalDisplacement);
}

double kinematicMotorSpeed(double ratio, double pumpSpeed) {
  return ratio * kinematicPumpSpeed(pumpSpeed) * pumpNominalDisplacement /
         motorNominalDisplacement;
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

ControllerOutput speedController(const SpeedControl& control, const ControllerInputs& in,
                                 const ControllerState& state) {
  const double error = in.targetSpeed - in.speed;
  const double demandedSpeed = in.targetSpeed + control.kp * error + state.integral;
  // The controlled speed a ratio gives, in its own unit.
  const auto speedOf = [&](double ratio) {
    return kinematicMotorSpeed(ratio, in.pumpSpeed) / in.motorRpmPerSpeedUnit;
  };
  const double perSpeedUnit = kinematicRatio(in.motorRpmPerSpeedUnit, in.pumpSpeed);

  ControllerOutput out{};
  out.unlimitedRatio = demandedSpeed * perSpeedUnit;
  const double limit = ratioLimit(control, in.motorSetting);
  out.ratio = std::clamp(out.unlimitedRatio, -limit, limit);

  const double windup = speedOf(state.ratio) - speedOf(out.unlimitedRatio);
  out.rates.integral = control.ki * error + windup / antiWindupTime;

  const double rateLimit = ratioRateLimit(control, state.ratio, in.motorSetting);
  out.rates.ratio =
      std::clamp((out.ratio - state.ratio) / displacementServoTime, -rateLimit, rateLimit);
  return out;
}

}  // namespace travon::scenario
