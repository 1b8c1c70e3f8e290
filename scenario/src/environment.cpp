// The scenario's side of a run: input signals and the load inertia on the motor shaft.
#include <cmath>
#include <numbers>

#include "travon/scenario_environment.h"

namespace travon::scenario {
namespace {

constexpr double radPerSecondPerRpm = 2.0 * std::numbers::pi / 60.0;
constexpr std::size_t motorSpeedChannel = 2;  // transmission input 2, the motor shaft speed
constexpr int motorTorqueOutput = 1;          // transmission output 1, the motor shaft torque

}  // namespace

double loadTorque(const Load& load, double t, double w) {
  const double coulomb = load.coulomb * std::tanh(w / coulombSmoothingSpeed);
  const double viscous = load.viscous * w;
  return coulomb + viscous + load.torque(t);
}

ScenarioEnvironment::ScenarioEnvironment(const Scenario& scenario) : scenario_(scenario) {}

int ScenarioEnvironment::numStates() const { return scenario_.load ? 1 : 0; }

std::vector<std::string> ScenarioEnvironment::stateNames() const {
  if (!scenario_.load) {
    return {};
  }
  return {"motorShaftSpeed"};
}

void ScenarioEnvironment::initialStates(double* x) const {
  if (scenario_.load) {
    x[0] = scenario_.load->initialSpeed * radPerSecondPerRpm;
  }
}

double ScenarioEnvironment::inputValue(std::size_t channel, double t, const double* x) const {
  if (scenario_.load && channel == motorSpeedChannel) {
    return x[0] / radPerSecondPerRpm;
  }
  return scenario_.inputs[channel](t);
}

void ScenarioEnvironment::input(int port, double t, const double* x, double* u) const {
  if (scenario_.kind == ModuleKind::Unit) {
    for (std::size_t i = 0; i < scenario_.inputs.size(); ++i) {
      u[i] = inputValue(i, t, x);
    }
    return;
  }
  u[0] = inputValue(static_cast<std::size_t>(port), t, x);
}

// J dw/dt = motor torque - load torque.
void ScenarioEnvironment::derivatives(double t, const double* x, HostedBlock& block,
                                      double* dx) const {
  if (!scenario_.load) {
    return;
  }
  const double motorTorque = block.output(motorTorqueOutput)[0];
  dx[0] = (motorTorque - loadTorque(*scenario_.load, t, x[0])) / scenario_.load->inertia;
}

}  // namespace travon::scenario
