// Meanings of the signals `travon run` writes: the transmission's inputs, outputs, states and
// derived quantities, and the operating point and ten outputs of a unit module.
#include "travon/report.h"

#include <string_view>

namespace travon::report {

namespace {

struct SignalMeaning {
  std::string_view name;
  std::string_view description;
};

constexpr SignalMeaning signalMeanings[] = {
    {"time", "simulated time"},
    {"pump_displacement", "pump displacement setting"},
    {"pump_speed", "pump shaft speed (the charge pump turns on the same shaft)"},
    {"motor_speed", "motor shaft speed"},
    {"motor_displacement", "motor displacement setting"},
    {"pump_torque", "torque at the pump shaft, pump and charge pump together"},
    {"motor_torque", "motor shaft torque"},
    {"lineAPressureState", "pressure of working line A (gauge)"},
    {"lineBPressureState", "pressure of working line B (gauge)"},
    {"motorModeLagState", "lagged motor mode sign (the sign is 100 times the state)"},
    {"pumpModeLagState", "lagged pump mode sign (the sign is 100 times the state)"},
    {"chargePressureState", "charge pressure (gauge)"},
    {"chargeModeLagState", "lagged charge-pump mode sign (the sign is 100 times the state)"},
    {"reliefAFlowLagState", "lagged flow of the relief valve of line A"},
    {"reliefAFlowLagCopyState", "second lag of the relief flow of line A"},
    {"reliefBFlowLagState", "lagged flow of the relief valve of line B"},
    {"reliefBFlowLagCopyState", "second lag of the relief flow of line B"},
    {"chargeReliefFlowLagState", "lagged flow of the charge relief valve"},
    {"chargeReliefFlowLagCopyState", "second lag of the charge relief flow"},
    {"line_a_pressure", "pressure of working line A (gauge)"},
    {"line_b_pressure", "pressure of working line B (gauge)"},
    {"charge_pressure", "charge pressure (gauge)"},
    {"pump_power", "mechanical power at the pump shaft (torque times speed)"},
    {"motor_power", "mechanical power at the motor shaft (torque times speed)"},
    {"vehicle_speed", "speed of the vehicle on the motor shaft"},
    {"distance", "distance the vehicle travelled forwards from the start"},
    {"tractive_force", "force of the wheels on the road, after the axle's loss"},
    {"grade", "road grade, rise per 100 of horizontal run"},
    {"pump_energy", "energy taken from the pump's drive since the start"},
    {"motor_energy", "energy the motor gave to its shaft since the start"},
    {"wheel_energy", "energy the wheels put on the road since the start"},
    {"rolling_energy", "energy lost to rolling resistance since the start"},
    {"air_energy", "energy lost to air drag since the start"},
    {"potential_energy", "potential energy of the height gained since the start"},
    {"resistance_energy", "work against the resistance beyond the road's since the start"},
    {"kinetic_energy", "kinetic energy of the vehicle with its rotating parts"},
    {"driving_wheel_energy", "wheel energy while the wheels drive the vehicle"},
    {"driving_pump_energy", "pump energy while the wheels drive the vehicle"},
    {"target_speed", "speed the controller follows"},
    {"pump_command", "pump displacement the controller asks for, before the rate limit"},
    {"motor_command", "motor displacement the controller asks for, before the rate limit"},
    {"bt", "displacement setting of the unit"},
    {"n", "shaft speed of the unit"},
    {"dp", "pressure difference, port A minus port B"},
    {"mode_sign", "operating-mode sign"},
    {"bulk_modulus", "effective bulk modulus of the oil"},
    {"Qs", "internal loss flow between the two ports"},
    {"Ms", "loss torque"},
    {"Ps", "power loss (not computed by the units, always 0)"},
    {"Vi", "displacement per revolution at the operating point"},
    {"QL", "leakage flow leaving the unit"},
    {"theoretical_flow", "theoretical flow, speed times displacement"},
    {"theoretical_torque", "theoretical torque, pressure difference times displacement"},
    {"flow_a", "flow at port A, positive out of the unit into the line"},
    {"flow_b", "flow at port B, positive out of the unit into the line"},
    {"shaft_torque", "effective shaft torque"},
};

}  // namespace

std::string signalDescription(const std::string& name) {
  for (const auto& meaning : signalMeanings)
    if (meaning.name == name) return std::string(meaning.description);
  return {};
}

}  // namespace travon::report
