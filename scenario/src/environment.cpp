// The scenario's side of a run: input signals, the load on the motor shaft (an inertia or a
// vehicle) and the speed controller.
#include <cmath>
#include <numbers>

#include "block_signals.h"
#include "lines.h"
#include "travon/prime_mover.h"
#include "travon/scenario_environment.h"
#include "travon/vehicle.h"

namespace travon::scenario {
namespace {

constexpr double radPerSecondPerRpm = 2.0 * std::numbers::pi / 60.0;
constexpr std::size_t pumpDisplacementChannel = 0;  // transmission inputs
constexpr std::size_t pumpSpeedChannel = 1;
constexpr std::size_t motorSpeedChannel = 2;
constexpr std::size_t motorDisplacementChannel = 3;
constexpr int pumpTorqueOutput = 0;  // transmission outputs
constexpr int motorTorqueOutput = 1;
constexpr double kiloPerUnit = 1e-3;
constexpr double gramsPerSecondToKgPerHour = 3.6;

// The vehicle's states: its speed, where it is, and the energies of the cycle integrated from 0.
enum VehicleState {
  speed,               // v, m/s (the inertia's shaft speed w, rad/s, has the same place)
  distance,            // m, forwards from the start
  pumpEnergy,          // J taken from the pump's drive
  motorEnergy,         // J given by the motor to its shaft
  wheelEnergy,         // J the wheels put on the road
  rollingEnergy,       // J lost to rolling resistance
  airEnergy,           // J lost to air drag
  potentialEnergy,     // J of height gained
  resistanceEnergy,    // J of work against the resistance beyond the road's
  drivingWheelEnergy,  // J the wheels put on the road while driving (wheel power > 0)
  drivingPumpEnergy,   // J taken from the pump's drive while driving
  numVehicleStates
};

const char* const vehicleStateNames[numVehicleStates] = {
    "vehicleSpeed", "distance",  "pumpEnergy",     "motorEnergy",        "wheelEnergy",
    "rollingEnergy", "airEnergy", "potentialEnergy", "resistanceEnergy", "drivingWheelEnergy",
    "drivingPumpEnergy"};

// Share of an instant counted as driving: 1 while the wheels drive the vehicle, 0 while they
// brake it, blended over a few hundred watts so that the energy integrals stay smooth.
constexpr double drivingPowerBlend = 100.0;  // W
double drivingShare(double wheelPower) {
  return 0.5 * (1.0 + std::tanh(wheelPower / drivingPowerBlend));
}

double kmh(double metresPerSecond) { return metresPerSecond / metresPerSecondPerKmh; }

}  // namespace

double loadTorque(const Load& load, double t, double w) {
  const double coulomb = load.coulomb * std::tanh(w / coulombSmoothingSpeed);
  const double viscous = load.viscous * w;
  const double friction = coulomb + viscous + load.torque(t);
  switch (load.kind) {
    case LoadKind::Fan:
      return friction + load.fanBaseTorque * std::tanh(w / coulombSmoothingSpeed) +
             load.fanCoefficient * w * std::fabs(w);
    case LoadKind::Table:
      return friction + load.torqueCurve(w / radPerSecondPerRpm);
    case LoadKind::Inertia:
      break;
  }
  return friction;
}

// The controller's command at one instant, with the values it was computed from.
struct ScenarioEnvironment::Demand {
  ControllerInputs inputs;
  ControllerOutput output;
};

ScenarioEnvironment::ScenarioEnvironment(const Scenario& scenario)
    : scenario_(scenario), sizes_(kinematicSizes(scenario.machine ? &*scenario.machine : nullptr)) {
  if (scenario_.load) {
    numStates_ = 1;
  }
  if (scenario_.vehicle) {
    numStates_ = numVehicleStates;
    columns_ = {{"vehicle_speed", "km/h"},  {"distance", "m"},
                {"tractive_force", "kN"},   {"grade", "%"},
                {"pump_energy", "kJ"},      {"motor_energy", "kJ"},
                {"wheel_energy", "kJ"},     {"rolling_energy", "kJ"},
                {"air_energy", "kJ"},       {"potential_energy", "kJ"},
                {"resistance_energy", "kJ"}, {"kinetic_energy", "kJ"},   {"driving_wheel_energy", "kJ"},
                {"driving_pump_energy", "kJ"}};
  }
  if (scenario_.vehicle && scenario_.vehicle->brake) {
    brakeState_ = numStates_++;
    columns_.push_back({"brake_force", "kN"});
    columns_.push_back({"brake_energy", "kJ"});
  }
  if (scenario_.control) {
    controlStates_ = numStates_;
    numStates_ += 2;
    columns_.push_back({"target_speed", std::string(controlledSpeedUnit(scenario_))});
    columns_.push_back({"pump_command", "%"});
    columns_.push_back({"motor_command", "%"});
    if (scenario_.control->pressureCutoff) {
      columns_.push_back({"pressure_cutoff", "-"});
    }
    if (scenario_.control->antiStallSpeed) {
      columns_.push_back({"anti_stall", "-"});
    }
  }
  if (scenario_.primeMover) {
    engineState_ = numStates_;
    numStates_ += 2;  // its speed and the work it has done
    if (scenario_.primeMover->governor == Governor::Isochronous) governorState_ = numStates_++;
    if (scenario_.primeMover->fuelMap) fuelState_ = numStates_++;
    columns_.push_back({"engine_torque", "N·m"});
    columns_.push_back({"engine_power", "kW"});
    columns_.push_back({"engine_load", "%"});
    columns_.push_back({"engine_energy", "kJ"});
    columns_.push_back({"engine_kinetic_energy", "kJ"});
    if (fuelState_ >= 0) {
      columns_.push_back({"fuel_flow", "kg/h"});
      columns_.push_back({"fuel", "g"});
    }
  }
}

int ScenarioEnvironment::numStates() const { return numStates_; }

std::vector<std::string> ScenarioEnvironment::stateNames() const {
  std::vector<std::string> names;
  if (scenario_.load) {
    names.push_back("motorShaftSpeed");
  }
  if (scenario_.vehicle) {
    names.assign(vehicleStateNames, vehicleStateNames + numVehicleStates);
  }
  if (brakeState_ >= 0) {
    names.push_back("brakeEnergy");
  }
  if (scenario_.control) {
    names.push_back("speedControlIntegral");
    names.push_back("displacementRatio");
  }
  if (engineState_ >= 0) {
    names.push_back("engineSpeed");
    names.push_back("engineEnergy");
  }
  if (governorState_ >= 0) names.push_back("governorIntegral");
  if (fuelState_ >= 0) names.push_back("fuel");
  return names;
}

void ScenarioEnvironment::initialStates(double* x) const {
  for (int i = 0; i < numStates_; ++i) {
    x[i] = 0.0;
  }
  if (scenario_.load) {
    x[speed] = scenario_.load->initialSpeed * radPerSecondPerRpm;
  }
  if (scenario_.vehicle) {
    x[speed] = scenario_.vehicle->initialSpeed * metresPerSecondPerKmh;
  }
  if (engineState_ >= 0) {
    const PrimeMover& engine = *scenario_.primeMover;
    x[engineState_] = engine.initialSpeed.value_or(engine.setSpeed(0.0)) * radPerSecondPerRpm;
  }
  if (scenario_.control) {
    // The displacements start where the controller puts them with its integral at 0, before the
    // motor gives any torque.
    x[controlStates_ + 1] = controllerDemand(0.0, x, 0.0, nullptr).output.ratio;
  }
}

// The controlled speed: km/h of the vehicle, or rpm of the motor shaft.
double ScenarioEnvironment::measuredSpeed(const double* x) const {
  return scenario_.vehicle ? kmh(x[speed]) : x[speed] / radPerSecondPerRpm;
}

// Rate of the controlled speed: km/h per s of the vehicle, or rpm per s of the motor shaft.
double ScenarioEnvironment::measuredAcceleration(double t, const double* x,
                                                 double motorTorque) const {
  if (scenario_.vehicle) {
    return kmh(vehicleAcceleration(*scenario_.vehicle, t, x[speed], motorTorque));
  }
  return (motorTorque - loadTorque(*scenario_.load, t, x[speed])) / scenario_.load->inertia /
         radPerSecondPerRpm;
}

// The motor setting (%): scheduled from the actual ratio when controlled, else its signal.
double ScenarioEnvironment::motorSetting(double t, const double* x) const {
  if (scenario_.control->motorControlled) {
    return scheduledMotorSetting(*scenario_.control, x[controlStates_ + 1]);
  }
  return scenario_.inputs[motorDisplacementChannel](t);
}

ScenarioEnvironment::Demand ScenarioEnvironment::controllerDemand(
    double t, const double* x, double motorTorque, HostedBlock* block) const {
  const SpeedControl& control = *scenario_.control;
  Demand d{};
  d.inputs.targetSpeed = control.targetSpeed(t);
  d.inputs.speed = measuredSpeed(x);
  d.inputs.targetAcceleration = control.targetSpeed.slope(t);
  d.inputs.acceleration = measuredAcceleration(t, x, motorTorque);
  d.inputs.motorRpmPerSpeedUnit =
      scenario_.vehicle
          ? motorShaftSpeed(*scenario_.vehicle, metresPerSecondPerKmh) / radPerSecondPerRpm
          : 1.0;
  d.inputs.pumpSpeed = inputValue(pumpSpeedChannel, t, x);
  d.inputs.engineSpeed = d.inputs.pumpSpeed;
  if (block != nullptr && engineState_ >= 0 && control.antiStallSpeed) {
    d.inputs.engineSpeedRate =
        engineAcceleration(engineDemand(t, x).torque, block->output(pumpTorqueOutput)[0]) /
        radPerSecondPerRpm;
  }
  d.inputs.motorSetting = motorSetting(t, x);
  if (block != nullptr && control.pressureCutoff) {
    const double* p = block->contStates();
    const double* rate = block->stateDerivatives();
    d.inputs.lineAPressure = p[state::lineAPressure] * lines::pascalToBar;
    d.inputs.lineBPressure = p[state::lineBPressure] * lines::pascalToBar;
    d.inputs.lineAPressureRate = rate[state::lineAPressure] * lines::pascalToBar;
    d.inputs.lineBPressureRate = rate[state::lineBPressure] * lines::pascalToBar;
  }
  d.output = speedController(control, sizes_, d.inputs, {x[controlStates_], x[controlStates_ + 1]});
  return d;
}

double ScenarioEnvironment::inputValue(std::size_t channel, double t, const double* x) const {
  if (scenario_.kind == ModuleKind::Transmission) {
    if (channel == pumpSpeedChannel && engineState_ >= 0) {
      return x[engineState_] / radPerSecondPerRpm;
    }
    if (channel == motorSpeedChannel && scenario_.load) {
      return x[speed] / radPerSecondPerRpm;
    }
    if (channel == motorSpeedChannel && scenario_.vehicle) {
      return motorShaftSpeed(*scenario_.vehicle, x[speed]) / radPerSecondPerRpm;
    }
    if (channel == pumpDisplacementChannel && scenario_.control) {
      return pumpSetting(x[controlStates_ + 1], motorSetting(t, x));
    }
    if (channel == motorDisplacementChannel && scenario_.control &&
        scenario_.control->motorControlled) {
      return motorSetting(t, x);
    }
  }
  return scenario_.inputs[channel](t);
}

bool ScenarioEnvironment::setsInput(std::size_t channel) const {
  if (scenario_.kind != ModuleKind::Transmission) return false;
  if (channel == pumpSpeedChannel) return engineState_ >= 0;
  if (channel == motorSpeedChannel) return scenario_.load || scenario_.vehicle;
  if (channel == pumpDisplacementChannel) return scenario_.control.has_value();
  if (channel == motorDisplacementChannel) return scenario_.control && scenario_.control->motorControlled;
  return false;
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

void ScenarioEnvironment::derivatives(double t, const double* x, HostedBlock& block,
                                      double* dx) const {
  if (numStates_ == 0) {
    return;
  }
  const double motorTorque = block.output(motorTorqueOutput)[0];
  if (scenario_.load) {
    // J dw/dt = motor torque - load torque.
    dx[speed] = (motorTorque - loadTorque(*scenario_.load, t, x[speed])) / scenario_.load->inertia;
  }
  if (scenario_.vehicle) {
    const Vehicle& vehicle = *scenario_.vehicle;
    const double v = x[speed];
    const double pumpPower = -block.output(pumpTorqueOutput)[0] *
                             inputValue(pumpSpeedChannel, t, x) * radPerSecondPerRpm;
    const double motorPower = motorTorque * motorShaftSpeed(vehicle, v);
    const double wheelPower = wheelForce(vehicle, motorTorque, v) * v;
    dx[speed] = vehicleAcceleration(vehicle, t, v, motorTorque);
    if (brakeState_ >= 0) {
      dx[brakeState_] =
          brakeForce(vehicle, t, v, netForceBeforeBrake(vehicle, t, v, motorTorque)) * v;
    }
    dx[distance] = v;
    dx[pumpEnergy] = pumpPower;
    dx[motorEnergy] = motorPower;
    dx[wheelEnergy] = wheelPower;
    dx[rollingEnergy] = rollingResistanceForce(vehicle, t, v) * v;
    dx[airEnergy] = airDragForce(vehicle, v) * v;
    dx[potentialEnergy] = gradeForce(vehicle, t) * v;
    dx[resistanceEnergy] = vehicle.resistance(t) * v;
    if (vehicle.pile) dx[resistanceEnergy] += pileForce(vehicle, t, v, motorTorque) * v;
    dx[drivingWheelEnergy] = drivingShare(wheelPower) * wheelPower;
    dx[drivingPumpEnergy] = drivingShare(wheelPower) * pumpPower;
  }
  if (scenario_.control) {
    const ControllerState rates =
        controllerDemand(t, x, motorTorque, &block).output.rates;
    dx[controlStates_] = rates.integral;
    dx[controlStates_ + 1] = rates.ratio;
  }
  if (engineState_ >= 0) {
    const PrimeMover& engine = *scenario_.primeMover;
    const EngineDemand e = engineDemand(t, x);
    const double w = x[engineState_];
    dx[engineState_] = engineAcceleration(e.torque, block.output(pumpTorqueOutput)[0]);
    dx[engineState_ + 1] = e.torque * w;
    if (governorState_ >= 0) {
      dx[governorState_] = governorIntegralRate(engine, e.setSpeed, w / radPerSecondPerRpm,
                                                x[governorState_]);
    }
    if (fuelState_ >= 0) dx[fuelState_] = fuelFlow(engine, w, e.torque);
  }
}

ScenarioEnvironment::EngineDemand ScenarioEnvironment::engineDemand(double t, const double* x) const {
  const PrimeMover& engine = *scenario_.primeMover;
  EngineDemand e{};
  e.setSpeed = engine.setSpeed(t);
  const double w = x[engineState_];
  e.share = fuelShare(engine, e.setSpeed, w / radPerSecondPerRpm,
                      governorState_ >= 0 ? x[governorState_] : 0.0);
  e.torque = engineTorque(engine, w, e.share);
  return e;
}

double ScenarioEnvironment::engineSpeed(const double* x) const {
  return engineState_ >= 0 ? x[engineState_] : 0.0;
}

double ScenarioEnvironment::enginePower(double t, const double* x) const {
  return engineState_ >= 0 ? engineDemand(t, x).torque * x[engineState_] : 0.0;
}

// J dw/dt = engine torque - the pump's: the block's pump torque is its reaction on the drive.
double ScenarioEnvironment::engineAcceleration(double engineTorque, double pumpTorque) const {
  return (engineTorque + pumpTorque) / scenario_.primeMover->inertia;
}

void ScenarioEnvironment::appendColumns(double t, HostedBlock& block, const double* x,
                                        std::vector<double>& row) const {
  if (scenario_.vehicle) {
    const Vehicle& vehicle = *scenario_.vehicle;
    const double v = x[speed];
    row.push_back(kmh(v));
    row.push_back(x[distance]);
    row.push_back(wheelForce(vehicle, block.output(motorTorqueOutput)[0], v) * kiloPerUnit);
    row.push_back(vehicle.grade(t));
    for (int energy = pumpEnergy; energy <= resistanceEnergy; ++energy) {
      row.push_back(x[energy] * kiloPerUnit);
    }
    row.push_back(0.5 * equivalentMass(vehicle) * v * v * kiloPerUnit);
    row.push_back(x[drivingWheelEnergy] * kiloPerUnit);
    row.push_back(x[drivingPumpEnergy] * kiloPerUnit);
    if (brakeState_ >= 0) {
      const double motorTorque = block.output(motorTorqueOutput)[0];
      row.push_back(
          brakeForce(vehicle, t, v, netForceBeforeBrake(vehicle, t, v, motorTorque)) * kiloPerUnit);
      row.push_back(x[brakeState_] * kiloPerUnit);
    }
  }
  if (scenario_.control) {
    // The block's rates at this instant, which the engine computes only after the row.
    if (scenario_.control->pressureCutoff) block.derivatives();
    const Demand d = controllerDemand(t, x, block.output(motorTorqueOutput)[0], &block);
    const double motorCommand = scenario_.control->motorControlled
                                    ? scheduledMotorSetting(*scenario_.control, d.output.ratio)
                                    : d.inputs.motorSetting;
    row.push_back(d.inputs.targetSpeed);
    row.push_back(pumpSetting(d.output.ratio, motorCommand));
    row.push_back(motorCommand);
    if (scenario_.control->pressureCutoff) {
      row.push_back(d.output.pressureLimited ? 1.0 : 0.0);
    }
    if (scenario_.control->antiStallSpeed) {
      row.push_back(d.output.engineLimited ? 1.0 : 0.0);
    }
  }
  if (engineState_ >= 0) {
    const PrimeMover& engine = *scenario_.primeMover;
    const EngineDemand e = engineDemand(t, x);
    const double w = x[engineState_];
    row.push_back(e.torque);
    row.push_back(e.torque * w * kiloPerUnit);
    row.push_back(e.share * 100.0);
    row.push_back(x[engineState_ + 1] * kiloPerUnit);
    row.push_back(0.5 * engine.inertia * w * w * kiloPerUnit);
    if (fuelState_ >= 0) {
      row.push_back(fuelFlow(engine, w, e.torque) * gramsPerSecondToKgPerHour);
      row.push_back(x[fuelState_]);
    }
  }
}

}  // namespace travon::scenario
