// The speed controller, one function per piece: kinematics, limits, schedule, rate limit, and
// the feed-forward and feedback law.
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

// Relative gap between the demanded ratio and the one the displacements reach beyond which the
// displacements count as held by a limit: far above rounding, far below any real shortfall.
constexpr double heldRatioTolerance = 1e-9;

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
  const double demandedSpeed =
      in.targetSpeed + control.kp * error +
      control.kd * (in.targetAcceleration - in.acceleration) + state.integral;
  const double perSpeedUnit = kinematicRatio(in.motorRpmPerSpeedUnit, in.pumpSpeed);

  ControllerOutput out{};
  out.unlimitedRatio = demandedSpeed * perSpeedUnit;
  const double limit = ratioLimit(control, in.motorSetting);
  out.ratio = std::clamp(out.unlimitedRatio, -limit, limit);

  // The servo moves c_actual towards the command at most at the rate limit; the ratio it can
  // reach in one servo time is what the displacements achieve of the demand.
  const double rateLimit = ratioRateLimit(control, state.ratio, in.motorSetting);
  out.rates.ratio =
      std::clamp((out.ratio - state.ratio) / displacementServoTime, -rateLimit, rateLimit);
  const double achievedRatio = state.ratio + out.rates.ratio * displacementServoTime;

  // Conditional integration: while the displacements cannot follow the demand, the integral
  // does not grow in the direction that pushes it further.
  const double shortfall = (out.unlimitedRatio - achievedRatio) * perSpeedUnit;  // > 0: too slow
  const bool held = std::fabs(out.unlimitedRatio - achievedRatio) >
                        heldRatioTolerance * std::fmax(1.0, std::fabs(out.unlimitedRatio)) &&
                    shortfall * error > 0.0;
  out.rates.integral = held ? 0.0 : control.ki * error;
  return out;
}

}  // namespace travon::scenario
