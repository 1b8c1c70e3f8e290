// Scenarios: what a run of `travon run` simulates, read from a TOML file.
//
// Owns: the scenario format (parsing and checking, with errors naming the key and the line), the
// input signals (constants, piecewise-linear tables, measured CSV series), the load on the motor
// shaft (travon/scenario_environment.h), the result files (travon/results.h) and one whole run
// (travon/scenario_run.h).
//
// May call: the engine (travon/engine.h), the hosted block and the loader (platform/), the module
// catalogue (travon/catalogue.h), toml++ and nlohmann_json. Knows the port layout of the
// transmission and of the unit modules from the catalogue, nothing of their equations.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "travon/catalogue.h"
#include "travon/engine.h"
#include "travon/machine.h"

namespace travon::scenario {

// A scenario that cannot be read: the message names the source, the line and the key, as in
// "ramp.toml:12: [inputs] pump_speed: times must increase (1.5 after 2)".
class ScenarioError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A scalar signal of time: a constant, or a piecewise-linear curve through (t, v) points with
// strictly increasing times, held at its first and last values beyond its ends.
class Signal {
 public:
  explicit Signal(double value = 0.0);
  Signal(std::vector<double> times, std::vector<double> values);
  double operator()(double t) const;
  // dv/dt at t: the slope of the segment t lies in (the later one at a point), 0 beyond the ends.
  double slope(double t) const;
  bool isConstant() const { return times_.size() == 1; }

 private:
  std::vector<double> times_;
  std::vector<double> values_;
};

// The two kinds of module a scenario can drive, by their port layout.
using ModuleKind = catalogue::ModuleKind;

// A named value with its unit, as it appears in the results (`name [unit]`).
struct Channel {
  std::string name;
  std::string unit;
};

// Inputs of a module kind, in the order of the block's input elements (from the catalogue).
const std::vector<Channel>& inputChannels(ModuleKind kind);

// How the torque of a load on the motor shaft follows its speed beyond the friction: not at all
// (an inertia), as a fan (T0 sign(w) + k w |w|), or along a torque curve over speed.
enum class LoadKind { Inertia, Fan, Table };

// Closes the loop on the motor shaft: J dw/dt = motor torque - (coulomb sign(w) + viscous w +
// torque(t) + the kind's torque of speed). Positive torque opposes positive rotation; a negative
// torque drives the shaft.
struct Load {
  LoadKind kind = LoadKind::Inertia;
  double inertia = 2.0;       // J, kg m^2
  double viscous = 0.5;       // N m s/rad
  double coulomb = 0.0;       // N m
  Signal torque{0.0};         // N m
  double initialSpeed = 0.0;  // rpm
  double fanBaseTorque = 0.0;   // T0, N m, a fan's torque as it starts to turn
  double fanCoefficient = 0.0;  // k, N m s^2/rad^2
  // Torque (N m) over the shaft speed (rpm), piecewise linear, held beyond its ends.
  Signal torqueCurve{0.0};
};

// A friction brake on the wheels of a vehicle. Its torques are the sums over all wheels.
struct Brake {
  Signal torque{0.0};          // N m, the service brake's command
  Signal parking{0.0};         // 0 released to 1 applied
  double parkingTorque = 0.0;  // N m the parking brake holds when applied
};

// A road vehicle on the motor shaft (travon/vehicle.h has its equation of motion).
struct Vehicle {
  double mass = 0.0;               // m, kg
  double wheelRadius = 0.0;        // r, m
  double ratio = 0.0;              // i, motor revolutions per wheel revolution
  double axleEfficiency = 1.0;     // eta, applied in the direction the power flows
  double rotatingInertia = 0.0;    // J_rot, kg m^2 at the motor shaft
  double rollingResistance = 0.0;  // c_r
  double dragArea = 0.0;           // c_d A, m^2
  double airDensity = 1.2;         // rho, kg/m^3
  Signal grade{0.0};               // %, rise per 100 m of horizontal run
  Signal resistance{0.0};          // N beyond the road's (a pile on the bucket, a towed load),
                                   //   positive opposes forward travel
  double initialSpeed = 0.0;       // km/h
  std::optional<Brake> brake;
  // A pile (or a wall) ahead that takes up to this force (N) against forward travel and reacts:
  // it never pushes the vehicle back. None: no pile.
  std::optional<Signal> pile;
};

// A speed controller that sets the displacements (travon/speed_control.h has its law).
struct SpeedControl {
  Signal targetSpeed{0.0};             // km/h with a vehicle, motor rpm with an inertia
  bool motorControlled = false;        // motor_displacement = { control = true }
  double kp = 1.0;                     // feedback speed per unit of speed error, -
  double ki = 0.4;                     // 1/s
  double kd = 0.5;                     // s, feedback speed per unit of acceleration
  double motorMinDisplacement = 30.0;  // %, the motor's lowest setting
  double displacementRate = 25.0;      // %/s, the fastest either displacement moves
  // Pressure cut-off: the highest pressure (bar, gauge) of the line the pump delivers into; none
  // without one. Over the band below it the ratio the controller may command falls to 0.
  std::optional<double> pressureCutoff;
  double pressureCutoffBand = 20.0;    // bar
  // Engine-load limit (anti-stall), with an engine only: as the engine's speed droops below this
  // setting (rpm), over the band below it the ratio the controller may command falls to 0.
  std::optional<double> antiStallSpeed;
  double antiStallBand = 100.0;        // rpm
};

// An engine on the pump shaft (travon/prime_mover.h has its equation and its governor).
enum class Governor { Droop, Isochronous };

// Brake-specific fuel consumption over speed and torque: values[i][j] (g/kWh) at speeds[i] (rpm)
// and torques[j] (N m), both increasing; bilinear between the points, held beyond the ends.
struct FuelMap {
  std::vector<double> speeds;
  std::vector<double> torques;
  std::vector<std::vector<double>> values;
  double operator()(double speed, double torque) const;
};

struct PrimeMover {
  double inertia = 0.0;     // J, kg m^2: the engine with everything on the pump shaft
  double ratedSpeed = 0.0;  // rpm
  double idleSpeed = 0.0;   // rpm
  Signal torqueCurve{0.0};  // full-load torque (N m) over speed (rpm)
  Signal dragTorque{0.0};   // N m over speed (rpm), taken while motored
  Governor governor = Governor::Droop;
  double droop = 5.0;       // % of the rated speed
  double kp = 20.0;         // fuel share per unit of speed error (share of the rated speed)
  double ki = 100.0;        // 1/s
  Signal setSpeed{0.0};     // rpm of time: the governor's set speed
  std::optional<double> initialSpeed;  // rpm; none: the set speed at t = 0
  double stallSpeed = 0.0;  // rpm: below it the engine has stalled
  bool allowStall = false;  // a stall ends the run unless allowed
  double overspeed = 0.0;   // rpm: above it the run warns
  std::optional<FuelMap> fuelMap;
};

struct Scenario {
  std::string name;              // file name without extension; "default" for the built-in one
  std::filesystem::path source;  // empty for the built-in scenario
  std::string module{catalogue::moduleFor(catalogue::Role::Transmission).name};
  ModuleKind kind = ModuleKind::Transmission;
  std::vector<double> parameters;  // block parameters, each a 1 x 1 value
  engine::SolverSettings solver;
  double stopTime = 10.0;         // s
  double outputInterval = 0.002;  // s
  // One signal per entry of inputChannels(kind). With a load, the motor speed follows the load's
  // state instead of its signal.
  std::vector<Signal> inputs;
  // The load on the motor shaft when its speed follows one: an inertia (with a fan or a torque
  // curve) or a vehicle, never both.
  std::optional<Load> load;
  std::optional<Vehicle> vehicle;
  // Sets the pump displacement (and the motor's, if controlled) instead of their signals.
  std::optional<SpeedControl> control;
  // The transmission's hardware when the scenario describes it ([machine] or machine = "file"):
  // the block then gets it as its parameter. None: the built-in machine, and no parameter.
  std::optional<Machine> machine;
  // Turns the pump shaft instead of the pump speed's signal.
  std::optional<PrimeMover> primeMover;
  // The files the scenario's values were read from (its CSV series, its machine file and unit
  // tables), in the order read: what a run depends on besides the scenario's text.
  std::vector<std::filesystem::path> inputFiles;
};

// The method a scenario uses when it names none: the fastest one that meets the accuracy target on
// the shipped scenarios (bench/README.md).
inline constexpr engine::Method defaultMethod = engine::Method::Rosenbrock;

// A key of a scenario replaced before the scenario is checked: `key` is "section.key" (for
// instance "time.stop" or "inputs.pump_speed"), or a key of a sub-table ("machine.relief.setting"), `value` one TOML value as it would stand after
// `key =` in a file ("1500", "\"esdirk\"", "{ table = [[0, 0], [1, 80]] }"). The key is added when
// the scenario has none.
struct Override {
  std::string key;
  std::string value;
};

// The unit of a scenario key "section.key" as the scenario reader's tables of keys give it
// ("time.stop": "s", "inputs.pump_speed": "rpm", "load.mass": "kg"), "-" for a key without one. A
// key both loads have is taken as the inertia's ("load.initial_speed": "rpm"). A machine key
// "machine.motor.displacement" has its machine unit ("cm³/rev"), one of the vehicle's brake
// "load.brake.parking_torque" the brake's ("N·m").
std::string_view keyUnit(std::string_view key, ModuleKind kind);
// The same for a key of `scenario`: a load key is its kind of load's ("load.initial_speed": "km/h"
// of a vehicle, "rpm" of an inertia), the controller's "control.target_speed" the speed it controls
// (controlledSpeedUnit).
std::string_view keyUnit(std::string_view key, const Scenario& scenario);
// The speed a speed controller controls: the vehicle's, km/h, or the motor shaft's, rpm.
std::string_view controlledSpeedUnit(const Scenario& scenario);

// Parses scenario text. `sourceName` is used in messages; relative CSV paths are taken from
// `baseDir`. The overrides are applied in order, a later one replacing an earlier one, and are then
// checked like the keys of the text: a message about an overridden value names the override
// ("override time.stop: [time] stop: must be greater than 0, found -1"). Throws ScenarioError.
Scenario parseScenario(std::string_view text, const std::string& sourceName,
                       const std::filesystem::path& baseDir,
                       const std::vector<Override>& overrides = {});

// Reads and parses a scenario file; the scenario's name is the file's stem.
Scenario loadScenario(const std::filesystem::path& file,
                      const std::vector<Override>& overrides = {});

// A measured series: the time in the first column of a CSV file with a header row of names, and
// the column named `column` (the whole header cell, or its name before " [unit]", so that a
// signals.csv of an earlier run can be replayed). Lines starting with '#' and blank lines are
// skipped. Throws std::runtime_error naming the file and the line for a missing file or column, a
// cell that is not a finite number, a short row, or times that do not increase.
struct Series {
  std::vector<double> times;
  std::vector<double> values;
};
// `axis` names the first column in messages ("time", or "speed" for a torque curve).
Series readCsvSeries(const std::filesystem::path& file, const std::string& column,
                     std::string_view axis = "time");

// The built-in scenario (the text of scenarios/default.toml, compiled in).
std::string_view defaultScenarioText();
Scenario defaultScenario(const std::vector<Override>& overrides = {});

}  // namespace travon::scenario
