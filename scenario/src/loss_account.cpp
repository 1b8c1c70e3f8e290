// The loss account of a transmission run, from the block's signal vector and states.
#include "travon/loss_account.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "block_signals.h"
#include "charge_circuit.h"
#include "machine_constants.h"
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

double compressionEnergy(double volume, double p, const std::function<double(double)>& stiffness) {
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
  // The check flows as the line flows took them: pump flow plus check flow less relief flow, plus
  // the other line's relief flow where the reliefs discharge into the other line.
  q.crossPort = static_cast<const TransmissionLocalData*>(ssGetUserData(block.simstruct()))
                    ->machine.reliefToLowSide;
  const bool crossPort = q.crossPort;
  q.checkA = s[sig::lineAFlow] - q.pumpFlowA + q.reliefA;
  q.checkB = s[sig::lineBFlow] - q.pumpFlowB + q.reliefB;
  if (crossPort) {
    q.checkA -= q.reliefB;
    q.checkB -= q.reliefA;
  }
  q.pumpSpeed = environment_.inputValue(pumpSpeedChannel, t, envStates) * radPerSecondPerRpm;
  q.motorSpeed = environment_.inputValue(motorSpeedChannel, t, envStates) * radPerSecondPerRpm;
  q.loadSpeed = scenario_.load ? envStates[0] : 0.0;
  q.loadPower = scenario_.load ? loadTorque(*scenario_.load, t, envStates[0]) * envStates[0]
                               : std::numeric_limits<double>::quiet_NaN();
  q.engineSpeed = environment_.engineSpeed(envStates);
  q.enginePower = environment_.enginePower(t, envStates);
  return q;
}

LossValues LossAccount::powersOf(const Quantities& q) {
  const double pAPump = q.pA + q.frictionA;
  const double pBPump = q.pB + q.frictionB;
  // A relief that discharges into the other line hands its flow over at that line's pump-end
  // pressure: it loses only the difference.
  const bool crossPort = q.crossPort;
  const double lineAFlow = crossPort ? q.pumpFlowA + q.checkA - q.reliefA + q.reliefB
                                     : q.pumpFlowA + q.checkA - q.reliefA;
  const double lineBFlow = crossPort ? q.pumpFlowB + q.checkB - q.reliefB + q.reliefA
                                     : q.pumpFlowB + q.checkB - q.reliefB;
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
  at(p, LossTerm::mainReliefA) = (crossPort ? pAPump - pBPump : pAPump) * q.reliefA;
  at(p, LossTerm::mainReliefB) = (crossPort ? pBPump - pAPump : pBPump) * q.reliefB;
  at(p, LossTerm::checkValves) = (q.pc - pAPump) * q.checkA + (q.pc - pBPump) * q.checkB;
  at(p, LossTerm::lineFrictionA) = q.frictionA * lineAFlow;
  at(p, LossTerm::lineFrictionB) = q.frictionB * lineBFlow;
  at(p, LossTerm::engineShaft) = q.enginePower;
  return p;
}

LossValues LossAccount::powers(double t, HostedBlock& block, const double* envStates) const {
  return powersOf(quantities(t, block, envStates));
}

StoredEnergy LossAccount::storedAt(const Quantities& q) const {
  StoredEnergy e;
  e.oilLineA = compressionEnergy(machine_.lineAVolume, q.pA, machine_.lineStiffness);
  e.oilLineB = compressionEnergy(machine_.lineBVolume, q.pB, machine_.lineStiffness);
  e.oilCharge = compressionEnergy(machine_.chargeVolume, q.pc, machine_.chargeStiffness);
  if (scenario_.load) e.inertia = 0.5 * scenario_.load->inertia * q.loadSpeed * q.loadSpeed;
  if (scenario_.primeMover) e.engine = 0.5 * scenario_.primeMover->inertia * q.engineSpeed * q.engineSpeed;
  return e;
}

void LossAccount::keepWindow(double seconds) { window_ = seconds; }

LossAccount::Quantities LossAccount::stepEnd(const Quantities& before, const Quantities& now) {
  Quantities end = now;
  end.pumpTorque = before.pumpTorque;
  end.chargeTorque = before.chargeTorque;
  end.motorTorque = before.motorTorque;
  end.pumpFlowA = before.pumpFlowA;
  end.pumpFlowB = before.pumpFlowB;
  end.motorFlowA = before.motorFlowA;
  end.motorFlowB = before.motorFlowB;
  end.chargeFlow = before.chargeFlow;
  end.frictionA = before.frictionA;
  end.frictionB = before.frictionB;
  return end;
}

void LossAccount::step(double t, HostedBlock& block, const double* envStates) {
  if (steps_ == 0) {
    const MachineConstants& m =
        static_cast<const TransmissionLocalData*>(ssGetUserData(block.simstruct()))->machine;
    machine_.lineAVolume = m.lineA.volume;
    machine_.lineBVolume = m.lineB.volume;
    machine_.chargeVolume = m.chargeVolume;
    const OilConstants oil = m.oil;
    machine_.lineStiffness = [oil](double p) { return lineStiffness(oil, p); };
    machine_.chargeStiffness = [oil](double p) { return effectiveBulkModulus(oil, p); };
  }
  const Quantities now = quantities(t, block, envStates);
  if (steps_ == 0) {
    first_ = now;
  } else {
    // The step's end as the step saw it: the continuous quantities of now with the values held
    // over the step, which the block has just replaced at this major step.
    const LossValues from = powersOf(last_), to = powersOf(stepEnd(last_, now));
    const double h = t - lastTime_;
    for (std::size_t i = 0; i < lossTermCount; ++i) energy_[i] += 0.5 * h * (from[i] + to[i]);
  }
  ++steps_;
  lastTime_ = t;
  last_ = now;
  if (window_) {
    marks_.push_back({t, energy_, now});
    while (marks_.size() >= 2 && marks_[1].t <= t - *window_) marks_.pop_front();
  }
}

LossBalance LossAccount::balanceOf(const LossValues& joules, const StoredEnergy& from,
                                   const StoredEnergy& to) const {
  LossBalance b;
  for (std::size_t i = 0; i < lossTermCount; ++i) b.energy[i] = joules[i] * kiloPerUnit;
  b.storedChange.oilLineA = (to.oilLineA - from.oilLineA) * kiloPerUnit;
  b.storedChange.oilLineB = (to.oilLineB - from.oilLineB) * kiloPerUnit;
  b.storedChange.oilCharge = (to.oilCharge - from.oilCharge) * kiloPerUnit;
  b.storedChange.inertia = (to.inertia - from.inertia) * kiloPerUnit;
  b.storedChange.engine = (to.engine - from.engine) * kiloPerUnit;
  // An engine drives the pump: its work is what comes in, what its inertia keeps is stored.
  b.input = b.energy[static_cast<std::size_t>(scenario_.primeMover ? LossTerm::engineShaft
                                                                   : LossTerm::pumpShaft)];
  b.output = b.energy[static_cast<std::size_t>(LossTerm::load)];
  for (const LossColumn& c : lossColumns) b.losses += b.energy[static_cast<std::size_t>(c.term)];
  b.residual = b.input - b.output - b.losses - b.storedChange.total();
  // Energy out over energy in; none when nothing was put in at the pump, or when the load put in
  // more than it took (an overrunning load: then the pump's drive is not the only input).
  b.efficiency = b.input > 0.0 && b.output >= 0.0 ? b.output / b.input
                                                  : std::numeric_limits<double>::quiet_NaN();
  return b;
}

std::optional<LossBalance> LossAccount::balance() const {
  if (steps_ < 2) return std::nullopt;
  return balanceOf(energy_, storedAt(first_), storedAt(last_));
}

std::optional<LossBalance> LossAccount::windowBalance() const {
  if (!window_ || steps_ < 2 || marks_.empty()) return std::nullopt;
  // The first mark is the run's first step or the last step at or before the window's start.
  const double start = lastTime_ - *window_;
  const Mark& a = marks_.front();
  if (start <= a.t) {
    LossValues joules{};
    for (std::size_t i = 0; i < lossTermCount; ++i) joules[i] = energy_[i] - a.energy[i];
    return balanceOf(joules, storedAt(a.q), storedAt(last_));
  }
  // The window's start falls in the step from the first mark to the second.
  const Mark& b = marks_[1];
  const Quantities end = stepEnd(a.q, b.q);
  const LossValues p0 = powersOf(a.q), p1 = powersOf(end);
  const double into = start - a.t;
  const double s = into / (b.t - a.t);
  LossValues joules{};
  for (std::size_t i = 0; i < lossTermCount; ++i) {
    const double atStart = a.energy[i] + into * (p0[i] + 0.5 * s * (p1[i] - p0[i]));
    joules[i] = energy_[i] - atStart;
  }
  Quantities q = a.q;
  const auto lerp = [s](double x, double y) { return x + s * (y - x); };
  q.pA = lerp(a.q.pA, b.q.pA);
  q.pB = lerp(a.q.pB, b.q.pB);
  q.pc = lerp(a.q.pc, b.q.pc);
  q.loadSpeed = lerp(a.q.loadSpeed, b.q.loadSpeed);
  q.engineSpeed = lerp(a.q.engineSpeed, b.q.engineSpeed);
  return balanceOf(joules, storedAt(q), storedAt(last_));
}

std::span<const EnergyTerm> energyTerms() {
  static const std::vector<EnergyTerm> terms = [] {
    const auto term = [](LossTerm t) {
      return [t](const LossBalance& b) { return b.energy[static_cast<std::size_t>(t)]; };
    };
    std::vector<EnergyTerm> list = {
        {"pump_shaft", "kJ", term(LossTerm::pumpShaft), true},
        {"motor_shaft", "kJ", term(LossTerm::motorShaft), true},
        {"input", "kJ", [](const LossBalance& b) { return b.input; }, false},
        {"output", "kJ", [](const LossBalance& b) { return b.output; }, false}};
    for (const LossColumn& c : lossColumns) list.push_back({c.key, "kJ", term(c.term), false});
    const std::pair<const char*, double (*)(const LossBalance&)> rest[] = {
        {"charge_pump_delivered",
         [](const LossBalance& b) { return b.energy[static_cast<std::size_t>(LossTerm::chargePumpDelivered)]; }},
        {"losses", [](const LossBalance& b) { return b.losses; }},
        {"oil_line_a_change", [](const LossBalance& b) { return b.storedChange.oilLineA; }},
        {"oil_line_b_change", [](const LossBalance& b) { return b.storedChange.oilLineB; }},
        {"oil_charge_change", [](const LossBalance& b) { return b.storedChange.oilCharge; }},
        {"inertia_change", [](const LossBalance& b) { return b.storedChange.inertia; }},
        {"stored_change", [](const LossBalance& b) { return b.storedChange.total(); }},
        {"residual", [](const LossBalance& b) { return b.residual; }}};
    for (const auto& [key, value] : rest) list.push_back({key, "kJ", value, false});
    list.push_back({"efficiency", "-", [](const LossBalance& b) { return b.efficiency; }, false});
    list.push_back({"engine_inertia_change", "kJ",
                    [](const LossBalance& b) { return b.storedChange.engine; }, false, true});
    return list;
  }();
  return terms;
}

const EnergyTerm* findEnergyTerm(std::string_view key) {
  for (const EnergyTerm& t : energyTerms())
    if (key == t.key) return &t;
  return nullptr;
}

}  // namespace travon::scenario
