// The vehicle's equation of motion, one function per force.
#include "travon/vehicle.h"

#include <algorithm>
#include <cmath>

#include "travon/scenario_environment.h"

namespace travon::scenario {
namespace {

double gradeAngle(const Vehicle& vehicle, double t) {  // theta, rad
  return std::atan(vehicle.grade(t) / 100.0);
}

// Sign of the motor shaft speed, smoothed through zero as the inertia load's Coulomb friction.
double smoothedDirection(const Vehicle& vehicle, double v) {
  return std::tanh(motorShaftSpeed(vehicle, v) / coulombSmoothingSpeed);
}

}  // namespace

double equivalentMass(const Vehicle& vehicle) {
  const double reduction = vehicle.ratio / vehicle.wheelRadius;  // i / r, 1/m
  return vehicle.mass + vehicle.rotatingInertia * reduction * reduction;
}

double motorShaftSpeed(const Vehicle& vehicle, double v) {
  return v * vehicle.ratio / vehicle.wheelRadius;
}

double wheelForce(const Vehicle& vehicle, double motorTorque, double v) {
  const double powerDirection = std::copysign(1.0, motorTorque) * smoothedDirection(vehicle, v);
  return motorTorque * vehicle.ratio / vehicle.wheelRadius *
         std::pow(vehicle.axleEfficiency, powerDirection);
}

double rollingResistanceForce(const Vehicle& vehicle, double t, double v) {
  return vehicle.rollingResistance * vehicle.mass * standardGravity *
         std::cos(gradeAngle(vehicle, t)) * smoothedDirection(vehicle, v);
}

double airDragForce(const Vehicle& vehicle, double v) {
  return 0.5 * vehicle.airDensity * vehicle.dragArea * v * std::fabs(v);
}

double gradeForce(const Vehicle& vehicle, double t) {
  return vehicle.mass * standardGravity * std::sin(gradeAngle(vehicle, t));
}

double brakeCapacity(const Vehicle& vehicle, double t) {
  if (!vehicle.brake) return 0.0;
  const Brake& b = *vehicle.brake;
  return (b.torque(t) + b.parking(t) * b.parkingTorque) / vehicle.wheelRadius;
}

namespace {

double netForceBeforePile(const Vehicle& vehicle, double t, double v, double motorTorque) {
  return wheelForce(vehicle, motorTorque, v) - rollingResistanceForce(vehicle, t, v) -
         airDragForce(vehicle, v) - gradeForce(vehicle, t) - vehicle.resistance(t);
}

// The pile's force, from the net force of the terms before it.
double pileReaction(const Vehicle& vehicle, double t, double v, double netForce) {
  return std::clamp(netForce + equivalentMass(vehicle) * v / brakeHoldTime, 0.0, (*vehicle.pile)(t));
}

}  // namespace

double pileForce(const Vehicle& vehicle, double t, double v, double motorTorque) {
  if (!vehicle.pile) return 0.0;
  return pileReaction(vehicle, t, v, netForceBeforePile(vehicle, t, v, motorTorque));
}

double netForceBeforeBrake(const Vehicle& vehicle, double t, double v, double motorTorque) {
  const double net = netForceBeforePile(vehicle, t, v, motorTorque);
  if (!vehicle.pile) return net;
  return net - pileReaction(vehicle, t, v, net);
}

double brakeForce(const Vehicle& vehicle, double t, double v, double netForce) {
  if (!vehicle.brake) return 0.0;
  const double limit = brakeCapacity(vehicle, t);
  return std::clamp(netForce + equivalentMass(vehicle) * v / brakeHoldTime, -limit, limit);
}

double vehicleAcceleration(const Vehicle& vehicle, double t, double v, double motorTorque) {
  double net = netForceBeforeBrake(vehicle, t, v, motorTorque);
  if (vehicle.brake) {
    net -= brakeForce(vehicle, t, v, net);
  }
  return net / equivalentMass(vehicle);
}

}  // namespace travon::scenario
