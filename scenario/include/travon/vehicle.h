// A road vehicle behind the motor shaft: its parameters and the forces of its equation of motion.
//
//   m_eq dv/dt = F_wheel - F_rolling - F_air - F_grade - F_resistance(t) - F_pile - F_brake
//
// with v the vehicle speed (m/s), m_eq = m + J_rot (i / r)^2 the mass with the rotating parts
// reduced to the wheels, i the ratio (motor revolutions per wheel revolution) and r the wheel
// radius. The motor shaft turns at w = v i / r.
#pragma once

#include "travon/scenario.h"

namespace travon::scenario {

inline constexpr double standardGravity = 9.80665;  // g, m/s^2
inline constexpr double metresPerSecondPerKmh = 1.0 / 3.6;

// m_eq = m + J_rot (i / r)^2, kg.
double equivalentMass(const Vehicle& vehicle);

// w = v i / r: the motor shaft speed (rad/s) at vehicle speed v (m/s).
double motorShaftSpeed(const Vehicle& vehicle, double v);

// Force the motor torque (N m) puts on the road at vehicle speed v (m/s), N:
// F = T i / r eta^d, d = sign(T) tanh(w / w0). While the motor drives the wheels (T w > 0) the
// axle loses (1 - eta) of the power; while the wheels drive the motor they deliver T w / eta. The
// direction is smoothed through w = 0 as the Coulomb friction of the inertia load is.
double wheelForce(const Vehicle& vehicle, double motorTorque, double v);

// F_rolling = c_r m g cos(theta) tanh(w / w0), N, at time t (s) and speed v (m/s).
double rollingResistanceForce(const Vehicle& vehicle, double t, double v);

// F_air = 1/2 rho c_d A v |v|, N.
double airDragForce(const Vehicle& vehicle, double v);

// F_grade = m g sin(theta), theta = atan(grade / 100), N, at time t (s).
double gradeForce(const Vehicle& vehicle, double t);

// A friction brake holds up to its capacity: it takes the force that brings the vehicle to rest
// within this time, F_brake = F + m_eq v / tau (F the net force of the other terms), limited to
// +-F_max. Moving faster than a few cm/s it slides at F_max against the motion; at rest with
// |F| <= F_max it holds the vehicle exactly still (dv/dt = 0 at v = 0).
inline constexpr double brakeHoldTime = 0.05;  // tau, s

// F_max = (T_service(t) + parking(t) T_parking) / r, N, at time t (s); 0 without a brake.
double brakeCapacity(const Vehicle& vehicle, double t);

// A pile ahead reacts as the brake holds, but against forward travel only: F_pile = F + m_eq v /
// tau (F the net force of the terms before it), limited to 0 ... F_pile,max(t). Driven into it the
// vehicle comes to rest and stays there while it pushes with less than F_pile,max; the pile never
// pushes it back. N, positive against forward travel; 0 without a pile.
double pileForce(const Vehicle& vehicle, double t, double v, double motorTorque);

// The net force on the vehicle without its brake, N: F_wheel - F_rolling - F_air - F_grade -
// F_resistance - F_pile.
double netForceBeforeBrake(const Vehicle& vehicle, double t, double v, double motorTorque);

// F_brake, N, positive against forward travel, from the net force of the other terms (N) at time
// t (s) and speed v (m/s); 0 without a brake.
double brakeForce(const Vehicle& vehicle, double t, double v, double netForce);

// dv/dt, m/s^2, at time t (s), speed v (m/s) and motor torque (N m).
double vehicleAcceleration(const Vehicle& vehicle, double t, double v, double motorTorque);

}  // namespace travon::scenario
