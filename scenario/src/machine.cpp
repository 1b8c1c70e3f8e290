// A scenario's machine: its keys, the built-in machine and the reading of [machine] and of a
// machine file, the scenario's keys over the file's.
#include "machine_reading.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <sstream>
#include <stdexcept>
#include <string>

#include "machine_parameters.h"
#include "travon/machine_json.h"
#include "travon/scenario.h"
#include "travon/user_files.h"
#include "travon/user_text.h"

namespace travon::scenario {
namespace {

namespace fs = std::filesystem;

constexpr double infinity = std::numeric_limits<double>::infinity();

// A value in the unit a user writes as the block's SI value: value * multiply / divide, one exact
// operation each, so that a restated built-in value (481 bar, 31.8 mm) gives the built-in bits.
struct Conversion {
  double multiply = 1.0;
  double divide = 1.0;
};
constexpr Conversion asIs{};
constexpr Conversion bar{1e5, 1.0};
constexpr Conversion millimetre{1.0, 1e3};
constexpr Conversion litre{1.0, 1e3};
constexpr Conversion squareMillimetrePerSecond{1.0, 1e6};
constexpr Conversion percent{1.0, 1e2};
constexpr Conversion litrePerMinute{1.0, 6e4};

double toSI(double value, Conversion c) { return value * c.multiply / c.divide; }
double fromSI(double value, Conversion c) { return value * c.divide / c.multiply; }

// A number key: its path, unit and meaning, its conversion to SI and the block slot whose range
// it takes (none: greater than 0).
struct KeyDefinition {
  std::string_view path;
  std::string_view unit;
  std::string_view meaning;
  Conversion conversion;
  int slot;
};

constexpr int noSlot = -1;

// The order in which an engineer reads a circuit: units, lines, valves, oil.
const KeyDefinition keyDefinitions[] = {
    {"pump.displacement", "cm³/rev", "the pump's displacement at full setting (its table scaled to it)",
     asIs, noSlot},
    {"motor.displacement", "cm³/rev", "the motor's displacement at full setting (its table scaled to it)",
     asIs, noSlot},
    {"charge_pump.displacement", "cm³/rev",
     "the charge pump's displacement (its table scaled to it; sets the charge flow)", asIs, noSlot},
    {"lines.length", "m", "length of both main lines", asIs, machine::lineALength},
    {"lines.bore", "mm", "bore of both main lines", millimetre, machine::lineABore},
    {"lines.volume", "L", "volume of both main lines (gives their length at their bore)", litre, noSlot},
    {"lines.length_a", "m", "length of line A", asIs, machine::lineALength},
    {"lines.bore_a", "mm", "bore of line A", millimetre, machine::lineABore},
    {"lines.volume_a", "L", "volume of line A", litre, noSlot},
    {"lines.length_b", "m", "length of line B", asIs, machine::lineBLength},
    {"lines.bore_b", "mm", "bore of line B", millimetre, machine::lineBBore},
    {"lines.volume_b", "L", "volume of line B", litre, noSlot},
    {"relief.setting", "bar", "gauge pressure at which the main reliefs open", bar,
     machine::mainReliefOpening},
    {"charge_relief.setting", "bar", "gauge pressure at which the charge relief opens", bar,
     machine::chargeReliefOpening},
    {"check_valves.cracking_pressure", "bar", "charge over line pressure at which the check valves open",
     bar, machine::checkValveCrackingPressure},
    {"oil.density", "kg/m³", "density of the oil", asIs, machine::oilDensity},
    {"oil.kinematic_viscosity", "mm²/s", "kinematic viscosity of the oil", squareMillimetrePerSecond,
     machine::oilKinematicViscosity},
    {"oil.air_content", "%", "volume of entrained air at atmospheric pressure", percent,
     machine::oilAirContent},
    {"oil.temperature", "°C", "temperature at which the oil's bulk-modulus table is read", asIs,
     machine::oilTemperature},
};

const KeyDefinition& definition(std::string_view path) {
  for (const KeyDefinition& d : keyDefinitions) {
    if (d.path == path) return d;
  }
  throw std::logic_error("no machine key " + std::string(path));
}

// The keys with the ranges the block accepts (machine_parameters.h), in the keys' own units.
const std::vector<MachineKey>& numberKeys() {
  static const std::vector<MachineKey> keys = [] {
    std::vector<MachineKey> list;
    for (const KeyDefinition& d : keyDefinitions) {
      MachineKey k{d.path, d.unit, d.meaning, 0.0, true, infinity, false};
      for (const machine::SlotRange& r : machine::slotRanges) {
        if (r.slot == d.slot) {
          k = {d.path, d.unit, d.meaning, fromSI(r.min, d.conversion), false,
               fromSI(r.max, d.conversion), false};
        }
      }
      list.push_back(k);
    }
    return list;
  }();
  return keys;
}

// The keys that are not numbers, by section.
constexpr std::string_view unitSections[] = {"pump", "motor", "charge_pump"};
constexpr std::string_view sections[] = {"pump",   "motor",         "charge_pump",  "lines",
                                         "relief", "charge_relief", "check_valves", "oil"};

const MachineKey* findKey(std::string_view path) {
  for (const MachineKey& k : numberKeys()) {
    if (k.path == path) return &k;
  }
  return nullptr;
}

input::Range rangeOf(const MachineKey& k) {
  return {k.low, k.lowOpen, k.high, k.highOpen, k.unit};
}

[[noreturn]] void raiseScenarioError(const std::string& message) { throw ScenarioError(message); }

// One source of machine values (the machine file, or the scenario's [machine]) being read into
// the machine: its reader, the folder its paths are relative to and how its keys are named.
struct Layer {
  const input::TomlReader& reader;
  fs::path baseDir;
  MachineOrigin origin;
  std::string prefix;  // "machine." in a scenario, "" in a machine file
};

// "file:line" of a node, or the name of the text it was parsed from (an override).
std::string whereOf(const Layer& layer, const toml::node& node) {
  const auto& path = node.source().path;
  if (path && *path != layer.reader.source()) return *path;
  return layer.reader.source() + ":" + std::to_string(node.source().begin.line);
}

// "[machine.relief] setting" (scenario) or "[relief] setting" (machine file).
std::string keyName(const Layer& layer, std::string_view section, std::string_view key) {
  std::string name = "[" + layer.prefix;
  name.append(section).append("]");
  if (!key.empty()) name.append(" ").append(key);
  return name;
}

template <typename T>
Sourced<T> sourced(const Layer& layer, const toml::node& node, T value) {
  return {std::move(value), layer.origin, whereOf(layer, node)};
}

Sourced<double>* unitDisplacementOf(Machine& m, std::string_view section) {
  MachineUnit& unit = section == "pump" ? m.pump : section == "motor" ? m.motor : m.chargePump;
  if (!unit.displacement) unit.displacement.emplace();
  return &*unit.displacement;
}

// The values a layer gives one line, from its keys for both lines and for that line.
struct LineKeys {
  const toml::node* length = nullptr;
  const toml::node* bore = nullptr;
  const toml::node* volume = nullptr;
  std::string lengthKey, boreKey, volumeKey;
};

void readLine(const Layer& layer, const toml::table& lines, char which, MachineLine& line) {
  LineKeys given;
  const auto take = [&](std::string_view what, const toml::node*& node, std::string& key) {
    const std::string own = std::string(what) + "_" + which;
    if (const toml::node* n = lines.get(own)) {
      node = n;
      key = own;
    } else if (const toml::node* both = lines.get(what)) {
      node = both;
      key = std::string(what);
    }
  };
  take("length", given.length, given.lengthKey);
  take("bore", given.bore, given.boreKey);
  take("volume", given.volume, given.volumeKey);
  const auto number = [&](const toml::node* node, const std::string& key) {
    return layer.reader.number(*node, keyName(layer, "lines", key), rangeOf(*findKey("lines." + key)));
  };
  const double length = given.length ? number(given.length, given.lengthKey) : 0.0;
  const double bore = given.bore ? number(given.bore, given.boreKey) : 0.0;
  if (given.length) line.length = sourced(layer, *given.length, length);
  if (given.bore) line.bore = sourced(layer, *given.bore, bore);
  if (given.volume == nullptr) return;
  const double volume = toSI(number(given.volume, given.volumeKey), litre);  // m^3
  if (given.length && given.bore) {
    layer.reader.fail(*given.volume, keyName(layer, "lines", given.volumeKey),
                      std::string("give two of length, bore and volume of line ") +
                          static_cast<char>(std::toupper(static_cast<unsigned char>(which))) +
                          ", not all three");
  }
  if (given.length) {
    // The bore that gives the volume over the length.
    line.bore = sourced(layer, *given.volume,
                        fromSI(std::sqrt(4.0 * volume / (std::numbers::pi * length)), millimetre));
  } else {
    // The length that gives the volume at the bore (this layer's, else the one before).
    const double d = toSI(line.bore.value, millimetre);
    line.length = sourced(layer, *given.volume, volume / (std::numbers::pi * d * d / 4.0));
  }
}

// characteristic = [[bar above the setting, l/min], ...]: the flow at the setting is 0.
std::vector<std::pair<double, double>> readCharacteristic(const Layer& layer, std::string_view section,
                                                          const toml::node& node) {
  const std::string key = keyName(layer, section, "characteristic");
  const toml::array* rows = node.as_array();
  if (rows == nullptr || rows->empty() || rows->size() > machine::characteristicPoints) {
    layer.reader.fail(node, key,
                      "expected 1 to " + std::to_string(machine::characteristicPoints) +
                          " [bar above the setting, l/min] rows (the flow at the setting is 0)");
  }
  std::vector<std::pair<double, double>> points;
  for (const toml::node& row : *rows) {
    const toml::array* pair = row.as_array();
    if (pair == nullptr || pair->size() != 2) {
      layer.reader.fail(row, key, "each row must be a [bar above the setting, l/min] pair");
    }
    const double p = layer.reader.number(*pair->get(0), key + " pressure",
                                         {0.0, true, infinity, false, "bar"});
    const double q = layer.reader.number(*pair->get(1), key + " flow",
                                         {0.0, false, infinity, false, "l/min"});
    if (!points.empty() && !(p > points.back().first)) {
      layer.reader.fail(row, key, "pressures must increase (" + input::numberText(p) + " after " +
                                      input::numberText(points.back().first) + ")");
    }
    points.emplace_back(p, q);
  }
  return points;
}

// Reads the keys of one layer into the machine: a later layer's value replaces an earlier one's.
void readLayer(const Layer& layer, const toml::table& table, Machine& m,
               std::initializer_list<std::string_view> extraKeys) {
  std::vector<std::string_view> known(extraKeys);
  known.insert(known.end(), std::begin(sections), std::end(sections));
  layer.reader.rejectUnknownKeys(table, layer.prefix.empty() ? "" : "[machine]", known);

  for (std::string_view section : sections) {
    const toml::node* node = table.get(section);
    if (node == nullptr) continue;
    const toml::table& keys = layer.reader.table(*node, keyName(layer, section, ""));
    std::vector<std::string_view> names;
    for (const MachineKey& k : numberKeys()) {
      const std::string_view path = k.path;
      if (path.substr(0, path.find('.')) == section) names.push_back(path.substr(path.find('.') + 1));
    }
    const bool unit = std::find(std::begin(unitSections), std::end(unitSections), section) !=
                      std::end(unitSections);
    if (unit) names.insert(names.begin(), "table");
    if (section == "relief" || section == "charge_relief") names.push_back("characteristic");
    if (section == "relief") names.push_back("to");
    layer.reader.rejectUnknownKeys(keys, keyName(layer, section, ""), names);

    if (unit) {
      MachineUnit& u = section == "pump" ? m.pump : section == "motor" ? m.motor : m.chargePump;
      if (const toml::node* file = keys.get("table")) {
        const std::string key = keyName(layer, section, "table");
        const fs::path path = layer.baseDir / layer.reader.string(*file, key);
        try {
          // Read now, so that a missing file is named at its key before anything runs; the
          // table's own reading (and its errors) come with the run's tables.
          input::readTextFile(path, "the unit table");
        } catch (const std::runtime_error& e) {
          layer.reader.fail(*file, key, e.what());
        }
        u.table = sourced(layer, *file, path);
        m.files.push_back(path);
      }
      if (const toml::node* d = keys.get("displacement")) {
        const std::string path = std::string(section) + ".displacement";
        *unitDisplacementOf(m, section) = sourced(
            layer, *d, layer.reader.number(*d, keyName(layer, section, "displacement"),
                                           rangeOf(*findKey(path))));
      }
      continue;
    }
    if (section == "lines") {
      readLine(layer, keys, 'a', m.lineA);
      readLine(layer, keys, 'b', m.lineB);
      continue;
    }
    if (const toml::node* c = keys.get("characteristic")) {
      (section == "relief" ? m.reliefCharacteristic : m.chargeReliefCharacteristic) =
          sourced(layer, *c, readCharacteristic(layer, section, *c));
    }
    if (section == "relief") {
      if (const toml::node* to = keys.get("to")) {
        const std::string word =
            layer.reader.word(*to, keyName(layer, section, "to"), {"tank", "low_side"});
        m.reliefTo = sourced(layer, *to, word == "tank" ? ReliefDischarge::Tank : ReliefDischarge::LowSide);
      }
    }
    for (const MachineKey& k : numberKeys()) {
      const std::string_view path = k.path;
      if (path.substr(0, path.find('.')) != section) continue;
      const std::string_view name = path.substr(path.find('.') + 1);
      const toml::node* n = keys.get(name);
      if (n == nullptr) continue;
      Sourced<double>* field = nullptr;
      if (path == "relief.setting") field = &m.reliefSetting;
      if (path == "charge_relief.setting") field = &m.chargeReliefSetting;
      if (path == "check_valves.cracking_pressure") field = &m.checkCrackingPressure;
      if (path == "oil.density") field = &m.oilDensity;
      if (path == "oil.kinematic_viscosity") field = &m.oilKinematicViscosity;
      if (path == "oil.air_content") field = &m.oilAirContent;
      if (path == "oil.temperature") field = &m.oilTemperature;
      if (field != nullptr) {
        *field = sourced(layer, *n, layer.reader.number(*n, keyName(layer, section, name), rangeOf(k)));
      }
    }
  }
}

// The checks between values, once every layer is in: each names the key that set the later of
// the two values it compares.
void checkMachine(const Machine& m) {
  const auto fail = [](const Sourced<double>& value, std::string_view key, const std::string& what) {
    const std::string where = value.where.empty() ? "built-in machine" : value.where;
    const std::string prefix = value.origin == MachineOrigin::Scenario ? "[machine." : "[";
    throw ScenarioError(where + ": " + prefix + std::string(key) + ": " + what);
  };
  if (!(m.chargeReliefSetting.value < m.reliefSetting.value)) {
    const bool chargeLater = m.chargeReliefSetting.origin >= m.reliefSetting.origin;
    fail(chargeLater ? m.chargeReliefSetting : m.reliefSetting,
         chargeLater ? "charge_relief] setting" : "relief] setting",
         "the charge relief setting (" + input::numberText(m.chargeReliefSetting.value) +
             " bar) must be below the main reliefs' (" + input::numberText(m.reliefSetting.value) +
             " bar)");
  }
  if (!(m.checkCrackingPressure.value < m.chargeReliefSetting.value)) {
    fail(m.checkCrackingPressure, "check_valves] cracking_pressure",
         "must be below the charge relief setting (" + input::numberText(m.chargeReliefSetting.value) +
             " bar)");
  }
}

// The role and module of each unit section.
struct UnitRole {
  std::string_view section;
  catalogue::Role role;
  MachineUnit Machine::*unit;
};
constexpr UnitRole unitRoles[] = {{"pump", catalogue::Role::Pump, &Machine::pump},
                                  {"motor", catalogue::Role::Motor, &Machine::motor},
                                  {"charge_pump", catalogue::Role::ChargePump, &Machine::chargePump}};

[[noreturn]] void failAt(const std::string& where, MachineOrigin origin, std::string_view section,
                         std::string_view key, const std::string& what) {
  const std::string prefix = origin == MachineOrigin::Scenario ? "[machine." : "[";
  throw ScenarioError(where + ": " + prefix + std::string(section) + "] " + std::string(key) + ": " +
                      what);
}

// Each unit's table: read from its file (which must be for that unit's module), scaled to its
// displacement.
void resolveTables(Machine& m) {
  for (const UnitRole& r : unitRoles) {
    MachineUnit& unit = m.*r.unit;
    const std::string_view module = catalogue::moduleFor(r.role).name;
    std::optional<catalogue::UnitTable> table;
    if (unit.table.origin != MachineOrigin::BuiltIn) {
      try {
        table = catalogue::readUnitTable(unit.table.value);
      } catch (const std::exception& e) {
        failAt(unit.table.where, unit.table.origin, r.section, "table", e.what());
      }
      if (table->unit != module) {
        failAt(unit.table.where, unit.table.origin, r.section, "table",
               "a table of " + table->unit + " (" + table->kind + "), but the " +
                   std::string(r.section) + " is " + std::string(module));
      }
    }
    if (unit.displacement) {
      const catalogue::UnitTable& base = table ? *table : catalogue::builtInUnitTable(module);
      try {
        table = catalogue::scaledUnitTable(base, unit.displacement->value);
      } catch (const std::invalid_argument& e) {
        failAt(unit.displacement->where, unit.displacement->origin, r.section, "displacement",
               e.what());
      }
    }
    if (table) unit.data = std::make_shared<const catalogue::UnitTable>(std::move(*table));
  }
}

std::string numberList(const std::vector<std::pair<double, double>>& points) {
  std::string text = "[";
  for (const auto& [p, q] : points) {
    text += (text.size() > 1 ? ", [" : "[") + input::numberText(p) + ", " + input::numberText(q) + "]";
  }
  return text + "]";
}

}  // namespace

std::string_view originName(MachineOrigin origin) {
  switch (origin) {
    case MachineOrigin::BuiltIn: return "built-in";
    case MachineOrigin::MachineFile: return "machine file";
    case MachineOrigin::Scenario: return "scenario";
  }
  return "built-in";
}

const catalogue::UnitTable& MachineUnit::tableInUse(std::string_view module) const {
  return data != nullptr ? *data : catalogue::builtInUnitTable(module);
}

double MachineLine::volume() const {
  const double d = toSI(bore.value, millimetre);
  return fromSI(std::numbers::pi * d * d / 4.0 * length.value, litre);
}

Machine builtInMachine() {
  double v[machine::scalarCount];
  machine::builtInScalars(v);
  const auto value = [&](std::string_view path) {
    const KeyDefinition& d = definition(path);
    return fromSI(v[d.slot], d.conversion);
  };
  const auto characteristic = [&](int count, int rise, int flow) {
    std::vector<std::pair<double, double>> points;
    for (int i = 0; i < static_cast<int>(v[count]); ++i) {
      points.emplace_back(fromSI(v[rise + i], bar), fromSI(v[flow + i], litrePerMinute));
    }
    return points;
  };
  Machine m;
  m.lineA.length.value = value("lines.length_a");
  m.lineA.bore.value = value("lines.bore_a");
  m.lineB.length.value = value("lines.length_b");
  m.lineB.bore.value = value("lines.bore_b");
  m.reliefSetting.value = value("relief.setting");
  m.reliefCharacteristic.value = characteristic(machine::mainReliefPointCount,
                                                machine::mainReliefPressureRise, machine::mainReliefFlow);
  m.reliefTo.value = v[machine::mainReliefDischarge] == machine::dischargeToLowSide
                         ? ReliefDischarge::LowSide
                         : ReliefDischarge::Tank;
  m.chargeReliefSetting.value = value("charge_relief.setting");
  m.chargeReliefCharacteristic.value = characteristic(
      machine::chargeReliefPointCount, machine::chargeReliefPressureRise, machine::chargeReliefFlow);
  m.checkCrackingPressure.value = value("check_valves.cracking_pressure");
  m.oilDensity.value = value("oil.density");
  m.oilKinematicViscosity.value = value("oil.kinematic_viscosity");
  m.oilAirContent.value = value("oil.air_content");
  m.oilTemperature.value = value("oil.temperature");
  return m;
}

std::vector<double> machineParameter(const Machine& m) {
  double scalars[machine::scalarCount];
  machine::builtInScalars(scalars);
  // Only what the machine sets: a built-in value stays the block's own bits.
  const auto set = [&](std::string_view path, const Sourced<double>& value) {
    if (value.origin == MachineOrigin::BuiltIn) return;
    const KeyDefinition& d = definition(path);
    scalars[d.slot] = toSI(value.value, d.conversion);
  };
  set("lines.length_a", m.lineA.length);
  set("lines.bore_a", m.lineA.bore);
  set("lines.length_b", m.lineB.length);
  set("lines.bore_b", m.lineB.bore);
  set("relief.setting", m.reliefSetting);
  set("charge_relief.setting", m.chargeReliefSetting);
  set("check_valves.cracking_pressure", m.checkCrackingPressure);
  set("oil.density", m.oilDensity);
  set("oil.kinematic_viscosity", m.oilKinematicViscosity);
  set("oil.air_content", m.oilAirContent);
  set("oil.temperature", m.oilTemperature);
  if (m.reliefTo.origin != MachineOrigin::BuiltIn) {
    scalars[machine::mainReliefDischarge] = m.reliefTo.value == ReliefDischarge::LowSide
                                                ? machine::dischargeToLowSide
                                                : machine::dischargeToTank;
  }
  const auto characteristic = [&](const Sourced<std::vector<std::pair<double, double>>>& c,
                                  int count, int rise, int flow) {
    if (c.origin == MachineOrigin::BuiltIn) return;
    scalars[count] = static_cast<double>(c.value.size());
    for (int i = 0; i < machine::characteristicPoints; ++i) {
      const bool used = i < static_cast<int>(c.value.size());
      scalars[rise + i] = used ? toSI(c.value[static_cast<std::size_t>(i)].first, bar) : 0.0;
      scalars[flow + i] = used ? toSI(c.value[static_cast<std::size_t>(i)].second, litrePerMinute) : 0.0;
    }
  };
  characteristic(m.reliefCharacteristic, machine::mainReliefPointCount,
                 machine::mainReliefPressureRise, machine::mainReliefFlow);
  characteristic(m.chargeReliefCharacteristic, machine::chargeReliefPointCount,
                 machine::chargeReliefPressureRise, machine::chargeReliefFlow);
  std::vector<double> v(std::begin(scalars), std::end(scalars));
  const std::pair<const MachineUnit*, int> tables[] = {{&m.pump, machine::pumpTableCells},
                                                       {&m.motor, machine::motorTableCells},
                                                       {&m.chargePump, machine::chargePumpTableCells}};
  for (const auto& [unit, slot] : tables) {
    if (unit->data == nullptr) continue;
    v[static_cast<std::size_t>(slot)] = static_cast<double>(unit->data->cells.size());
    v.insert(v.end(), unit->data->cells.begin(), unit->data->cells.end());
  }
  char message[256];
  if (!machine::checkMachineParameters(v.data(), v.size(), message, sizeof message)) {
    throw ScenarioError(message);
  }
  return v;
}

std::span<const MachineKey> machineKeys() { return numberKeys(); }

std::string_view machineKeyUnit(std::string_view path) {
  const MachineKey* k = findKey(path);
  return k != nullptr ? k->unit : "-";
}

std::vector<MachineEntry> describeMachine(const Machine& m) {
  std::vector<MachineEntry> entries;
  const auto add = [&](std::string path, std::string value, std::string_view unit, auto origin,
                       const std::string& where) {
    std::string from(originName(origin));
    if (!where.empty()) from += " (" + where + ")";
    entries.push_back({std::move(path), std::move(value), std::string(unit), std::move(from), std::nullopt});
  };
  const auto number = [&](std::string path, const Sourced<double>& v) {
    add(path, input::numberText(v.value), machineKeyUnit(path), v.origin, v.where);
    entries.back().number = v.value;
  };
  const std::pair<std::string_view, const MachineUnit*> units[] = {
      {"pump", &m.pump}, {"motor", &m.motor}, {"charge_pump", &m.chargePump}};
  for (const auto& [name, unit] : units) {
    add(std::string(name) + ".table",
        unit->table.value.empty() ? std::string("built-in") : unit->table.value.string(), "-",
        unit->table.origin, unit->table.where);
    if (unit->displacement) number(std::string(name) + ".displacement", *unit->displacement);
  }
  number("lines.length_a", m.lineA.length);
  number("lines.bore_a", m.lineA.bore);
  number("lines.length_b", m.lineB.length);
  number("lines.bore_b", m.lineB.bore);
  number("relief.setting", m.reliefSetting);
  add("relief.characteristic", numberList(m.reliefCharacteristic.value), "[bar, l/min]",
      m.reliefCharacteristic.origin, m.reliefCharacteristic.where);
  add("relief.to", m.reliefTo.value == ReliefDischarge::Tank ? "tank" : "low_side", "-",
      m.reliefTo.origin, m.reliefTo.where);
  number("charge_relief.setting", m.chargeReliefSetting);
  add("charge_relief.characteristic", numberList(m.chargeReliefCharacteristic.value), "[bar, l/min]",
      m.chargeReliefCharacteristic.origin, m.chargeReliefCharacteristic.where);
  number("check_valves.cracking_pressure", m.checkCrackingPressure);
  number("oil.density", m.oilDensity);
  number("oil.kinematic_viscosity", m.oilKinematicViscosity);
  number("oil.air_content", m.oilAirContent);
  number("oil.temperature", m.oilTemperature);
  return entries;
}

std::vector<MachineUnitFigures> unitFigures(const Machine& m) {
  std::vector<MachineUnitFigures> figures;
  for (const UnitRole& r : unitRoles) {
    const MachineUnit& unit = m.*r.unit;
    const std::string module(catalogue::moduleFor(r.role).name);
    const catalogue::UnitTable& t = unit.tableInUse(module);
    const auto from = [](MachineOrigin origin, const std::string& where) {
      std::string text(originName(origin));
      if (!where.empty()) text += " (" + where + ")";
      return text;
    };
    figures.push_back(
        {std::string(r.section), module,
         unit.table.origin == MachineOrigin::BuiltIn ? std::string("built-in") : unit.table.value.string(),
         from(unit.table.origin, unit.table.where), catalogue::displacementAtFullSetting(t),
         unit.displacement ? from(unit.displacement->origin, unit.displacement->where) : "table",
         t.speedMin, t.speedMax, t.pressureMin, t.pressureMax, t.settingMin, t.settingMax});
  }
  return figures;
}

nlohmann::ordered_json machineJson(const Machine& m) {
  nlohmann::ordered_json j;
  j["file"] = m.file.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(m.file.string());
  nlohmann::ordered_json units = nlohmann::ordered_json::array();
  for (const MachineUnitFigures& u : unitFigures(m)) {
    units.push_back({{"part", u.part},
                     {"module", u.module},
                     {"table", u.table},
                     {"table_origin", u.tableOrigin},
                     {"displacement", u.displacement},
                     {"displacement_origin", u.displacementOrigin},
                     {"speed", {u.speedMin, u.speedMax}},
                     {"pressure", {u.pressureMin, u.pressureMax}},
                     {"setting", {u.settingMin, u.settingMax}}});
  }
  j["units"] = units;
  const auto line = [](const MachineLine& l) {
    return nlohmann::ordered_json{{"length", l.length.value}, {"bore", l.bore.value}, {"volume", l.volume()}};
  };
  j["lines"] = {{"a", line(m.lineA)}, {"b", line(m.lineB)}};
  nlohmann::ordered_json values = nlohmann::ordered_json::array();
  for (const MachineEntry& e : describeMachine(m)) {
    // Numbers and the characteristics' rows as JSON numbers; words and paths as text.
    nlohmann::ordered_json value =
        e.unit == "-" ? nlohmann::ordered_json(e.value) : nlohmann::ordered_json::parse(e.value);
    values.push_back({{"key", e.path}, {"value", value}, {"unit", e.unit}, {"origin", e.origin}});
  }
  j["values"] = values;
  return j;
}

bool isMachineFile(const fs::path& file) {
  try {
    const toml::table root = toml::parse(input::readTextFile(file, "the machine file"), file.string());
    if (root.empty()) return false;
    for (auto&& [key, node] : root) {
      if (std::find(std::begin(sections), std::end(sections), key.str()) == std::end(sections)) {
        return false;
      }
    }
    return true;
  } catch (const std::exception&) {
    return false;  // not TOML, or unreadable: the scenario's reading says why
  }
}

Machine loadMachineFile(const fs::path& file) {
  toml::table root;
  root.insert("machine", file.filename().string());  // from the file's own folder
  std::ostringstream text;
  text << root;
  return *parseScenario(text.str(), file.string(), file.parent_path()).machine;
}

std::optional<Machine> readMachine(const input::TomlReader& scenario, const toml::node* node,
                                   const fs::path& baseDir) {
  if (node == nullptr) return std::nullopt;
  Machine m = builtInMachine();
  const toml::table* inline_ = node->as_table();
  const toml::node* fileNode = inline_ != nullptr ? inline_->get("file") : node;
  if (inline_ == nullptr && !node->is_string()) {
    scenario.fail(*node, "machine",
                  std::string("expected a machine file name or a [machine] table, found ") +
                      input::typeName(*node));
  }
  if (fileNode != nullptr) {
    const std::string key = inline_ != nullptr ? "[machine] file" : "machine";
    m.file = baseDir / scenario.string(*fileNode, key);
    std::string text;
    try {
      text = input::readTextFile(m.file, "the machine file");
    } catch (const std::runtime_error& e) {
      scenario.fail(*fileNode, key, e.what());
    }
    m.files.push_back(m.file);
    const input::TomlReader fileReader(m.file.string(), raiseScenarioError);
    const toml::table fileTable = fileReader.parse(text);
    readLayer({fileReader, m.file.parent_path(), MachineOrigin::MachineFile, ""}, fileTable, m, {});
  }
  if (inline_ != nullptr) {
    readLayer({scenario, baseDir, MachineOrigin::Scenario, "machine."}, *inline_, m, {"file"});
  }
  checkMachine(m);
  resolveTables(m);
  machineParameter(m);  // what the block would refuse, refused before the run
  return m;
}

}  // namespace travon::scenario
