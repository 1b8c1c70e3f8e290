// The prime mover on the pump shaft: an engine with its governor, turning the pump (and the charge
// pump) in place of a prescribed pump speed. Its speed n (rpm, w in rad/s) is a state of the run:
//
//   J dw/dt = T_engine - T_pump          T_pump: the pump's and the charge pump's shaft torque
//   T_engine = s(n) u (T_full(n) + T_drag(n)) - T_drag(n) tanh(w / w0)
//
// T_full is the full-load torque curve, T_drag the torque it takes to turn the engine without
// fuel (its friction and pumping, positive), u the governor's fuel share (0 no fuel, 1 full load)
// and s(n) the share of the engine still running: 1 from the stall speed up, falling to 0 at half
// of it (a stalled engine gets no fuel). At u = 1 the engine gives its full-load torque, at u = 0
// it takes its drag torque. The drag torque's sign is smoothed through rest as the loads' Coulomb
// friction is.
//
// Governor, on the set speed n_set (a signal between the idle and the rated speed):
//   droop:        u = clamp((n_set + d n_rated - n) / (d n_rated), 0, 1): full load at n_set,
//                 no fuel d (the droop, a share of the rated speed) above it
//   isochronous:  u = clamp(kp e + I, 0, 1), dI/dt = ki e, e = (n_set - n) / n_rated; the
//                 integral holds while u is at a limit in the direction e pushes
//
// Fuel: with a map of the brake-specific consumption b(n, T) (g/kWh), the fuel flow is
// b(n, T_engine) max(T_engine w, 0): none while the engine is motored.
#pragma once

#include <optional>
#include <string>

#include "travon/scenario.h"

namespace travon::scenario {

// The share of the engine still running at speed n (rpm): s(n) above.
double runningShare(const PrimeMover& engine, double speed);

// The governor's fuel share u at set speed and speed (rpm), with the isochronous governor's
// integral (ignored by the droop governor).
double fuelShare(const PrimeMover& engine, double setSpeed, double speed, double integral);

// dI/dt of the isochronous governor (0 for the droop governor).
double governorIntegralRate(const PrimeMover& engine, double setSpeed, double speed,
                            double integral);

// T_engine (N m) at speed w (rad/s) with fuel share u.
double engineTorque(const PrimeMover& engine, double w, double share);

// Fuel flow, g/s, at speed w (rad/s) and engine torque (N m); 0 without a fuel map.
double fuelFlow(const PrimeMover& engine, double w, double torque);

// Watches the engine's speed at the major steps of a run: a stall (below the stall speed) ends the
// run with engine::SimulationError ("the engine stalled at t = 3.25 s ...") unless the scenario
// allows it, which is then said once as a warning; an overspeed is said once as a warning.
class EngineWatch {
 public:
  explicit EngineWatch(const PrimeMover& engine) : engine_(engine) {}
  // speed in rpm at time t (s); the warning to give, if any.
  std::optional<std::string> check(double t, double speed);

 private:
  const PrimeMover& engine_;
  bool stalled_ = false;
  bool overspeed_ = false;
};

}  // namespace travon::scenario
