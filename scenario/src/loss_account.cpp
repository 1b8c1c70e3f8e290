// The loss account of a transmission run, from the block's signal vector and states.
#include "travon/loss_account.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "block_signals.h"
#include "charge_circuit.h"
#include "lines.h"
#include "oil.h"
#include "travon/simstruct.h"

namespace travon::scenario {
namespace {

constexpr double radPerSecondPerRpm = 2.0 * std::numbers::pi / 60.0;
constexpr std::size_t pumpSpeedChannel = 1;  // transmission inputs
constexpr std::size_t motorSpeedChannel = 2;
constexpr double kiloPerUnit = 1e-3;

double& at(LossValues& v, LossTerm term) { return v[static_cast<std::size_t>(term)]; }

const double* blockSignals(HostedBlock& block) {
  const auto* data = static_cast<const TransmissionLocalData*>(ssGetUserData(block.simstruct()));
  return data->signals->value;
}

// A volume pressure as the block reads its state (clamped to the state's limits).
double volumePressure(double state) {
  return std::clamp(state, lines::pressureLower, lines::pressureUpper);
}

}  // namespace

double compressionEnergy(double volume, double p, double (*stiffness)(double)) {
  if (!(p > 0.0)) return 0.0;
  // Simpson's rule on intervals of at most 0.1 bar: the stiffness is smooth between its table
  // points, and this is worked out for the first and the last step only.
  const int n = 2 * std::max(1, static_cast<int>(std::ceil(p / 2e4)));
  const double h = p / n;
  const auto f = [&](double q) { return q / stiffness(q); };
  double sum = f(0.0) + f(p);
  for (int i = 1; i < n; ++i) sum += (i % 2 == 1 ? 4.0 : 2.0) * f(i * h);
  return volume * sum * h / 3.0;
}

LossAccount::LossAccount(const Scenario& scenario, const ScenarioEnvironment& environment)
    : scenario_(scenario), environment_(environment) {}

LossAccount::Quantities LossAccount::quantities(double t, HostedBlock& block,
                                                const double* envStates) const {
  const double* s = blockSignals(block);
  const double* x = block.contStates();
  Quantities q;
  q.pumpTorque = s[sig::pumpOut + unitPort::shaftTorque];
  q.chargeTorque = s[sig::chargeOut + unitPort::shaftTorque];
  q.motorTorque = s[sig::motorOut + unitPort::shaftTorque];
  q.pumpFlowA = s[sig::pumpFlowA];
  q.pumpFlowB = s[sig::pumpFlowB];
  q.motorFlowA = s[sig::motorFlowA];
  q.motorFlowB = s[sig::motorFlowB];
  q.chargeFlow = s[sig::chargeFlow];
  q.pA = volumePressure(x[state::lineAPressure]);
  q.pB = volumePressure(x[state::lineBPressure]);
  q.pc = s[sig::chargePressure];
  q.frictionA = s[sig::lineAPumpPressure] - q.pA;
  q.frictionB = q.pc - s[sig::checkBDiff] - q.pB;  // the valve's difference is charge less line
  q.reliefA = x[state::reliefAFlowLag];
  q.reliefB = x[state::reliefBFlowLag];
  q.chargeRelief = x[state::chargeReliefFlowLag];
  // The check flows as the line flows took them (pump flow plus check flow less relief flow).
  q.checkA = s[sig::lineAFlow] - q.pumpFlowA + q.reliefA;
  q.checkB = s[sig::lineBFlow] - q.pumpFlowB + q.reliefB;
  q.pumpSpeed = environment_.inputValue(pumpSpeedChannel, t, envStates) * radPerSecondPerRpm;
  q.motorSpeed = environment_.inputValue(motorSpeedChannel, t, envStates) * radPerSecondPerRpm;
  q.loadSpeed = scenario_.load ? envStates[0] : 0.0;
  q.loadPower = scenario_.load ? loadTorque(*scenario_.load, t, envStates[0]) * envStates[0]
                               : std::numeric_limits<double>::quiet_NaN();
  return q;
}

LossValues LossAccount::powersOf(const Quantities& q) {
  const double pAPump = q.pA + q.frictionA;
  const double pBPump = q.pB + q.frictionB;
  const double lineAFlow = q.pumpFlowA + q.checkA - q.reliefA;
  const double lineBFlow = q.pumpFlowB + q.checkB - q.reliefB;
  const double pumpShaft = -q.pumpTorque * q.pumpSpeed;
  const double chargeShaft = -q.chargeTorque * q.pumpSpeed;
  const double motorShaft = q.motorTorque * q.motorSpeed;
  LossValues p{};
  at(p, LossTerm::pumpShaft) = pumpShaft + chargeShaft;
  at(p, LossTerm::motorShaft) = motorShaft;
  at(p, LossTerm::load) = std::isnan(q.loadPower) ? motorShaft : q.loadPower;
  at(p, LossTerm::pumpUnit) = pumpShaft - (pAPump * q.pumpFlowA + pBPump * q.pumpFlowB);
  at(p, LossTerm::motorUnit) = -(q.pA * q.motorFlowA + q.pB * q.motorFlowB) - motorShaft;
  at(p, LossTerm::chargePumpDelivered) = q.pc * q.chargeFlow;
  at(p, LossTerm::chargePump) = chargeShaft - q.pc * q.chargeFlow;
  at(p, LossTerm::chargeRelief) = q.pc * q.chargeRelief;
  at(p, LossTerm::mainReliefA) = pAPump * q.reliefA;
  at(p, LossTerm::mainReliefB) = pBPump * q.reliefB;
  at(p, LossTerm::checkValves) = (q.pc - pAPump) * q.checkA + (q.pc - pBPump) * q.checkB;
  at(p, LossTerm::lineFrictionA) = q.frictionA * lineAFlow;
  at(p, LossTerm::lineFrictionB) = q.frictionB * lineBFlow;
  return p;
}

LossValues LossAccount::powers(double t, HostedBlock& block, const double* envStates) const {
  return powersOf(quantities(t, block, envStates));
}

StoredEnergy LossAccount::storedAt(const Quantities& q) const {
  StoredEnergy e;
  e.oilLineA = compressionEnergy(lines::volume, q.pA, lineStiffness);
  e.oilLineB = compressionEnergy(lines::volume, q.pB, lineStiffness);
  e.oilCharge = compressionEnergy(chargeCircuit::volume, q.pc, effectiveBulkModulus);
  if (scenario_.load) e.inertia = 0.5 * scenario_.load->inertia * q.loadSpeed * q.loadSpeed;
  return e;
}

void LossAccount::step(double t, HostedBlock& block, const double* envStates) {
  const Quantities now = quantities(t, block, envStates);
  if (steps_ == 0) {
    first_ = now;
  } else {
    // The step's end as the step saw it: the continuous quantities of now with the values held
    // over the step, which the block has just replaced at this major step.
    Quantities end = now;
    end.pumpTorque = last_.pumpTorque;
    end.chargeTorque = last_.chargeTorque;
    end.motorTorque = last_.motorTorque;
    end.pumpFlowA = last_.pumpFlowA;
    end.pumpFlowB = last_.pumpFlowB;
    end.motorFlowA = last_.motorFlowA;
    end.motorFlowB = last_.motorFlowB;
    end.chargeFlow = last_.chargeFlow;
    end.frictionA = last_.frictionA;
    end.frictionB = last_.frictionB;
    const LossValues from = powersOf(last_), to = powersOf(end);
    const double h = t - lastTime_;
    for (std::size_t i = 0; i < lossTermCount; ++i) energy_[i] += 0.5 * h * (from[i] + to[i]);
  }
  ++steps_;
  lastTime_ = t;
  last_ = now;
}

std::optional<LossBalance> LossAccount::balance() const {
  if (steps_ < 2) return std::nullopt;
  LossBalance b;
  for (std::size_t i = 0; i < lossTermCount; ++i) b.energy[i] = energy_[i] * kiloPerUnit;
  const StoredEnergy first = storedAt(first_), last = storedAt(last_);
  b.storedChange.oilLineA = (last.oilLineA - first.oilLineA) * kiloPerUnit;
  b.storedChange.oilLineB = (last.oilLineB - first.oilLineB) * kiloPerUnit;
  b.storedChange.oilCharge = (last.oilCharge - first.oilCharge) * kiloPerUnit;
  b.storedChange.inertia = (last.inertia - first.inertia) * kiloPerUnit;
  b.input = b.energy[static_cast<std::size_t>(LossTerm::pumpShaft)];
  b.output = b.energy[static_cast<std::size_t>(LossTerm::load)];
  for (const LossColumn& c : lossColumns) b.losses += b.energy[static_cast<std::size_t>(c.term)];
  b.residual = b.input - b.output - b.losses - b.storedChange.total();
  // Energy out over energy in; none when nothing was put in at the pump, or when the load put in
  // more than it took (an overrunning load: then the pump's drive is not the only input).
  b.efficiency = b.input > 0.0 && b.output >= 0.0 ? b.output / b.input
                                                  : std::numeric_limits<double>::quiet_NaN();
  return b;
}

}  // namespace travon::scenario
