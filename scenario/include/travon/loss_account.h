// Where the energy of a transmission run goes: the power of every loss of the block, worked out
// from the block's own signals and states at each major step, integrated over the steps, and the
// energy stored in the oil volumes and the load's inertia, from the states.
//
// At every instant the powers balance by construction: the pump's drive = each unit's loss and
// hydraulic power at its ports; each line's inflow at its pump end passes the line's friction (the
// pump-end pressure less the volume pressure) and the relief and check valves; what the volume
// keeps raises its compression energy (p dV); the motor's shaft passes its power to the load and
// the load's inertia. What the account's residual shows is what the integration over the steps
// and the stored energies from the states disagree on.
#pragma once

#include <array>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "travon/engine.h"
#include "travon/scenario.h"
#include "travon/scenario_environment.h"

namespace travon::scenario {

// The integrated terms, W as powers and J as energies.
enum class LossTerm {
  pumpShaft,            // taken from the pump's drive (pump and charge pump)
  motorShaft,           // given by the motor to its shaft
  load,                 // taken by the load torque (an inertia load), else the motor shaft's
  pumpUnit,             // the pump unit's losses: shaft power less its ports' hydraulic power
  motorUnit,            // the motor unit's: its ports' hydraulic power less its shaft power
  chargePump,           // the charge pump unit's
  chargePumpDelivered,  // charge pressure times the charge pump's flow (not a loss: the circuit's input)
  chargeRelief,         // charge pressure times the charge relief flow
  mainReliefA,          // line A pump-end pressure times its relief flow
  mainReliefB,
  checkValves,          // pressure drop across each check valve times its flow, both valves
  lineFrictionA,        // pump-end less volume pressure, times the flow entering the line
  lineFrictionB,        // the same for line B (with its oil column's inertia pressure)
  engineShaft,          // given by an engine on the pump shaft (0 without one)
  count
};
inline constexpr std::size_t lossTermCount = static_cast<std::size_t>(LossTerm::count);
using LossValues = std::array<double, lossTermCount>;

// The losses of the balance, and the power columns signals.csv has for them: name (kW).
struct LossColumn {
  LossTerm term;
  const char* column;
  const char* key;  // in summary.json's energy
};
inline constexpr LossColumn lossColumns[] = {
    {LossTerm::pumpUnit, "pump_unit_loss", "pump_unit"},
    {LossTerm::motorUnit, "motor_unit_loss", "motor_unit"},
    {LossTerm::chargePump, "charge_pump_loss", "charge_pump"},
    {LossTerm::chargeRelief, "charge_relief_loss", "charge_relief"},
    {LossTerm::mainReliefA, "main_relief_a_loss", "main_relief_a"},
    {LossTerm::mainReliefB, "main_relief_b_loss", "main_relief_b"},
    {LossTerm::checkValves, "check_valve_loss", "check_valves"},
    {LossTerm::lineFrictionA, "line_a_friction_loss", "line_friction_a"},
    {LossTerm::lineFrictionB, "line_b_friction_loss", "line_friction_b"},
};
inline constexpr const char* chargePumpDeliveredColumn = "charge_pump_delivered_power";

// Energy stored at one instant, J: compression energy of the oil in each volume (from the gauge
// pressure up, with the stiffness the model uses), the kinetic energy of an inertia load and that
// of an engine on the pump shaft.
struct StoredEnergy {
  double oilLineA = 0.0, oilLineB = 0.0, oilCharge = 0.0, inertia = 0.0, engine = 0.0;
  double total() const { return oilLineA + oilLineB + oilCharge + inertia + engine; }
};

// The account of a whole run, kJ.
struct LossBalance {
  LossValues energy{};      // each term integrated over the run
  StoredEnergy storedChange;  // end less start
  double input = 0.0;       // the pump's drive; with an engine, the engine's work
  double output = 0.0;      // the load's (the motor shaft's without an inertia load)
  double losses = 0.0;      // sum of the losses of lossColumns
  double residual = 0.0;    // input - output - losses - change of stored energy
  double efficiency = 0.0;  // output / input; NaN when input <= 0 or output < 0
};

// One figure of a balance as summary.json's `energy` names it, and as a sweep's energy metric
// takes it: its key, its unit and how it is read from the balance.
struct EnergyTerm {
  std::string key;
  std::string unit;  // "kJ", or "-" for the efficiency
  std::function<double(const LossBalance&)> value;
  bool cycleKeeps;  // a drive cycle writes its own figure under this key instead
  bool engineOnly = false;  // written only for a run with an engine on the pump shaft
};

// Every figure of the balance, in summary.json's order.
std::span<const EnergyTerm> energyTerms();
// The term of a key; null for a key the balance has not.
const EnergyTerm* findEnergyTerm(std::string_view key);

// The compression energy, J, of an oil volume V (m^3) at gauge pressure p (Pa) with stiffness
// K(p): V times the integral of q / K(q) from 0 to p.
double compressionEnergy(double volume, double p, const std::function<double(double)>& stiffness);

class LossAccount {
 public:
  LossAccount(const Scenario& scenario, const ScenarioEnvironment& environment);

  // Keeps what windowBalance needs of the last `seconds` of the run (the steps in them and the
  // one before), so that memory does not grow with the run.
  void keepWindow(double seconds);

  // The powers at the block's last evaluation (its signals and states as it left them), W.
  LossValues powers(double t, HostedBlock& block, const double* envStates) const;

  // Called at every major step: integrates the powers over the step from the one before with the
  // trapezoidal rule, the step's end taken with the values the block held over the step.
  void step(double t, HostedBlock& block, const double* envStates);

  // The balance so far; none before the second major step.
  std::optional<LossBalance> balance() const;
  // The balance of the window kept (keepWindow): from `seconds` before the last major step, or the
  // run's start when that is later, to the last major step. The energies at the window's start
  // are the integral up to there, the powers taken linear over the step it falls in as the
  // trapezoidal rule takes them, the stored energies from the states interpolated alike. None
  // without a window kept or before the second major step.
  std::optional<LossBalance> windowBalance() const;

 private:
  // What the powers are worked out from: SI units (N m, m^3/s, Pa, rad/s, W).
  struct Quantities {
    // held over a step: the units' outputs and the pump-end pressures' offsets from the volumes
    double pumpTorque, chargeTorque, motorTorque;
    double pumpFlowA, pumpFlowB, motorFlowA, motorFlowB, chargeFlow;
    double frictionA, frictionB;  // pump-end less volume pressure
    // continuous
    double pA, pB, pc;  // volume pressures and the charge pressure
    double reliefA, reliefB, chargeRelief, checkA, checkB;
    double pumpSpeed, motorSpeed;
    double loadSpeed;  // rad/s of an inertia load, else 0
    double loadPower;  // NaN without an inertia load
    double engineSpeed, enginePower;  // rad/s and W of an engine on the pump shaft, else 0
    bool crossPort;  // the main reliefs discharge into the other line
  };
  // The oil volumes of the block's machine (its parameter, or the built-in one), read at the
  // first major step.
  struct Machine {
    double lineAVolume = 0.0, lineBVolume = 0.0, chargeVolume = 0.0;  // m^3
    std::function<double(double)> lineStiffness, chargeStiffness;  // Pa at a gauge pressure
  };
  Quantities quantities(double t, HostedBlock& block, const double* envStates) const;
  static LossValues powersOf(const Quantities& q);
  StoredEnergy storedAt(const Quantities& q) const;
  // The quantities at a step's end as the step saw them: those of `now` with the values `before`
  // held over the step.
  static Quantities stepEnd(const Quantities& before, const Quantities& now);
  // The balance of the energies (J) integrated over a span and the stored energies at its ends.
  LossBalance balanceOf(const LossValues& joules, const StoredEnergy& from,
                        const StoredEnergy& to) const;

  // A major step as a window's start may need it: the integral up to it and its quantities.
  struct Mark {
    double t;
    LossValues energy;
    Quantities q;
  };

  const Scenario& scenario_;
  const ScenarioEnvironment& environment_;
  long steps_ = 0;
  double lastTime_ = 0.0;
  Quantities first_{}, last_{};
  LossValues energy_{};
  Machine machine_;
  std::optional<double> window_;
  std::deque<Mark> marks_;  // the window's steps and the one before
};

}  // namespace travon::scenario
