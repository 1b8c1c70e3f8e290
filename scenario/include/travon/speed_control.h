// The speed controller a machine's drive control would be: it sets the displacements so that the
// vehicle (or the motor shaft) follows a target speed.
//
// The controller works on the displacement ratio c = pump setting / motor setting (fractions of
// the units' kinematic sizes V_pump and V_motor, UnitSizes below: the run's machine's), which
// sets the motor speed kinematically:
//
//   n_motor = c n_pump V_pump / V_motor.
//
// Demand:    e = n_target - n;  c = kinematic ratio of (n_target + kp e + kd de/dt + I), limited
//            to +-c_max (feed-forward from the kinematics plus PI feedback through the same
//            conversion; the term on the rate of the error, de/dt = dn_target/dt - dn/dt, damps the
//            oscillation of the vehicle's mass on the oil's compliance, which feedback of the
//            speed alone cannot)
// Actuator:  dc_actual/dt = (c - c_actual) / T_servo, limited so that no displacement moves
//            faster than displacement_rate
// Integral:  dI/dt = ki e, but 0 while a limit or the rate limit holds the displacements short
//            of the demand in the direction e pushes (anti-windup by conditional integration:
//            the integral keeps its correction of the drive's slip through a long transient)
// Schedule:  |c| <= 1: pump = c, motor = 100 %; |c| > 1: pump = +-100 %, motor = 1 / |c| down to
//            its minimum (two ranges: the motor stays at full displacement until the pump is at
//            full displacement).
// Rest:      with the target at or coming to rest (within standstillMotorSpeed at the motor
//            shaft, and not moving away from 0), the integral bleeds away instead of integrating:
//              dI/dt -> (1 - s_t) dI/dt - s_t I / T_bleed;
//            and as the speed comes near rest too, the drive goes to neutral:
//              c -> (1 - s_t s_n) c,
//            s_t and s_n the shares of rest in the target and in the speed (1 at rest, 0 outside
//            the band, a smooth step between; s_t = 0 at once when the target moves away from
//            rest). The pump swivels to zero at the rate limit and the hydraulics hold the
//            vehicle; the integral, which held the drive's slip under the braking pressure, would
//            otherwise drive the vehicle off backwards.
//
// Cut-off:  with a pressure cut-off p_co and its band b, a forward command (c > 0, the pump
//            delivering into line A) is limited to c_max f(p_A) and a reverse one to c_max f(p_B),
//              f(p) = clamp((p_co - p - T_co dp/dt) / b, 0, 1),
//            and the servo moves c_actual down to that limit without the rate limit (the cut-off
//            destrokes the pump itself, faster than the drive control's ramps). As the delivery
//            line's pressure rises into the band the motor strokes up to full displacement
//            (|c| <= 1), then the pump destrokes: a stalled drive settles where the pump delivers
//            what the units leak, within the band, and the relief valves stay closed. The term on the pressure's rate damps the pressure swinging with the
//            servo's lag on the line's compliance. The line a braking motor pumps into is the
//            relief valves' to limit.
//
// Anti-stall: with an engine-load limit n_as and its band b_n, both limits are further scaled by
//              g(n_e) = clamp((n_e + T_as dn_e/dt - n_as + b_n) / b_n, 0, 1),
//            n_e the engine's speed: as the engine droops below n_as under the drive's load, the
//            motor strokes up and then the pump destrokes, held to displacement_rate (stroking
//            the motor up at the servo's pace at speed would brake the vehicle hard and drive
//            the engine), until the engine holds its speed within the band.
//
// Speeds n are in the controlled speed's unit (km/h with a vehicle, rpm with an inertia);
// kp is dimensionless, ki is in 1/s and kd in s, so the defaults hold for any vehicle and pump
// speed.
#pragma once

#include "travon/scenario.h"

namespace travon::scenario {

// The built-in machine's units as the kinematics take them, cm^3/rev at 100 %: the output factors
// of their tables' displacement sets. Both lie above the displacements at full setting (81.8 and
// 112.3 cm^3/rev), so that the feed-forward asks for about 4 % more than the geometric ratio: about
// what the units' leakage takes.
inline constexpr double pumpNominalDisplacement = 82.0;
inline constexpr double motorNominalDisplacement = 117.0;

// The pump's and the motor's sizes the kinematics take, cm^3/rev at 100 %.
struct UnitSizes {
  double pump = pumpNominalDisplacement;
  double motor = motorNominalDisplacement;
};

// The sizes of the run's machine (null: the built-in one): each unit's nominal size in the
// proportion of the displacement at full setting of the table it runs on to that of its built-in
// table,
//   V = V_nominal x displacementAtFullSetting(table) / displacementAtFullSetting(built-in table),
// so that a unit of another size (a table scaled by the similarity law, or measured) gets the same
// feed-forward as the built-in one, and a unit on its built-in table (or one read from the built-in
// table's data file) exactly the nominal size.
UnitSizes kinematicSizes(const Machine* machine);

// Time constant of the displacement servo: the actuator follows the command with this lag up to
// the rate limit, s.
inline constexpr double displacementServoTime = 0.05;

// Below this pump speed (rpm) the kinematics take this speed, so that a pump at rest (before the
// drive starts it) gives a finite ratio instead of a division by zero; the limits and the
// anti-windup hold the displacements until the pump turns.
inline constexpr double lowestKinematicPumpSpeed = 100.0;

// c = n_motor V_motor / (n_pump V_pump): the displacement ratio that turns the motor at
// motorSpeed (rpm) with the pump at pumpSpeed (rpm).
double kinematicRatio(const UnitSizes& sizes, double motorSpeed, double pumpSpeed);

// n_motor = c n_pump V_pump / V_motor, rpm.
double kinematicMotorSpeed(const UnitSizes& sizes, double ratio, double pumpSpeed);

// The largest |c| the displacements can give: 1 / motor minimum with a controlled motor,
// 1 / motor setting with a prescribed one (motorSetting in %, ignored with a controlled motor).
double ratioLimit(const SpeedControl& control, double motorSetting);

// Motor setting of the two-range schedule at ratio c, %.
double scheduledMotorSetting(const SpeedControl& control, double ratio);

// Pump setting at ratio c with the motor at motorSetting (%), %: c x motor setting within
// -100 ... 100 %.
double pumpSetting(double ratio, double motorSetting);

// Time constant of the cut-off's term on the pressure's rate, s.
inline constexpr double cutoffRateTime = 0.01;

// The share f(p) of c_max the cut-off leaves a command that makes the pump deliver into a line at
// pressure p (bar) rising at pressureRate (bar/s): 1 without a cut-off.
double cutoffShare(const SpeedControl& control, double pressure, double pressureRate);

// The share g(n_e) of c_max the engine-load limit leaves at engine speed n_e (rpm) changing at
// engineSpeedRate (rpm/s): 1 without one.
double antiStallShare(const SpeedControl& control, double engineSpeed, double engineSpeedRate);

// Time constant of the engine-load limit's term on the engine speed's rate, s: the speed it acts
// on is the engine's 0.3 s ahead, so that it takes the load off before the drive's lags (servo,
// rate limit, the vehicle's mass on the oil) let the engine swing through its band.
inline constexpr double antiStallRateTime = 0.3;

// The fastest dc/dt (1/s) at which neither displacement moves faster than displacement_rate.
double ratioRateLimit(const SpeedControl& control, double ratio, double motorSetting);

// Standstill band, rpm at the motor shaft in either direction: a target or a speed below half of
// it counts as rest, one beyond it does not, with a smooth step between. It lies above the creep of
// a drive held in neutral on level ground and below the speeds a cycle asks for (0.39 km/h on the
// shipped 6 t vehicle, 0.20 km/h on the loader); a smaller target is taken as rest, as a drive
// pedal's neutral band does.
inline constexpr double standstillMotorSpeed = 30.0;

// Time constant with which the integral bleeds to zero at standstill, s.
inline constexpr double standstillIntegralBleedTime = 0.5;

// The controller's states: I in the controlled speed's unit, c_actual dimensionless.
struct ControllerState {
  double integral;
  double ratio;
};

// What the controller computes at one instant.
struct ControllerOutput {
  double unlimitedRatio;  // c before the limits
  double ratio;           // c within +-c_max and the cut-off's limits: the command
  ControllerState rates;  // dI/dt, dc_actual/dt
  bool pressureLimited;   // the cut-off holds the command below the one within +-c_max
  bool engineLimited;     // the engine-load limit holds it below the cut-off's
};

// The controller at one instant: target and measured speed in the controlled unit, motor rpm per
// unit of that speed, pump speed (rpm) and motor setting (%, the prescribed one or the scheduled
// one of the actual ratio).
struct ControllerInputs {
  double targetSpeed;
  double speed;
  double targetAcceleration;  // of the target and of the controlled speed, their unit per second
  double acceleration;
  double motorRpmPerSpeedUnit;
  double pumpSpeed;
  double motorSetting;
  double lineAPressure;  // bar, gauge: what the cut-off acts on
  double lineBPressure;
  double lineAPressureRate;  // bar/s
  double lineBPressureRate;
  double engineSpeed;  // rpm: what the engine-load limit acts on
  double engineSpeedRate;  // rpm/s
};
// `sizes`: the units' kinematic sizes (kinematicSizes of the run's machine).
ControllerOutput speedController(const SpeedControl& control, const UnitSizes& sizes,
                                 const ControllerInputs& in, const ControllerState& state);

}  // namespace travon::scenario
