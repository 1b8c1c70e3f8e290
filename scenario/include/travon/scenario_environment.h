// What drives the block during a scenario run: the input signals, and the load on the motor shaft
// integrated with the block's states.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "travon/engine.h"
#include "travon/scenario.h"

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

  // One state with a load: the motor shaft speed w in rad/s.
  int numStates() const override;
  std::vector<std::string> stateNames() const override;
  void initialStates(double* x) const override;
  void input(int port, double t, const double* x, double* u) const override;
  void derivatives(double t, const double* x, HostedBlock& block, double* dx) const override;

  // Input channel `channel` (inputChannels order) at time t, environment states x.
  double inputValue(std::size_t channel, double t, const double* x) const;

 private:
  const Scenario& scenario_;
};

}  // namespace travon::scenario
