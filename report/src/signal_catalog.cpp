// Meanings of the signals `travon run` writes: the modules' inputs, outputs and states from the
// module catalogue, the transmission's derived quantities and the vehicle's columns here.
#include "travon/report.h"

#include <string_view>

#include "travon/catalogue.h"

namespace travon::report {

namespace {

struct SignalMeaning {
  std::string_view name;
  std::string_view description;
};

constexpr SignalMeaning signalMeanings[] = {
    {"time", "simulated time"},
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
    {"brake_force", "force of the brake on the vehicle, positive against forward travel"},
    {"brake_energy", "energy the brake took from the vehicle since the start"},
    {"pump_unit_loss", "power the pump unit loses: its shaft power less its ports' hydraulic power"},
    {"motor_unit_loss", "power the motor unit loses: its ports' hydraulic power less its shaft power"},
    {"charge_pump_loss", "power the charge pump unit loses: its shaft power less what it delivers"},
    {"charge_relief_loss", "charge pressure times the charge relief valve's flow"},
    {"main_relief_a_loss", "line A pump-end pressure times the flow of its relief valve"},
    {"main_relief_b_loss", "line B pump-end pressure times the flow of its relief valve"},
    {"check_valve_loss", "pressure drop across the two check valves times their flows"},
    {"line_a_friction_loss", "line A friction drop (pump end less volume pressure) times its flow"},
    {"line_b_friction_loss", "line B friction and oil-column inertia drop times its flow"},
    {"charge_pump_delivered_power", "charge pressure times the charge pump's flow"},
    {"target_speed", "speed the controller follows"},
    {"pump_command", "pump displacement the controller asks for, before the rate limit"},
    {"motor_command", "motor displacement the controller asks for, before the rate limit"},
};

}  // namespace

std::string signalDescription(const std::string& name) {
  if (const catalogue::Quantity* q = catalogue::findQuantity(name)) return std::string(q->meaning);
  for (const auto& meaning : signalMeanings)
    if (meaning.name == name) return std::string(meaning.description);
  return {};
}

}  // namespace travon::report
