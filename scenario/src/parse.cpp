// Reading a scenario: TOML in, a checked Scenario out. Every key is optional; every error names the
// source, the line and the key before anything runs.
#include <algorithm>
#include <cctype>
#include <limits>
#include <numbers>
#include <fstream>
#include <stdexcept>
#include <string>
#include <toml++/toml.h>
#include <type_traits>
#include <utility>
#include <variant>

#include "machine_reading.h"
#include "travon/catalogue.h"
#include "travon/scenario.h"
#include "travon/toml_guard.h"
#include "travon/toml_reader.h"
#include "travon/user_files.h"
#include "travon/user_text.h"

namespace travon::scenario {
namespace {

namespace fs = std::filesystem;

constexpr int pumpDisplacementInput = 0;  // transmission inputs
constexpr int motorSpeedInput = 2;         // fed by the load
constexpr int motorDisplacementInput = 3;
constexpr std::size_t unitDisplacementInput = 0;  // bt, unit inputs
constexpr double radPerSecondPerRpm = 2.0 * std::numbers::pi / 60.0;

// How a key of a section is read.
enum class Kind {
  Number,        // a number within the key's range
  AutoOrNumber,  // "auto" (nullopt) or such a number
  Signal,        // a signal of time (Reader::signal)
  Special,       // read by the section's own code after the table's keys
};

// One key of a section: its name, how it is read, the values it may take (with their unit) and the
// field it sets. The table of a section also gives the list of known keys that messages show.
template <typename T>
struct Key {
  std::string_view name;
  Kind kind;
  input::Range range;
  std::variant<std::monostate, double T::*, std::optional<double> T::*, Signal T::*> field;
  // The message for a key the section must have ("a vehicle needs its mass (kg)"), or null.
  const char* required = nullptr;
};

// The values of a key of that unit: greater than 0, not negative, any.
constexpr input::Range positiveIn(std::string_view unit) {
  return {0.0, true, std::numeric_limits<double>::infinity(), false, unit};
}
constexpr input::Range nonNegativeIn(std::string_view unit) {
  return {0.0, false, std::numeric_limits<double>::infinity(), false, unit};
}
constexpr input::Range anyIn(std::string_view unit) {
  return {-std::numeric_limits<double>::infinity(), false, std::numeric_limits<double>::infinity(),
          false, unit};
}

template <typename T>
std::vector<std::string_view> keyNames(const std::vector<Key<T>>& keys,
                                       std::initializer_list<std::string_view> more = {}) {
  std::vector<std::string_view> names(more);
  for (const auto& k : keys) names.push_back(k.name);
  return names;
}

// What a signal is a curve over: the time, or a torque curve's shaft speed.
struct Axis {
  std::string_view name;    // "time": in messages ("times must increase")
  std::string_view symbol;  // "t": "at t = 2 s"
  std::string_view unit;
};
constexpr Axis timeAxis{"time", "t", "s"};
constexpr Axis speedAxis{"speed", "n", "rpm"};

[[noreturn]] void raiseScenarioError(const std::string& message) { throw ScenarioError(message); }

class Reader : public input::TomlReader {
 public:
  Reader(std::string source, fs::path baseDir)
      : TomlReader(std::move(source), raiseScenarioError), baseDir_(std::move(baseDir)) {}

  // "auto" (nullopt) or a number within the range.
  std::optional<double> autoOr(const toml::node& node, const std::string& key,
                               const input::Range& range) const {
    if (node.is_string()) {
      if (*node.value<std::string>() != "auto") {
        fail(node, key, "expected \"auto\" or a number");
      }
      return std::nullopt;
    }
    if (!node.is_number()) {
      fail(node, key, std::string("expected \"auto\" or a number, found ") + input::typeName(node));
    }
    return number(node, key, range);
  }

  // A number, { table = [[t, v], ...] } or { csv = "file", column = "name" }, every value of it
  // within the range.
  // `axis` is what the table's first entries and the series' first column are.
  Signal signal(const toml::node& node, const std::string& key,
                const input::Range& range = input::anyNumber, const Axis& axis = timeAxis) const {
    if (node.is_number()) {
      return Signal(number(node, key, range));
    }
    if (!node.is_table()) {
      fail(node, key, std::string("expected a number, { table = ... } or { csv = ..., column = ... }, found ") +
                          input::typeName(node));
    }
    const toml::table& form = *node.as_table();
    if (const toml::node* points = form.get("table")) {
      rejectUnknownKeys(form, key, {"table"});
      return pointTable(*points, key, range, axis);
    }
    if (const toml::node* file = form.get("csv")) {
      rejectUnknownKeys(form, key, {"csv", "column"});
      const toml::node* column = form.get("column");
      if (column == nullptr) {
        fail(node, key, "a csv series needs a column = \"name\"");
      }
      const std::string name = string(*file, key + " csv");
      const fs::path path = baseDir_ / name;
      Series series;
      try {
        series = readCsvSeries(path, string(*column, key + " column"), axis.name);
        filesRead_.push_back(path);
      } catch (const std::runtime_error& e) {
        fail(node, key, e.what());
      }
      for (std::size_t i = 0; i < series.values.size(); ++i) {
        if (const auto outside = input::outsideRange(series.values[i], range)) {
          fail(node, key, *outside + " at " + std::string(axis.symbol) + " = " +
                              input::numberText(series.times[i]) + " " + std::string(axis.unit) +
                              " in " + input::quote(name, input::messagePathLength));
        }
      }
      return Signal(std::move(series.times), std::move(series.values));
    }
    fail(node, key, "expected { table = [[t, v], ...] } or { csv = \"file.csv\", column = \"name\" }");
  }

  // Reads the keys of the table that `section` has into `target`: "[time] stop".
  template <typename T>
  void readKeys(const toml::table& section, std::string_view where, const std::vector<Key<T>>& keys,
                T& target) const {
    for (const Key<T>& k : keys) {
      const std::string name = std::string(where) + " " + std::string(k.name);
      const toml::node* node = section.get(k.name);
      if (node == nullptr) {
        if (k.required != nullptr) fail(section, name, k.required);
        continue;
      }
      std::visit(
          [&](auto field) {
            using Field = decltype(field);
            if constexpr (std::is_same_v<Field, double T::*>) {
              target.*field = number(*node, name, k.range);
            } else if constexpr (std::is_same_v<Field, std::optional<double> T::*>) {
              target.*field = k.kind == Kind::AutoOrNumber ? autoOr(*node, name, k.range)
                                                           : std::optional(number(*node, name, k.range));
            } else if constexpr (std::is_same_v<Field, Signal T::*>) {
              target.*field = signal(*node, name, k.range);
            }
          },
          k.field);
    }
  }

 private:
  Signal pointTable(const toml::node& node, const std::string& key, const input::Range& range,
                    const Axis& axis) const {
    const std::string pairs = "[" + std::string(axis.name) + ", value] pair";
    const toml::array* rows = node.as_array();
    if (rows == nullptr || rows->empty()) {
      fail(node, key, "table must be a non-empty array of " + pairs + "s");
    }
    std::vector<double> times;
    std::vector<double> values;
    for (const toml::node& row : *rows) {
      const toml::array* pair = row.as_array();
      if (pair == nullptr || pair->size() != 2) {
        fail(row, key, "each table row must be a " + pairs);
      }
      const double t = number(*pair->get(0), key + " " + std::string(axis.name));
      const double v = number(*pair->get(1), key + " value", range);
      if (!times.empty() && !(t > times.back())) {
        fail(row, key, std::string(axis.name) + "s must increase (" + input::numberText(t) + " after " +
                           input::numberText(times.back()) + ")");
      }
      times.push_back(t);
      values.push_back(v);
    }
    return Signal(std::move(times), std::move(values));
  }

  fs::path baseDir_;

 public:
  const std::vector<fs::path>& filesRead() const { return filesRead_; }

 private:
  mutable std::vector<fs::path> filesRead_;  // the CSV series read, in order
};

void readModel(const Reader& r, const toml::table& model, Scenario& s) {
  r.rejectUnknownKeys(model, "[model]", {"module", "parameters"});
  if (const toml::node* node = model.get("module")) {
    s.module = r.string(*node, "[model] module");
  }
  const catalogue::Module* info = catalogue::findModule(s.module);
  if (info == nullptr) {
    r.fail(*model.get("module"), "[model] module",
           "unknown module " + input::quote(s.module) + " (known: " + catalogue::moduleNames() + ")");
  }
  s.kind = info->kind;
  s.parameters.clear();
  for (const catalogue::Parameter& p : info->parameters) {
    s.parameters.push_back(p.defaultValue);
  }
  for (double v : info->inputDefaults) {
    s.inputs.emplace_back(v);
  }
  if (const toml::node* node = model.get("parameters")) {
    const toml::array* values = node->as_array();
    if (values == nullptr) {
      r.fail(*node, "[model] parameters", "expected an array of numbers");
    }
    s.parameters.clear();
    for (const toml::node& value : *values) {
      s.parameters.push_back(r.number(value, "[model] parameters"));
    }
  }
}

using engine::SolverSettings;
const std::vector<Key<SolverSettings>> solverKeys = {
    {"method", Kind::Special, {}, {}},
    {"rel_tol", Kind::Number, {engine::minRelTol, false, 1.0, true}, &SolverSettings::relTol},
    {"abs_tol", Kind::AutoOrNumber, input::positiveNumber, &SolverSettings::absTol},
    {"max_step", Kind::AutoOrNumber, positiveIn("s"), &SolverSettings::maxStep},
    {"step", Kind::Number, positiveIn("s"), &SolverSettings::fixedStep},
    {"chatter_limit", Kind::Special, {}, {}},
    {"on_chatter", Kind::Special, {}, {}},
};

void readSolver(const Reader& r, const toml::table& solver, Scenario& s) {
  r.rejectUnknownKeys(solver, "[solver]", keyNames(solverKeys));
  s.solver.method = defaultMethod;
  if (const toml::node* node = solver.get("method")) {
    try {
      s.solver.method = engine::parseMethod(r.string(*node, "[solver] method"));
    } catch (const std::invalid_argument& e) {
      r.fail(*node, "[solver] method", e.what());
    }
    // The transmission has continuous states; its block refuses a fixed-step solver.
    if (s.kind == ModuleKind::Transmission && s.solver.method == engine::Method::Fixed) {
      std::vector<std::string_view> variable;
      for (engine::Method m : engine::allMethods) {
        if (m != engine::Method::Fixed) variable.push_back(engine::methodName(m));
      }
      r.fail(*node, "[solver] method",
             "the transmission needs a variable-step method: " + input::nameList(variable));
    }
  }
  r.readKeys(solver, "[solver]", solverKeys, s.solver);
  if (const toml::node* node = solver.get("chatter_limit")) {
    s.solver.chatterLimit = static_cast<int>(
        r.integer(*node, "[solver] chatter_limit", 1, std::numeric_limits<int>::max()));
  }
  if (const toml::node* node = solver.get("on_chatter")) {
    s.solver.chatterStepOver = r.word(*node, "[solver] on_chatter", {"error", "step_over"}) == "step_over";
  }
}

const std::vector<Key<Scenario>> timeKeys = {
    {"stop", Kind::Number, positiveIn("s"), &Scenario::stopTime},
    {"output_interval", Kind::Number, positiveIn("s"), &Scenario::outputInterval},
};

void readTime(const Reader& r, const toml::table& time, Scenario& s) {
  r.rejectUnknownKeys(time, "[time]", keyNames(timeKeys));
  r.readKeys(time, "[time]", timeKeys, s);
}

const std::vector<Key<Load>> inertiaKeys = {
    {"inertia", Kind::Number, positiveIn("kg·m²"), &Load::inertia},
    {"viscous", Kind::Number, nonNegativeIn("N·m·s/rad"), &Load::viscous},
    {"coulomb", Kind::Number, nonNegativeIn("N·m"), &Load::coulomb},
    {"torque", Kind::Signal, anyIn("N·m"), &Load::torque},
    {"initial_speed", Kind::Number, anyIn("rpm"), &Load::initialSpeed},
};

const std::vector<Key<Vehicle>> vehicleKeys = {
    {"mass", Kind::Number, positiveIn("kg"), &Vehicle::mass, "a vehicle needs its mass (kg)"},
    {"wheel_radius", Kind::Number, positiveIn("m"), &Vehicle::wheelRadius,
     "a vehicle needs its wheel radius (m)"},
    {"ratio", Kind::Number, positiveIn("-"), &Vehicle::ratio,
     "a vehicle needs its ratio (motor revolutions per wheel revolution)"},
    {"axle_efficiency", Kind::Number, {0.0, true, 1.0, false}, &Vehicle::axleEfficiency},
    {"rotating_inertia", Kind::Number, nonNegativeIn("kg·m²"), &Vehicle::rotatingInertia},
    {"rolling_resistance", Kind::Number, nonNegativeIn("-"), &Vehicle::rollingResistance},
    {"drag_area", Kind::Number, nonNegativeIn("m²"), &Vehicle::dragArea},
    {"air_density", Kind::Number, nonNegativeIn("kg/m³"), &Vehicle::airDensity},
    {"grade", Kind::Signal, anyIn("%"), &Vehicle::grade},
    {"resistance", Kind::Signal, anyIn("N"), &Vehicle::resistance},
    {"initial_speed", Kind::Number, anyIn("km/h"), &Vehicle::initialSpeed},
    {"pile", Kind::Special, nonNegativeIn("N"), {}},
};

// A fan's torque law beyond the inertia's keys: T = T0 + k w^2, k given or from the power at a
// rated speed.
const std::vector<Key<Load>> fanKeys = {
    {"base_torque", Kind::Number, nonNegativeIn("N·m"), &Load::fanBaseTorque},
    {"coefficient", Kind::Number, nonNegativeIn("N·m·s²/rad²"), &Load::fanCoefficient},
    {"rated_power", Kind::Special, positiveIn("kW"), {}},
    {"rated_speed", Kind::Special, positiveIn("rpm"), {}},
};

// A torque curve over speed beyond the inertia's keys.
const std::vector<Key<Load>> curveKeys = {
    {"torque_curve", Kind::Special, anyIn("N·m"), {}, "a table load needs its torque_curve (N·m over rpm)"},
};

// [load.brake] of a vehicle.
const std::vector<Key<Brake>> brakeKeys = {
    {"torque", Kind::Signal, nonNegativeIn("N·m"), &Brake::torque},
    {"parking", Kind::Special, {0.0, false, 1.0, false, "-"}, {}},
    {"parking_torque", Kind::Number, positiveIn("N·m"), &Brake::parkingTorque},
};

template <typename T>
const Key<T>& keyOf(const std::vector<Key<T>>& keys, std::string_view name) {
  return *std::find_if(keys.begin(), keys.end(), [&](const auto& k) { return k.name == name; });
}

// rated_power (kW) at rated_speed (rpm) gives k = (P / w - T0) / w^2; or k is given.
void readFanLaw(const Reader& r, const toml::table& load, Load& l) {
  const toml::node* power = load.get("rated_power");
  const toml::node* speed = load.get("rated_speed");
  const toml::node* coefficient = load.get("coefficient");
  if (power != nullptr && coefficient != nullptr) {
    r.fail(*power, "[load] rated_power", "give the fan's coefficient or its rated power, not both");
  }
  if (power == nullptr && speed != nullptr) {
    r.fail(*speed, "[load] rated_speed", "a rated speed needs the fan's rated_power (kW)");
  }
  if (power == nullptr) {
    if (coefficient == nullptr) {
      r.fail(load, "[load] coefficient",
             "a fan needs its coefficient (N·m·s²/rad²) or its rated_power (kW) at a rated_speed "
             "(rpm)");
    }
    return;
  }
  if (speed == nullptr) {
    r.fail(*power, "[load] rated_power", "a rated power needs the fan's rated_speed (rpm)");
  }
  const double p = r.number(*power, "[load] rated_power", keyOf(fanKeys, "rated_power").range) * 1e3;
  const double w = r.number(*speed, "[load] rated_speed", keyOf(fanKeys, "rated_speed").range) *
                   radPerSecondPerRpm;
  if (l.fanBaseTorque * w > p) {
    r.fail(*power, "[load] rated_power",
           "below the base torque's own power at the rated speed (" +
               input::numberText(l.fanBaseTorque * w * 1e-3) + " kW)");
  }
  l.fanCoefficient = (p / w - l.fanBaseTorque) / (w * w);
}

// [load.brake]: a service brake and a parking brake, each optional.
Brake readBrake(const Reader& r, const toml::node& node) {
  const toml::table& brake = r.table(node, "[load] brake");
  r.rejectUnknownKeys(brake, "[load.brake]", keyNames(brakeKeys));
  Brake b;
  r.readKeys(brake, "[load.brake]", brakeKeys, b);
  const toml::node* parking = brake.get("parking");
  const toml::node* holding = brake.get("parking_torque");
  if (parking != nullptr) {
    if (holding == nullptr) {
      r.fail(*parking, "[load.brake] parking", "a parking brake needs its parking_torque (N·m)");
    }
    b.parking = parking->is_boolean()
                    ? Signal(r.boolean(*parking, "[load.brake] parking") ? 1.0 : 0.0)
                    : r.signal(*parking, "[load.brake] parking", brakeKeys[1].range);
  } else if (holding != nullptr) {
    r.fail(*holding, "[load.brake] parking_torque",
           "needs parking = true, false or a signal from 0 (released) to 1 (applied)");
  }
  return b;
}

// [load] kind = "inertia" (the default), "fan", "table" or "vehicle".
void readLoad(const Reader& r, const toml::table& load, Scenario& s) {
  std::string kind = "inertia";
  if (const toml::node* node = load.get("kind")) {
    kind = r.word(*node, "[load] kind", {"inertia", "fan", "table", "vehicle"});
  }
  if (kind == "vehicle") {
    r.rejectUnknownKeys(load, "[load]", keyNames(vehicleKeys, {"kind", "brake"}));
    Vehicle v;
    r.readKeys(load, "[load]", vehicleKeys, v);
    if (const toml::node* brake = load.get("brake")) {
      v.brake = readBrake(r, *brake);
    }
    if (const toml::node* pile = load.get("pile")) {
      v.pile = r.signal(*pile, "[load] pile", keyOf(vehicleKeys, "pile").range);
    }
    s.vehicle = std::move(v);
    return;
  }
  if (const toml::node* brake = load.get("brake")) {
    r.fail(*brake, "[load] brake", "a brake applies only to a vehicle (kind = \"vehicle\")");
  }
  Load l;
  std::vector<std::string_view> known = keyNames(inertiaKeys, {"kind"});
  if (kind == "fan" || kind == "table") {
    // The fan's law or the curve is the load's torque: no friction of its own unless given.
    l.viscous = 0.0;
    for (const auto& k : kind == "fan" ? fanKeys : curveKeys) known.push_back(k.name);
  }
  r.rejectUnknownKeys(load, "[load]", known);
  r.readKeys(load, "[load]", inertiaKeys, l);
  if (kind == "fan") {
    l.kind = LoadKind::Fan;
    r.readKeys(load, "[load]", fanKeys, l);
    readFanLaw(r, load, l);
  } else if (kind == "table") {
    l.kind = LoadKind::Table;
    r.readKeys(load, "[load]", curveKeys, l);
    l.torqueCurve = r.signal(*load.get("torque_curve"), "[load] torque_curve",
                             curveKeys[0].range, speedAxis);
  }
  s.load = std::move(l);
}

// [engine]: the prime mover on the pump shaft.
const std::vector<Key<PrimeMover>> engineKeys = {
    {"inertia", Kind::Number, positiveIn("kg·m²"), &PrimeMover::inertia,
     "an engine needs its inertia (kg·m²), with what turns on the pump shaft"},
    {"rated_speed", Kind::Number, positiveIn("rpm"), &PrimeMover::ratedSpeed,
     "an engine needs its rated_speed (rpm)"},
    {"idle_speed", Kind::Number, positiveIn("rpm"), &PrimeMover::idleSpeed,
     "an engine needs its idle_speed (rpm)"},
    {"torque_curve", Kind::Special, nonNegativeIn("N·m"), {},
     "an engine needs its full-load torque_curve (N·m over rpm)"},
    {"drag_torque", Kind::Special, nonNegativeIn("N·m"), {}},
    {"governor", Kind::Special, {}, {}},
    {"droop", Kind::Number, {0.0, true, 100.0, true, "%"}, &PrimeMover::droop},
    {"kp", Kind::Number, nonNegativeIn("-"), &PrimeMover::kp},
    {"ki", Kind::Number, nonNegativeIn("1/s"), &PrimeMover::ki},
    {"speed", Kind::Special, anyIn("rpm"), {}},
    {"initial_speed", Kind::Number, nonNegativeIn("rpm"), &PrimeMover::initialSpeed},
    {"stall_speed", Kind::Number, positiveIn("rpm"), &PrimeMover::stallSpeed},
    {"allow_stall", Kind::Special, {}, {}},
    {"overspeed", Kind::Number, positiveIn("rpm"), &PrimeMover::overspeed},
    {"fuel_map", Kind::Special, positiveIn("g/kWh"), {}},
};

// Without a stall_speed the engine stalls below this share of its idle speed; without an
// overspeed it warns this share of its rated speed above the governor's no-load speed.
constexpr double defaultStallShareOfIdle = 0.5;
constexpr double defaultOverspeedMargin = 0.15;  // of the rated speed above the no-load speed

const Key<PrimeMover>& engineKey(std::string_view name) { return keyOf(engineKeys, name); }

// Fails unless `value` lies below `limit`: "must be less than the rated speed (2200 rpm)".
void requireBelow(const Reader& r, const toml::table& section, std::string_view key, double value,
                  double limit, const std::string& what) {
  if (!(value < limit)) {
    const toml::node* node = section.get(key);
    const std::string name = "[engine] " + std::string(key);
    const std::string message = "must be less than " + what + " (" + input::numberText(limit) +
                                " rpm), found " + input::numberText(value);
    if (node != nullptr) r.fail(*node, name, message);
    r.fail(section, name, message);
  }
}

// fuel_map = { speeds = [rpm, ...], torques = [N m, ...], values = [[g/kWh, ...], ...] }: a row
// of values per speed, a value per torque in each.
FuelMap readFuelMap(const Reader& r, const toml::node& node) {
  const std::string key = "[engine] fuel_map";
  const toml::table& form = r.table(node, key);
  r.rejectUnknownKeys(form, key, {"speeds", "torques", "values"});
  const auto axis = [&](const char* name, const char* unit) {
    const toml::node& list = r.required(form, name, key + " " + name,
                                        std::string("a fuel map needs its ") + name + " (" + unit + ")");
    const toml::array* items = list.as_array();
    if (items == nullptr || items->empty()) {
      r.fail(list, key + " " + name, "expected a non-empty array of numbers");
    }
    std::vector<double> points;
    for (const toml::node& item : *items) {
      const double x = r.number(item, key + " " + name);
      if (!points.empty() && !(x > points.back())) {
        r.fail(item, key + " " + name,
               std::string(name) + " must increase (" + input::numberText(x) + " after " +
                   input::numberText(points.back()) + ")");
      }
      points.push_back(x);
    }
    return points;
  };
  FuelMap map;
  map.speeds = axis("speeds", "rpm");
  map.torques = axis("torques", "N·m");
  const toml::node& values = r.required(form, "values", key + " values",
                                        "a fuel map needs its values (g/kWh), a row per speed");
  const toml::array* rows = values.as_array();
  if (rows == nullptr || rows->size() != map.speeds.size()) {
    r.fail(values, key + " values",
           "expected a row per speed (" + std::to_string(map.speeds.size()) + " rows)");
  }
  for (const toml::node& row : *rows) {
    const toml::array* cells = row.as_array();
    if (cells == nullptr || cells->size() != map.torques.size()) {
      r.fail(row, key + " values",
             "expected a value per torque in each row (" + std::to_string(map.torques.size()) +
                 " values)");
    }
    std::vector<double> line;
    for (const toml::node& cell : *cells) {
      line.push_back(r.number(cell, key + " values", engineKey("fuel_map").range));
    }
    map.values.push_back(std::move(line));
  }
  return map;
}

void readEngine(const Reader& r, const toml::table& root, Scenario& s) {
  const toml::node* node = root.get("engine");
  if (node == nullptr) return;
  if (s.kind != ModuleKind::Transmission) {
    r.fail(*node, "[engine]", "an engine turns only the transmission's pump shaft");
  }
  const toml::table& section = r.section(root, "engine");
  if (const toml::node* prescribed = r.section(root, "inputs").get("pump_speed")) {
    r.fail(*prescribed, "[inputs] pump_speed",
           "the pump speed follows the [engine]; give the engine's set speed as [engine] speed");
  }
  r.rejectUnknownKeys(section, "[engine]", keyNames(engineKeys));
  PrimeMover e;
  if (const toml::node* governor = section.get("governor")) {
    e.governor = r.word(*governor, "[engine] governor", {"droop", "isochronous"}) == "droop"
                     ? Governor::Droop
                     : Governor::Isochronous;
  }
  for (const char* key : {"droop", "kp", "ki"}) {
    const bool droopKey = std::string_view(key) == "droop";
    if (const toml::node* given = section.get(key); given && droopKey != (e.governor == Governor::Droop)) {
      r.fail(*given, "[engine] " + std::string(key),
             droopKey ? "applies only with governor = \"droop\""
                      : "applies only with governor = \"isochronous\"");
    }
  }
  r.readKeys(section, "[engine]", engineKeys, e);
  requireBelow(r, section, "idle_speed", e.idleSpeed, e.ratedSpeed, "the rated speed");
  e.torqueCurve = r.signal(*section.get("torque_curve"), "[engine] torque_curve",
                           engineKey("torque_curve").range, speedAxis);
  if (const toml::node* drag = section.get("drag_torque")) {
    e.dragTorque = r.signal(*drag, "[engine] drag_torque", engineKey("drag_torque").range, speedAxis);
  }
  // The set speed lies between idle and rated; without one the governor holds the rated speed.
  e.setSpeed = Signal(e.ratedSpeed);
  if (const toml::node* speed = section.get("speed")) {
    e.setSpeed = r.signal(*speed, "[engine] speed", {e.idleSpeed, false, e.ratedSpeed, false, "rpm"});
  }
  if (!section.get("stall_speed")) e.stallSpeed = defaultStallShareOfIdle * e.idleSpeed;
  requireBelow(r, section, "stall_speed", e.stallSpeed, e.idleSpeed, "the idle speed");
  if (const toml::node* allow = section.get("allow_stall")) {
    e.allowStall = r.boolean(*allow, "[engine] allow_stall");
  }
  if (e.initialSpeed && !e.allowStall && *e.initialSpeed < e.stallSpeed) {
    r.fail(*section.get("initial_speed"), "[engine] initial_speed",
           "below the stall speed (" + input::numberText(e.stallSpeed) +
               " rpm): the engine would stall at once (allow_stall = true lets it)");
  }
  // The overspeed lies above the speed the governor itself may reach: its no-load speed.
  const double noLoad =
      e.ratedSpeed * (e.governor == Governor::Droop ? 1.0 + e.droop / 100.0 : 1.0);
  if (!section.get("overspeed")) e.overspeed = noLoad + defaultOverspeedMargin * e.ratedSpeed;
  if (!(e.overspeed > noLoad)) {
    r.fail(section.get("overspeed") ? *section.get("overspeed") : section, "[engine] overspeed",
           "must be greater than the governor's no-load speed (" + input::numberText(noLoad) +
               " rpm), found " + input::numberText(e.overspeed));
  }
  if (const toml::node* map = section.get("fuel_map")) {
    e.fuelMap = readFuelMap(r, *map);
  }
  s.primeMover = std::move(e);
}

// The inputs [inputs] hands to the speed controller, as { control = true }.
struct ControlledInputs {
  const toml::node* pump = nullptr;
  const toml::node* motor = nullptr;
};

// The values an input may take. A displacement setting is a share of the unit's largest
// displacement, and the units' loss tables cover settings up to 100 % of it either way; the
// transmission's motor, a motor in its own mode, takes none below 0.
input::Range inputRange(ModuleKind kind, std::size_t index) {
  const std::string_view unit = inputChannels(kind)[index].unit;
  const input::Range any = anyIn(unit);
  if (kind == ModuleKind::Unit) {
    return index == unitDisplacementInput ? input::Range{-100.0, false, 100.0, false, unit} : any;
  }
  if (static_cast<int>(index) == pumpDisplacementInput) return {-100.0, false, 100.0, false, unit};
  if (static_cast<int>(index) == motorDisplacementInput) return {0.0, false, 100.0, false, unit};
  return any;
}

// [inputs] and [load] together: the motor speed is either prescribed or follows the load.
ControlledInputs readInputsAndLoad(const Reader& r, const toml::table& root, Scenario& s) {
  ControlledInputs controlled;
  const toml::table& inputs = r.section(root, "inputs");
  const auto& channels = inputChannels(s.kind);
  bool speedFromLoad = s.kind == ModuleKind::Transmission && inputs.get("motor_speed") == nullptr;
  for (auto&& [key, node] : inputs) {
    std::size_t index = 0;
    while (index < channels.size() && channels[index].name != key.str()) {
      ++index;
    }
    const std::string name = "[inputs] " + input::shortened(key.str());
    if (index == channels.size()) {
      std::string list;
      for (const auto& c : channels) {
        list += (list.empty() ? "" : ", ") + c.name;
      }
      r.fail(node, name, "unknown input of " + s.module + " (known: " + list + ")");
    }
    const toml::table* form = node.as_table();
    if (form != nullptr && form->get("load") != nullptr) {
      if (s.kind != ModuleKind::Transmission || static_cast<int>(index) != motorSpeedInput) {
        r.fail(node, name, "only the transmission's motor_speed can follow a load");
      }
      r.rejectUnknownKeys(*form, name, {"load"});
      const toml::node& flag = *form->get("load");
      if (!flag.is_boolean() || !*flag.value<bool>()) {
        r.fail(flag, name, "expected load = true");
      }
      speedFromLoad = true;
      continue;
    }
    if (form != nullptr && form->get("control") != nullptr) {
      const bool pump = static_cast<int>(index) == pumpDisplacementInput;
      if (s.kind != ModuleKind::Transmission ||
          (!pump && static_cast<int>(index) != motorDisplacementInput)) {
        r.fail(node, name, "only the transmission's displacements can follow the speed controller");
      }
      r.rejectUnknownKeys(*form, name, {"control"});
      const toml::node& flag = *form->get("control");
      if (!flag.is_boolean() || !*flag.value<bool>()) {
        r.fail(flag, name, "expected control = true");
      }
      (pump ? controlled.pump : controlled.motor) = &node;
      continue;
    }
    s.inputs[index] = r.signal(node, name, inputRange(s.kind, index));
  }

  const toml::node* load = root.get("load");
  if (load != nullptr) {
    if (!speedFromLoad) {
      r.fail(*load, "[load]",
             s.kind == ModuleKind::Transmission
                 ? "the motor speed is prescribed in [inputs]; a load needs motor_speed = { load = true }"
                 : "a load applies only to the transmission's motor shaft");
    }
    readLoad(r, r.section(root, "load"), s);
  } else if (speedFromLoad) {
    s.load = Load{};
  }
  return controlled;
}

const std::vector<Key<SpeedControl>> controlKeys = {
    {"target_speed", Kind::Special, {}, {}},
    {"kp", Kind::Number, nonNegativeIn("-"), &SpeedControl::kp},
    {"ki", Kind::Number, nonNegativeIn("1/s"), &SpeedControl::ki},
    {"kd", Kind::Number, nonNegativeIn("s"), &SpeedControl::kd},
    {"motor_min_displacement", Kind::Number, {0.0, true, 100.0, false, "%"},
     &SpeedControl::motorMinDisplacement},
    {"displacement_rate", Kind::Number, positiveIn("%/s"), &SpeedControl::displacementRate},
    // Also below the machine's relief setting (checkCutoffBelowReliefs).
    {"pressure_cutoff", Kind::Number, positiveIn("bar"), &SpeedControl::pressureCutoff},
    {"pressure_cutoff_band", Kind::Number, positiveIn("bar"), &SpeedControl::pressureCutoffBand},
    {"anti_stall_speed", Kind::Number, positiveIn("rpm"), &SpeedControl::antiStallSpeed},
    {"anti_stall_band", Kind::Number, positiveIn("rpm"), &SpeedControl::antiStallBand},
};

// The engine-load limit of [control]: with an engine, from below its rated speed down to above
// its stall speed.
void readAntiStall(const Reader& r, const toml::table& control, const Scenario& s,
                   const SpeedControl& c) {
  const toml::node* speed = control.get("anti_stall_speed");
  const toml::node* band = control.get("anti_stall_band");
  if (speed == nullptr) {
    if (band != nullptr) r.fail(*band, "[control] anti_stall_band", "applies only with an anti_stall_speed");
    return;
  }
  if (!s.primeMover) {
    r.fail(*speed, "[control] anti_stall_speed",
           "an engine-load limit needs an [engine] on the pump shaft");
  }
  const PrimeMover& e = *s.primeMover;
  if (!(*c.antiStallSpeed < e.ratedSpeed)) {
    r.fail(*speed, "[control] anti_stall_speed",
           "must be less than the engine's rated speed (" + input::numberText(e.ratedSpeed) +
               " rpm), found " + input::numberText(*c.antiStallSpeed));
  }
  if (!(*c.antiStallSpeed - c.antiStallBand > e.stallSpeed)) {
    r.fail(band != nullptr ? *band : *speed,
           band != nullptr ? "[control] anti_stall_band" : "[control] anti_stall_speed",
           "the band's lower end (" + input::numberText(*c.antiStallSpeed - c.antiStallBand) +
               " rpm) must lie above the engine's stall speed (" + input::numberText(e.stallSpeed) +
               " rpm)");
  }
}

// [control]: the speed controller, with the inputs it drives marked in [inputs].
void readControl(const Reader& r, const toml::table& root, const ControlledInputs& controlled,
                 Scenario& s) {
  const toml::node* section = root.get("control");
  if (section == nullptr) {
    if (const toml::node* input = controlled.pump ? controlled.pump : controlled.motor) {
      r.fail(*input,
             controlled.pump ? "[inputs] pump_displacement" : "[inputs] motor_displacement",
             "controlled, but the scenario has no [control] section with a target_speed");
    }
    return;
  }
  const toml::table& control = r.section(root, "control");
  r.rejectUnknownKeys(control, "[control]", keyNames(controlKeys));
  if (s.kind != ModuleKind::Transmission) {
    r.fail(*section, "[control]", "a speed controller drives only the transmission");
  }
  const toml::node* target = control.get("target_speed");
  if (target == nullptr) {
    r.fail(*section, "[control] target_speed", "a speed controller needs its target speed");
  }
  if (!s.load && !s.vehicle) {
    r.fail(*target, "[control] target_speed",
           "the motor speed is prescribed in [inputs]; a target speed needs a load to follow it "
           "(motor_speed = { load = true } and a [load])");
  }
  if (controlled.pump == nullptr) {
    r.fail(*section, "[control]",
           "no input follows the controller; mark pump_displacement = { control = true } in "
           "[inputs]");
  }
  SpeedControl c;
  c.targetSpeed = r.signal(*target, "[control] target_speed");
  c.motorControlled = controlled.motor != nullptr;
  if (const toml::node* node = control.get("motor_min_displacement"); node && !c.motorControlled) {
    r.fail(*node, "[control] motor_min_displacement",
           "applies only with motor_displacement = { control = true } in [inputs]");
  }
  r.readKeys(control, "[control]", controlKeys, c);
  const toml::node* band = control.get("pressure_cutoff_band");
  if (band != nullptr && !c.pressureCutoff) {
    r.fail(*band, "[control] pressure_cutoff_band", "applies only with a pressure_cutoff");
  }
  if (c.pressureCutoff && !(c.pressureCutoffBand < *c.pressureCutoff)) {
    r.fail(band != nullptr ? *band : *control.get("pressure_cutoff"),
           band != nullptr ? "[control] pressure_cutoff_band" : "[control] pressure_cutoff",
           "the band (" + input::numberText(c.pressureCutoffBand) +
               " bar) must be less than the cut-off pressure (" +
               input::numberText(*c.pressureCutoff) + " bar)");
  }
  readAntiStall(r, control, s, c);
  s.control = std::move(c);
}

// A pressure cut-off lies below the pressure at which the machine's line relief valves open:
// above it they would hold the line.
void checkCutoffBelowReliefs(const Reader& r, const toml::table& root, const Scenario& s) {
  if (!s.control || !s.control->pressureCutoff) return;
  const double relief = (s.machine ? *s.machine : builtInMachine()).reliefSetting.value;
  if (const auto outside = input::outsideRange(*s.control->pressureCutoff, {0.0, true, relief, true, "bar"})) {
    r.fail(*root.at_path("control.pressure_cutoff").node(), "[control] pressure_cutoff",
           *outside + (s.machine ? " (the machine's relief setting)" : ""));
  }
}

bool isBareKey(std::string_view key) {
  return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
  });
}

// Puts one override into the document. Its value is parsed as a document of its own, named after
// the override, so that every node of it carries that name into the messages. A key of a
// sub-table ("machine.relief.setting") replaces that key alone, the sub-table's others kept.
void applyOverride(toml::table& root, const Override& o) {
  const std::string name = "override " + o.key;
  std::vector<std::string> path;
  for (std::size_t from = 0;;) {
    const std::size_t dot = o.key.find('.', from);
    path.push_back(o.key.substr(from, dot == std::string::npos ? std::string::npos : dot - from));
    if (dot == std::string::npos) break;
    from = dot + 1;
  }
  if (path.size() < 2 || !std::all_of(path.begin(), path.end(), isBareKey)) {
    throw ScenarioError(name + ": expected a key of the form section.key");
  }
  const std::string text =
      "[" + path.front() + "]\n" + o.key.substr(path.front().size() + 1) + " = " + o.value + "\n";
  if (const auto error = input::tomlTextError(text, name)) {
    throw ScenarioError(*error);
  }
  toml::table doc;
  try {
    doc = toml::parse(text, name);
  } catch (const toml::parse_error& e) {
    throw ScenarioError(name + ": " + std::string(e.description()));
  }
  // The parsed document holds the one key along the path, one table per level.
  toml::table* from = &doc;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    from = from->get_as<toml::table>(path[i]);
    if (from == nullptr || from->size() != 1 || (i == 0 && doc.size() != 1)) {
      throw ScenarioError(name + ": expected one TOML value, found " + input::quote(o.value));
    }
  }
  toml::table* target = &root;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    toml::node* existing = target->get(path[i]);
    if (existing == nullptr) {
      // The rest of the path as the override's document holds it, its nodes named after it.
      toml::table* rest = &doc;
      for (std::size_t j = 0; j < i; ++j) rest = rest->get_as<toml::table>(path[j]);
      target->insert_or_assign(path[i], std::move(*rest->get(path[i])));
      return;
    }
    if (i == 0 && path[0] == "machine" && existing->is_string()) {
      // machine = "file.toml" with keys of its own: the table form, the file kept.
      toml::table machine;
      machine.insert("file", std::move(*existing->as_string()));
      target->insert_or_assign(path[0], std::move(machine));
      existing = target->get(path[0]);
    }
    target = existing->as_table();
    // A section that is not a table is refused by the checks that follow, at its line.
    if (target == nullptr) return;
  }
  target->insert_or_assign(path.back(), std::move(*from->get(path.back())));
}

}  // namespace

std::string_view controlledSpeedUnit(const Scenario& scenario) {
  return scenario.vehicle ? "km/h" : "rpm";
}

namespace {

// A key's unit from the tables its reader reads it with; a load key from the table of the
// scenario's kind of load when there is a scenario, the first table holding it otherwise.
std::string_view unitOfKey(std::string_view key, ModuleKind kind, const Scenario* scenario) {
  const auto dot = key.find('.');
  if (dot == std::string_view::npos) return "-";
  const std::string_view section = key.substr(0, dot);
  std::string_view name = key.substr(dot + 1);
  std::string_view unit;
  const auto find = [&](const auto& keys) {
    for (const auto& k : keys) {
      if (unit.empty() && k.name == name) unit = k.range.unit;
    }
  };
  if (section == "time") find(timeKeys);
  if (section == "solver") find(solverKeys);
  if (section == "load") {
    constexpr std::string_view brake = "brake.";
    if (name.substr(0, brake.size()) == brake) {
      name.remove_prefix(brake.size());
      find(brakeKeys);
    } else if (scenario == nullptr) {
      find(inertiaKeys);
      find(vehicleKeys);
      find(fanKeys);
      find(curveKeys);
    } else if (scenario->vehicle) {
      find(vehicleKeys);
    } else if (scenario->load) {
      find(inertiaKeys);
      if (scenario->load->kind == LoadKind::Fan) find(fanKeys);
      if (scenario->load->kind == LoadKind::Table) find(curveKeys);
    }
  }
  if (section == "control") {
    if (scenario != nullptr && scenario->control && name == "target_speed") {
      return controlledSpeedUnit(*scenario);
    }
    find(controlKeys);
  }
  if (section == "machine") return machineKeyUnit(name);
  if (section == "engine") find(engineKeys);
  if (section == "inputs") {
    for (const auto& c : inputChannels(kind)) {
      if (c.name == name) return c.unit;
    }
  }
  return unit.empty() ? "-" : unit;
}

}  // namespace

std::string_view keyUnit(std::string_view key, ModuleKind kind) {
  return unitOfKey(key, kind, nullptr);
}

std::string_view keyUnit(std::string_view key, const Scenario& scenario) {
  return unitOfKey(key, scenario.kind, &scenario);
}

Scenario parseScenario(std::string_view text, const std::string& sourceName,
                       const fs::path& baseDir, const std::vector<Override>& overrides) {
  const Reader r(sourceName, baseDir);
  toml::table root = r.parse(text);
  for (const Override& o : overrides) {
    applyOverride(root, o);
  }
  for (auto&& [key, node] : root) {
    const std::string_view name = key.str();
    if (name != "model" && name != "solver" && name != "time" && name != "inputs" &&
        name != "load" && name != "control" && name != "machine" &&
        name != "engine") {
      std::string section = "[";
      section.append(input::shortened(name)).append("]");
      r.fail(node, section,
             "unknown section (known: model, solver, time, inputs, load, control, machine, engine)");
    }
  }

  Scenario s;
  s.name = fs::path(sourceName).stem().string();
  readModel(r, r.section(root, "model"), s);
  readSolver(r, r.section(root, "solver"), s);
  readTime(r, r.section(root, "time"), s);
  const ControlledInputs controlled = readInputsAndLoad(r, root, s);
  readEngine(r, root, s);
  readControl(r, root, controlled, s);
  s.inputFiles = r.filesRead();
  if (const toml::node* machine = root.get("machine")) {
    if (s.kind != ModuleKind::Transmission) {
      r.fail(*machine, "[machine]", "a machine describes the transmission, not a unit module");
    }
    if (!s.parameters.empty()) {
      r.fail(*machine, "[machine]",
             "the machine is the transmission block's parameter: give [machine] or [model] "
             "parameters, not both");
    }
    s.machine = readMachine(r, machine, baseDir);
    s.inputFiles.insert(s.inputFiles.end(), s.machine->files.begin(), s.machine->files.end());
  }
  checkCutoffBelowReliefs(r, root, s);
  return s;
}

Scenario loadScenario(const fs::path& file, const std::vector<Override>& overrides) {
  // Only a regular file: a folder must not pass for an empty scenario, nor a pipe block the run.
  std::string text;
  try {
    text = input::readTextFile(file, "the scenario");
  } catch (const std::runtime_error& e) {
    throw ScenarioError(e.what());
  }
  Scenario s = parseScenario(text, file.string(), file.parent_path(), overrides);
  s.source = file;
  return s;
}

Scenario defaultScenario(const std::vector<Override>& overrides) {
  Scenario s = parseScenario(defaultScenarioText(), "default.toml", fs::path(), overrides);
  s.name = "default";
  return s;
}

}  // namespace travon::scenario
