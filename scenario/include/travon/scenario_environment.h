// What drives the block during a scenario run: the input signals, the load on the motor shaft (an
// inertia or a vehicle) and the speed controller, integrated with the block's states.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "travon/engine.h"
#include "travon/scenario.h"
#include "travon/speed_control.h"

namespace travon::scenario {

// Below this shaft speed the Coulomb friction fades out as coulomb * tanh(w / w0): a sign function
// smoothed over about +-1 rad/s (about 10 rpm), so that the friction neither chatters around
// w = 0 nor makes the shaft equation stiff (its slope there is coulomb / w0).
inline constexpr double coulombSmoothingSpeed = 1.0;  // w0, rad/s

// Torque the load takes from the motor shaft at time t and shaft speed w (rad/s), N m.
double loadTorque(const Load& load, double t, double w);

class ScenarioEnvironment : public engine::Environment {
 public:
  explicit ScenarioEnvironment(const Scenario& scenario);

  // With an inertia: its shaft speed w (rad/s). With a vehicle: its speed v (m/s), the distance
  // (m) and the energies of the cycle (J, integrated from 0), with a brake also the energy it took.
  // With a controller: its integral and the actual displacement ratio. With an engine: its speed
  // (rad/s), its work (J), the isochronous governor's integral and the fuel used (g).
  int numStates() const override;
  std::vector<std::string> stateNames() const override;
  void initialStates(double* x) const override;
  void input(int port, double t, const double* x, double* u) const override;
  void derivatives(double t, const double* x, HostedBlock& block, double* dx) const override;

  // Input channel `channel` (inputChannels order) at time t, environment states x.
  double inputValue(std::size_t channel, double t, const double* x) const;
  // Whether the environment sets input channel `channel` (an engine, a load, a vehicle or the
  // controller), rather than the scenario's input signal.
  bool setsInput(std::size_t channel) const;

  // The result columns the vehicle and the controller add after the module's (none without
  // them), and their values at one output instant, appended to `row`.
  const std::vector<Channel>& columns() const { return columns_; }
  void appendColumns(double t, HostedBlock& block, const double* x, std::vector<double>& row) const;

  // With an engine on the pump shaft: its speed (rad/s), and its power at its shaft at time t (W);
  // 0 without one.
  double engineSpeed(const double* x) const;
  double enginePower(double t, const double* x) const;

 private:
  struct Demand;
  // The governor's set speed (rpm), its fuel share and the engine's torque (N m) at one instant.
  struct EngineDemand {
    double setSpeed, share, torque;
  };
  EngineDemand engineDemand(double t, const double* x) const;
  // dw/dt of the engine (rad/s^2) with this engine torque and the pump's torque (the block's
  // output, its reaction on the drive).
  double engineAcceleration(double engineTorque, double pumpTorque) const;
  // block: the transmission, whose line pressures and their rates (computed for this instant)
  // the cut-off reads; null before the run.
  Demand controllerDemand(double t, const double* x, double motorTorque, HostedBlock* block) const;
  double measuredSpeed(const double* x) const;
  double measuredAcceleration(double t, const double* x, double motorTorque) const;
  double motorSetting(double t, const double* x) const;

  const Scenario& scenario_;
  UnitSizes sizes_;  // the units as the controller's kinematics take them: the machine's
  int numStates_ = 0;
  int controlStates_ = -1;  // index of the controller's first state, -1 without one
  int brakeState_ = -1;     // index of a vehicle brake's energy (J), -1 without a brake
  int engineState_ = -1;    // index of the engine's speed (rad/s), its work (J) next; -1: none
  int governorState_ = -1;  // the isochronous governor's integral
  int fuelState_ = -1;      // fuel used, g (with a fuel map)
  std::vector<Channel> columns_;
};

}  // namespace travon::scenario
