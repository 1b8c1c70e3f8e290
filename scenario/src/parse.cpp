// Reading a scenario: TOML in, a checked Scenario out. Every key is optional; every error names the
// source, the line and the key before anything runs.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <toml++/toml.h>
#include <utility>

#include "travon/catalogue.h"
#include "travon/scenario.h"
#include "travon/toml_guard.h"
#include "travon/user_text.h"

namespace travon::scenario {
namespace {

namespace fs = std::filesystem;

constexpr int pumpDisplacementInput = 0;  // transmission inputs
constexpr int motorSpeedInput = 2;         // fed by the load
constexpr int motorDisplacementInput = 3;

class Reader {
 public:
  Reader(std::string source, fs::path baseDir)
      : source_(std::move(source)), baseDir_(std::move(baseDir)) {}

  // A node that came from an override carries the override's name as its source.
  [[noreturn]] void fail(const toml::node& node, const std::string& key,
                         const std::string& message) const {
    const auto& path = node.source().path;
    const std::string where = path && *path != source_
                                  ? *path
                                  : source_ + ":" + std::to_string(node.source().begin.line);
    throw ScenarioError(where + ": " + key + ": " + message);
  }

  const toml::table& section(const toml::table& root, std::string_view name) const {
    static const toml::table empty;
    const toml::node* node = root.get(name);
    if (node == nullptr) {
      return empty;
    }
    if (!node->is_table()) {
      std::string key = "[";
      key.append(name).append("]");
      fail(*node, key, "must be a table");
    }
    return *node->as_table();
  }

  void rejectUnknownKeys(const toml::table& table, const std::string& where,
                         std::initializer_list<std::string_view> known) const {
    for (auto&& [key, node] : table) {
      bool found = false;
      for (auto k : known) {
        found = found || key.str() == k;
      }
      if (!found) {
        std::string list;
        for (auto k : known) {
          list += (list.empty() ? "" : ", ") + std::string(k);
        }
        fail(node, where + " " + input::shortened(key.str()),
             "unknown key (known: " + (list.empty() ? std::string("none") : list) + ")");
      }
    }
  }

  double number(const toml::node& node, const std::string& key) const {
    if (!node.is_number()) {
      fail(node, key, std::string("expected a number, found ") + typeName(node));
    }
    // toml++ gives no double for an integer that a double cannot hold exactly.
    const std::optional<double> exact =
        node.is_integer() ? input::exactDouble(*node.value<std::int64_t>()) : node.value<double>();
    if (!exact) {
      fail(node, key, "the integer " + std::to_string(*node.value<std::int64_t>()) +
                          " has no exact double; write it as a float (with an exponent) to take "
                          "the nearest one");
    }
    const double value = *exact;
    if (!std::isfinite(value)) {
      fail(node, key, "must be finite");
    }
    return value;
  }

  double positive(const toml::node& node, const std::string& key) const {
    const double value = number(node, key);
    if (!(value > 0.0)) {
      fail(node, key, "must be greater than 0, found " + format(value));
    }
    return value;
  }

  double nonNegative(const toml::node& node, const std::string& key) const {
    const double value = number(node, key);
    if (value < 0.0) {
      fail(node, key, "must not be negative, found " + format(value));
    }
    return value;
  }

  // "auto" (nullopt) or a positive number.
  std::optional<double> autoOrPositive(const toml::node& node, const std::string& key) const {
    if (node.is_string()) {
      if (*node.value<std::string>() != "auto") {
        fail(node, key, "expected \"auto\" or a number");
      }
      return std::nullopt;
    }
    if (!node.is_number()) {
      fail(node, key, std::string("expected \"auto\" or a number, found ") + typeName(node));
    }
    return positive(node, key);
  }

  std::string string(const toml::node& node, const std::string& key) const {
    if (!node.is_string()) {
      fail(node, key, std::string("expected a string, found ") + typeName(node));
    }
    return *node.value<std::string>();
  }

  // A number, { table = [[t, v], ...] } or { csv = "file", column = "name" }.
  Signal signal(const toml::node& node, const std::string& key) const {
    if (node.is_number()) {
      return Signal(number(node, key));
    }
    if (!node.is_table()) {
      fail(node, key, std::string("expected a number, { table = ... } or { csv = ..., column = ... }, found ") +
                          typeName(node));
    }
    const toml::table& form = *node.as_table();
    if (const toml::node* points = form.get("table")) {
      rejectUnknownKeys(form, key, {"table"});
      return table(*points, key);
    }
    if (const toml::node* file = form.get("csv")) {
      rejectUnknownKeys(form, key, {"csv", "column"});
      const toml::node* column = form.get("column");
      if (column == nullptr) {
        fail(node, key, "a csv series needs a column = \"name\"");
      }
      const fs::path path = baseDir_ / string(*file, key + " csv");
      try {
        Series series = readCsvSeries(path, string(*column, key + " column"));
        return Signal(std::move(series.times), std::move(series.values));
      } catch (const std::runtime_error& e) {
        fail(node, key, e.what());
      }
    }
    fail(node, key, "expected { table = [[t, v], ...] } or { csv = \"file.csv\", column = \"name\" }");
  }

 private:
  Signal table(const toml::node& node, const std::string& key) const {
    const toml::array* rows = node.as_array();
    if (rows == nullptr || rows->empty()) {
      fail(node, key, "table must be a non-empty array of [time, value] pairs");
    }
    std::vector<double> times;
    std::vector<double> values;
    for (const toml::node& row : *rows) {
      const toml::array* pair = row.as_array();
      if (pair == nullptr || pair->size() != 2) {
        fail(row, key, "each table row must be a [time, value] pair");
      }
      const double t = number(*pair->get(0), key + " time");
      const double v = number(*pair->get(1), key + " value");
      if (!times.empty() && !(t > times.back())) {
        fail(row, key, "times must increase (" + format(t) + " after " + format(times.back()) + ")");
      }
      times.push_back(t);
      values.push_back(v);
    }
    return Signal(std::move(times), std::move(values));
  }

  static const char* typeName(const toml::node& node) {
    switch (node.type()) {
      case toml::node_type::string: return "a string";
      case toml::node_type::integer:
      case toml::node_type::floating_point: return "a number";
      case toml::node_type::boolean: return "a boolean";
      case toml::node_type::array: return "an array";
      case toml::node_type::table: return "a table";
      default: return "a date or time";
    }
  }

  static std::string format(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
  }

  std::string source_;
  fs::path baseDir_;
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

void readSolver(const Reader& r, const toml::table& solver, Scenario& s) {
  r.rejectUnknownKeys(solver, "[solver]", {"method", "rel_tol", "abs_tol", "max_step", "step",
                                            "chatter_limit", "on_chatter"});
  s.solver.method = defaultMethod;
  if (const toml::node* node = solver.get("method")) {
    try {
      s.solver.method = engine::parseMethod(r.string(*node, "[solver] method"));
    } catch (const std::invalid_argument& e) {
      r.fail(*node, "[solver] method", e.what());
    }
  }
  if (const toml::node* node = solver.get("rel_tol")) {
    s.solver.relTol = r.positive(*node, "[solver] rel_tol");
    if (!(s.solver.relTol < 1.0)) {
      r.fail(*node, "[solver] rel_tol", "must be less than 1");
    }
  }
  if (const toml::node* node = solver.get("abs_tol")) {
    s.solver.absTol = r.autoOrPositive(*node, "[solver] abs_tol");
  }
  if (const toml::node* node = solver.get("max_step")) {
    s.solver.maxStep = r.autoOrPositive(*node, "[solver] max_step");
  }
  if (const toml::node* node = solver.get("step")) {
    s.solver.fixedStep = r.positive(*node, "[solver] step");
  }
  if (const toml::node* node = solver.get("chatter_limit")) {
    if (!node->is_integer() || *node->value<std::int64_t>() < 1 ||
        *node->value<std::int64_t>() > std::numeric_limits<int>::max()) {
      r.fail(*node, "[solver] chatter_limit", "expected a positive integer");
    }
    s.solver.chatterLimit = static_cast<int>(*node->value<std::int64_t>());
  }
  if (const toml::node* node = solver.get("on_chatter")) {
    const std::string action = r.string(*node, "[solver] on_chatter");
    if (action != "error" && action != "step_over") {
      r.fail(*node, "[solver] on_chatter", "expected \"error\" or \"step_over\"");
    }
    s.solver.chatterStepOver = action == "step_over";
  }
}

void readTime(const Reader& r, const toml::table& time, Scenario& s) {
  r.rejectUnknownKeys(time, "[time]", {"stop", "output_interval"});
  if (const toml::node* node = time.get("stop")) {
    s.stopTime = r.positive(*node, "[time] stop");
  }
  if (const toml::node* node = time.get("output_interval")) {
    s.outputInterval = r.positive(*node, "[time] output_interval");
  }
}

Load readInertia(const Reader& r, const toml::table& load) {
  r.rejectUnknownKeys(load, "[load]",
                      {"kind", "inertia", "viscous", "coulomb", "torque", "initial_speed"});
  Load l;
  if (const toml::node* node = load.get("inertia")) {
    l.inertia = r.positive(*node, "[load] inertia");
  }
  if (const toml::node* node = load.get("viscous")) {
    l.viscous = r.nonNegative(*node, "[load] viscous");
  }
  if (const toml::node* node = load.get("coulomb")) {
    l.coulomb = r.nonNegative(*node, "[load] coulomb");
  }
  if (const toml::node* node = load.get("torque")) {
    l.torque = r.signal(*node, "[load] torque");
  }
  if (const toml::node* node = load.get("initial_speed")) {
    l.initialSpeed = r.number(*node, "[load] initial_speed");
  }
  return l;
}

Vehicle readVehicle(const Reader& r, const toml::table& load) {
  r.rejectUnknownKeys(load, "[load]",
                      {"kind", "mass", "wheel_radius", "ratio", "axle_efficiency",
                       "rotating_inertia", "rolling_resistance", "drag_area", "air_density",
                       "grade", "resistance", "initial_speed"});
  const auto required = [&](std::string_view key, const char* what) -> const toml::node& {
    const toml::node* node = load.get(key);
    if (node == nullptr) {
      r.fail(load, "[load] " + std::string(key), std::string("a vehicle needs its ") + what);
    }
    return *node;
  };
  Vehicle v;
  v.mass = r.positive(required("mass", "mass (kg)"), "[load] mass");
  v.wheelRadius = r.positive(required("wheel_radius", "wheel radius (m)"), "[load] wheel_radius");
  v.ratio = r.positive(required("ratio", "ratio (motor revolutions per wheel revolution)"),
                       "[load] ratio");
  if (const toml::node* node = load.get("axle_efficiency")) {
    v.axleEfficiency = r.positive(*node, "[load] axle_efficiency");
    if (v.axleEfficiency > 1.0) {
      r.fail(*node, "[load] axle_efficiency", "must not be greater than 1");
    }
  }
  if (const toml::node* node = load.get("rotating_inertia")) {
    v.rotatingInertia = r.nonNegative(*node, "[load] rotating_inertia");
  }
  if (const toml::node* node = load.get("rolling_resistance")) {
    v.rollingResistance = r.nonNegative(*node, "[load] rolling_resistance");
  }
  if (const toml::node* node = load.get("drag_area")) {
    v.dragArea = r.nonNegative(*node, "[load] drag_area");
  }
  if (const toml::node* node = load.get("air_density")) {
    v.airDensity = r.nonNegative(*node, "[load] air_density");
  }
  if (const toml::node* node = load.get("grade")) {
    v.grade = r.signal(*node, "[load] grade");
  }
  if (const toml::node* node = load.get("resistance")) {
    v.resistance = r.signal(*node, "[load] resistance");
  }
  if (const toml::node* node = load.get("initial_speed")) {
    v.initialSpeed = r.number(*node, "[load] initial_speed");
  }
  return v;
}

// [load] kind = "inertia" (the default) or "vehicle".
void readLoad(const Reader& r, const toml::table& load, Scenario& s) {
  std::string kind = "inertia";
  if (const toml::node* node = load.get("kind")) {
    kind = r.string(*node, "[load] kind");
    if (kind != "inertia" && kind != "vehicle") {
      r.fail(*node, "[load] kind", "expected \"inertia\" or \"vehicle\"");
    }
  }
  if (kind == "vehicle") {
    s.vehicle = readVehicle(r, load);
  } else {
    s.load = readInertia(r, load);
  }
}

// The inputs [inputs] hands to the speed controller, as { control = true }.
struct ControlledInputs {
  const toml::node* pump = nullptr;
  const toml::node* motor = nullptr;
};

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
    s.inputs[index] = r.signal(node, name);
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
  r.rejectUnknownKeys(control, "[control]", {"target_speed", "kp", "ki", "kd",
                                              "motor_min_displacement", "displacement_rate"});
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
  if (const toml::node* node = control.get("kp")) {
    c.kp = r.nonNegative(*node, "[control] kp");
  }
  if (const toml::node* node = control.get("ki")) {
    c.ki = r.nonNegative(*node, "[control] ki");
  }
  if (const toml::node* node = control.get("kd")) {
    c.kd = r.nonNegative(*node, "[control] kd");
  }
  if (const toml::node* node = control.get("motor_min_displacement")) {
    if (!c.motorControlled) {
      r.fail(*node, "[control] motor_min_displacement",
             "applies only with motor_displacement = { control = true } in [inputs]");
    }
    c.motorMinDisplacement = r.positive(*node, "[control] motor_min_displacement");
    if (c.motorMinDisplacement > 100.0) {
      r.fail(*node, "[control] motor_min_displacement", "must not be greater than 100");
    }
  }
  if (const toml::node* node = control.get("displacement_rate")) {
    c.displacementRate = r.positive(*node, "[control] displacement_rate");
  }
  s.control = std::move(c);
}

bool isBareKey(std::string_view key) {
  return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
  });
}

// Puts one override into the document. Its value is parsed as a document of its own, named after
// the override, so that every node of it carries that name into the messages.
void applyOverride(toml::table& root, const Override& o) {
  const std::string name = "override " + o.key;
  const std::size_t dot = o.key.find('.');
  const std::string section = o.key.substr(0, dot);
  const std::string key = dot == std::string::npos ? std::string() : o.key.substr(dot + 1);
  if (!isBareKey(section) || !isBareKey(key)) {
    throw ScenarioError(name + ": expected a key of the form section.key");
  }
  const std::string text = "[" + section + "]\n" + key + " = " + o.value + "\n";
  if (const auto error = input::tomlTextError(text, name)) {
    throw ScenarioError(*error);
  }
  toml::table doc;
  try {
    doc = toml::parse(text, name);
  } catch (const toml::parse_error& e) {
    throw ScenarioError(name + ": " + std::string(e.description()));
  }
  toml::table* parsed = doc.get_as<toml::table>(section);
  if (doc.size() != 1 || parsed == nullptr || parsed->size() != 1) {
    throw ScenarioError(name + ": expected one TOML value, found " + input::quote(o.value));
  }
  toml::node* existing = root.get(section);
  if (existing == nullptr) {
    root.insert_or_assign(section, std::move(*parsed));
  } else if (toml::table* target = existing->as_table()) {
    target->insert_or_assign(key, std::move(*parsed->get(key)));
  }
  // A section that is not a table is refused by the checks that follow, at its line.
}

}  // namespace

Scenario parseScenario(std::string_view text, const std::string& sourceName,
                       const fs::path& baseDir, const std::vector<Override>& overrides) {
  if (const auto error = input::tomlTextError(text, sourceName)) {
    throw ScenarioError(*error);
  }
  toml::table root;
  try {
    root = toml::parse(text, sourceName);
  } catch (const toml::parse_error& e) {
    throw ScenarioError(sourceName + ":" + std::to_string(e.source().begin.line) + ": " +
                        std::string(e.description()));
  }
  for (const Override& o : overrides) {
    applyOverride(root, o);
  }
  const Reader r(sourceName, baseDir);
  for (auto&& [key, node] : root) {
    const std::string_view name = key.str();
    if (name != "model" && name != "solver" && name != "time" && name != "inputs" &&
        name != "load" && name != "control") {
      std::string section = "[";
      section.append(input::shortened(name)).append("]");
      r.fail(node, section,
             "unknown section (known: model, solver, time, inputs, load, control)");
    }
  }

  Scenario s;
  s.name = fs::path(sourceName).stem().string();
  readModel(r, r.section(root, "model"), s);
  readSolver(r, r.section(root, "solver"), s);
  readTime(r, r.section(root, "time"), s);
  const ControlledInputs controlled = readInputsAndLoad(r, root, s);
  readControl(r, root, controlled, s);
  return s;
}

Scenario loadScenario(const fs::path& file, const std::vector<Override>& overrides) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    throw ScenarioError("cannot open scenario " + file.string());
  }
  // A read that fails part-way (a folder, an I/O error) must not pass for a short or empty file.
  std::string text;
  char block[65536];
  while (in.read(block, sizeof block) || in.gcount() > 0) {
    text.append(block, static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) {
    throw ScenarioError("cannot read scenario " + file.string());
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
