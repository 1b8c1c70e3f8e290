// Unit tables: the compiled ones, the table data file and the similarity law.
#include "travon/unit_tables.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <system_error>

#include "table_cells.h"
#include "travon/catalogue.h"
#include "travon/output.h"
#include "travon/toml_reader.h"
#include "travon/user_files.h"
#include "travon/user_text.h"

namespace travon::catalogue {

namespace {

// coefficient_table.h's layout, restated here because that header needs the module's TABLE_WIDTH.
constexpr double emptyCell = 9999999.98765432;
constexpr int quadrants = 4;
constexpr int modes = 2;
constexpr int quantities = 5;
constexpr int rowPowerBt = 0, rowNormBt = 3, rowNormN = 4, rowNormDp = 5, rowFactor = 6, rowList = 7;
constexpr int pumpMode = 0, motorMode = 1;
constexpr int quantityMs = 1, quantityVi = 3;
constexpr std::array<std::string_view, quantities> quantityNames = {"Qs", "Ms", "Ps", "Vi", "QL"};
constexpr int highestPower = 9;

constexpr std::string_view formatName = "travon unit table";
constexpr std::int64_t formatVersion = 1;

// The units of the operating point and of the five quantities, in the file's [units] order.
struct UnitName {
  std::string_view key, unit;
};
constexpr std::array<UnitName, 8> fileUnits = {{{"Bt", "%"},
                                                {"n", "rpm"},
                                                {"dp", "bar"},
                                                {"Qs", "l/min"},
                                                {"Ms", "N*m"},
                                                {"Ps", "kW"},
                                                {"Vi", "cm3/rev"},
                                                {"QL", "l/min"}}};

struct KnownUnit {
  std::string_view name;
  Role role;
  CompiledTableCells (*cells)();
};
constexpr std::array<KnownUnit, 3> knownUnits = {{{"Kesmar", Role::Motor, kesmarTableCells},
                                                  {"Lundor", Role::Pump, lundorTableCells},
                                                  {"Pirsel", Role::ChargePump, pirselTableCells}}};

const KnownUnit* findUnit(std::string_view name) {
  for (const KnownUnit& u : knownUnits)
    if (u.name == name) return &u;
  return nullptr;
}

std::string_view kindOf(Role role) {
  switch (role) {
    case Role::Motor: return "motor";
    case Role::Pump: return "pump";
    case Role::ChargePump: return "charge_pump";
    case Role::Transmission: break;
  }
  return "transmission";
}

// The mode a unit works in: a motor motors, the pumps pump.
int ownMode(std::string_view kind) { return kind == "motor" ? motorMode : pumpMode; }

std::size_t setStart(int j, int m, int k, int width) {
  return static_cast<std::size_t>(100 * j + 50 * m + 10 * k) * static_cast<std::size_t>(width);
}

const double* cell(const UnitTable& t, int j, int m, int k, int row) {
  return t.cells.data() + setStart(j, m, k, t.width) + static_cast<std::size_t>(row) * t.width;
}

int coefficientCount(const UnitTable& t, int j, int m, int k) {
  const double* list = cell(t, j, m, k, rowList);
  int count = 0;
  while (count < t.width && list[count] != emptyCell) ++count;
  return count;
}

// The set's value at a point (magnitudes), as the module's polynomial evaluation gives it: the
// polynomial in the normalised variables, never below 0, times the output factor.
double evaluateSet(const UnitTable& t, int j, int m, int k, double bt, double n, double dp) {
  const double x = bt / cell(t, j, m, k, rowNormBt)[0];
  const double y = n / cell(t, j, m, k, rowNormN)[0];
  const double z = dp / cell(t, j, m, k, rowNormDp)[0];
  const double ex = cell(t, j, m, k, rowPowerBt)[0];
  const double ey = cell(t, j, m, k, rowPowerBt + 1)[0];
  const double ez = cell(t, j, m, k, rowPowerBt + 2)[0];
  const double* list = cell(t, j, m, k, rowList);
  if (!((ex + 1) * (ey + 1) * (ez + 1) <= coefficientCount(t, j, m, k))) return NAN;
  double sum = 0.0;
  int i = 0;
  for (double px = 0; ex >= px; ++px)
    for (double py = 0; ey >= py; ++py)
      for (double pz = 0; ez >= pz; ++pz) sum += std::pow(x, px) * std::pow(y, py) * std::pow(z, pz) * list[i++];
  return (sum < 0 ? 0.0 : sum) * cell(t, j, m, k, rowFactor)[0];
}

UnitTable fromCompiled(const KnownUnit& known) {
  const CompiledTableCells compiled = known.cells();
  UnitTable t;
  t.unit = known.name;
  t.kind = kindOf(known.role);
  t.width = compiled.width;
  t.cells.assign(compiled.cells, compiled.cells + static_cast<std::size_t>(unitTableRows) * compiled.width);
  t.source = "built-in";
  // The box the sets were fitted over: every set's normalised box [0, 1]^3.
  double bt = INFINITY, n = INFINITY, dp = INFINITY;
  for (int j = 0; j < quadrants; ++j)
    for (int m = 0; m < modes; ++m)
      for (int k = 0; k < quantities; ++k) {
        if (coefficientCount(t, j, m, k) == 0) continue;
        bt = std::fmin(bt, cell(t, j, m, k, rowNormBt)[0]);
        n = std::fmin(n, cell(t, j, m, k, rowNormN)[0]);
        dp = std::fmin(dp, cell(t, j, m, k, rowNormDp)[0]);
      }
  t.settingMax = bt;
  t.speedMax = n;
  t.pressureMax = dp;
  return t;
}

// ---- the data file: writing

// The shortest text that reads back as the same double, as TOML: a whole number beyond what a
// TOML integer holds exactly is written with an exponent, a negative zero as a float.
std::string numberText(double v) {
  if (v == 0.0 && std::signbit(v)) return "-0.0";
  char text[40];
  auto result = std::to_chars(text, text + sizeof text, v);
  std::string s(text, result.ptr);
  if (s.find_first_of(".e") == std::string::npos && std::fabs(v) >= 9007199254740992.0) {
    result = std::to_chars(text, text + sizeof text, v, std::chars_format::scientific);
    s.assign(text, result.ptr);
  }
  return s;
}

std::string where(const UnitTable& t, int j, int m, int k) {
  return t.unit + " table set (" + std::to_string(j) + ", " + std::to_string(m) + ") " +
         std::string(quantityNames[k]);
}

// The seven header values and the list of a set, checked to be what the format keeps.
struct SetData {
  std::array<double, rowList> header;
  std::vector<double> list;
};

std::optional<SetData> setData(const UnitTable& t, int j, int m, int k) {
  const int count = coefficientCount(t, j, m, k);
  for (int r = 0; r < unitTableSetRows; ++r) {
    const double* row = cell(t, j, m, k, r);
    const int used = count == 0 ? 0 : r < rowList ? 1 : r == rowList ? count : 0;
    for (int c = 0; c < t.width; ++c) {
      if (c < used) {
        if (!std::isfinite(row[c]))
          throw std::invalid_argument(where(t, j, m, k) + ": row " + std::to_string(r) + " holds a value that is not finite");
      } else if (row[c] != emptyCell) {
        throw std::invalid_argument(where(t, j, m, k) + ": row " + std::to_string(r) + " cell " + std::to_string(c) +
                                    " holds a value where the layout has the empty-cell mark");
      }
    }
  }
  if (count == 0) return std::nullopt;
  SetData d;
  for (int r = 0; r < rowList; ++r) d.header[r] = cell(t, j, m, k, r)[0];
  for (int r = rowPowerBt; r <= rowPowerBt + 2; ++r)
    if (!(d.header[r] >= 0 && d.header[r] <= highestPower && d.header[r] == std::floor(d.header[r])))
      throw std::invalid_argument(where(t, j, m, k) + ": its highest powers must be whole numbers from 0 to 9");
  const double* list = cell(t, j, m, k, rowList);
  d.list.assign(list, list + count);
  return d;
}

bool sameBits(const SetData& a, const SetData& b) {
  const auto same = [](double x, double y) {
    return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y);
  };
  if (a.list.size() != b.list.size()) return false;
  for (int r = 0; r < rowList; ++r)
    if (!same(a.header[r], b.header[r])) return false;
  for (std::size_t i = 0; i < a.list.size(); ++i)
    if (!same(a.list[i], b.list[i])) return false;
  return true;
}

std::string numberList(const double* v, std::size_t n) {
  std::string s = "[";
  for (std::size_t i = 0; i < n; ++i) s += (i ? ", " : "") + numberText(v[i]);
  return s + "]";
}

// ---- the data file: reading

[[noreturn]] void raiseTableError(const std::string& message) { throw UnitTableError(message); }

const toml::array& arrayOf(const input::TomlReader& r, const toml::node& node, std::string_view key,
                           std::size_t size, const std::string& what) {
  const toml::array* a = node.as_array();
  if (a == nullptr || (size != 0 && a->size() != size)) r.fail(node, key, "must be " + what);
  return *a;
}

const toml::node& requiredKey(const input::TomlReader& r, const toml::table& table, std::string_view key,
                              const std::string& name, const std::string& what) {
  return r.required(table, key, name, "missing: give " + what);
}

}  // namespace

const UnitTable& builtInUnitTable(std::string_view unit) {
  static const std::array<UnitTable, knownUnits.size()> tables = [] {
    std::array<UnitTable, knownUnits.size()> t;
    for (std::size_t i = 0; i < knownUnits.size(); ++i) t[i] = fromCompiled(knownUnits[i]);
    return t;
  }();
  for (std::size_t i = 0; i < knownUnits.size(); ++i)
    if (knownUnits[i].name == unit) return tables[i];
  throw std::invalid_argument("no built-in table for the unit " + input::quote(unit) + " (known: Kesmar, Lundor, Pirsel)");
}

std::string unitTableText(const UnitTable& t, const std::vector<std::string>& comment) {
  const KnownUnit* known = findUnit(t.unit);
  if (known == nullptr) throw std::invalid_argument("a table for the unit " + input::quote(t.unit) + ": expected Kesmar, Lundor or Pirsel");
  const int width = known->cells().width;
  if (t.width != width)
    throw std::invalid_argument("a " + t.unit + " table has rows of " + std::to_string(width) + " cells, not " +
                                std::to_string(t.width));
  if (t.cells.size() != static_cast<std::size_t>(unitTableRows) * t.width)
    throw std::invalid_argument("a table of " + std::to_string(t.cells.size()) + " cells is not 400 rows of " +
                                std::to_string(t.width));
  const double range[] = {t.speedMin, t.speedMax, t.pressureMin, t.pressureMax, t.settingMin, t.settingMax};
  for (double v : range)
    if (!std::isfinite(v)) throw std::invalid_argument("the fitted range of the " + t.unit + " table is not finite");

  // Each distinct set once, with the table sets that hold it, in table order.
  struct Entry {
    int quantity;
    SetData data;
    std::vector<std::pair<int, int>> places;
  };
  std::vector<Entry> entries;
  for (int j = 0; j < quadrants; ++j)
    for (int m = 0; m < modes; ++m)
      for (int k = 0; k < quantities; ++k) {
        std::optional<SetData> d = setData(t, j, m, k);
        if (!d) continue;
        bool placed = false;
        for (Entry& e : entries)
          if (!placed && e.quantity == k && sameBits(e.data, *d)) {
            e.places.emplace_back(j, m);
            placed = true;
          }
        if (!placed) entries.push_back({k, std::move(*d), {{j, m}}});
      }

  std::string s;
  for (const std::string& line : comment) s += line.empty() ? "#\n" : "# " + line + "\n";
  if (!comment.empty()) s += "\n";
  s += "format = \"" + std::string(formatName) + "\"\n";
  s += "version = " + std::to_string(formatVersion) + "\n";
  s += "unit = \"" + t.unit + "\"\n";
  s += "kind = \"" + std::string(kindOf(known->role)) + "\"\n";
  s += "width = " + std::to_string(t.width) + "    # cells per table row\n\n";
  s += "# Units of the operating point and of the quantities the sets give.\n[units]\n";
  for (const UnitName& u : fileUnits) s += std::string(u.key) + " = \"" + std::string(u.unit) + "\"\n";
  s += "\n# The fitted range of the data, in magnitudes (the table quadrants mirror the signs).\n[range]\n";
  s += "speed = " + numberList(range, 2) + "    # rpm\n";
  s += "pressure = " + numberList(range + 2, 2) + "    # bar\n";
  s += "setting = " + numberList(range + 4, 2) + "    # %\n";
  for (const Entry& e : entries) {
    s += "\n[[set]]\nsets = [";
    for (std::size_t i = 0; i < e.places.size(); ++i)
      s += (i ? ", [" : "[") + std::to_string(e.places[i].first) + ", " + std::to_string(e.places[i].second) + "]";
    s += "]    # [table quadrant, mode]\n";
    s += "quantity = \"" + std::string(quantityNames[e.quantity]) + "\"\n";
    s += "powers = [" + numberText(e.data.header[0]) + ", " + numberText(e.data.header[1]) + ", " +
         numberText(e.data.header[2]) + "]\n";
    s += "norm = " + numberList(e.data.header.data() + rowNormBt, 3) + "\n";
    s += "factor = " + numberText(e.data.header[rowFactor]) + "\n";
    s += "coefficients = " + numberList(e.data.list.data(), e.data.list.size()) + "\n";
  }
  return s;
}

void writeUnitTable(const UnitTable& table, const std::filesystem::path& file, const std::vector<std::string>& comment) {
  output::replaceFile(file, unitTableText(table, comment));
}

UnitTable readUnitTable(const std::filesystem::path& file) {
  std::string text;
  try {
    text = input::readTextFile(file, "the unit table");
  } catch (const std::runtime_error& e) {
    throw UnitTableError(e.what());
  }
  return unitTableFromText(text, file.string());
}

UnitTable unitTableFromText(std::string_view text, const std::string& source) {
  const input::TomlReader r(input::shortened(source, input::messagePathLength), raiseTableError);
  const toml::table root = r.parse(text);
  r.rejectUnknownKeys(root, "", {"format", "version", "unit", "kind", "width", "units", "range", "set"});

  const toml::node& format = requiredKey(r, root, "format", "format", "the format, \"travon unit table\"");
  if (r.string(format, "format") != formatName)
    r.fail(format, "format", "expected \"travon unit table\", found " + input::quote(r.string(format, "format")));
  const toml::node& version = requiredKey(r, root, "version", "version", "the format's version, 1");
  if (r.integer(version, "version", 1, std::numeric_limits<std::int64_t>::max()) != formatVersion)
    r.fail(version, "version", "this build reads version 1 of the unit table format, found " +
                                   std::to_string(*version.value<std::int64_t>()));

  const toml::node& unitNode = requiredKey(r, root, "unit", "unit", "the module the table is for: Kesmar, Lundor or Pirsel");
  const std::string unit = r.word(unitNode, "unit", {"Kesmar", "Lundor", "Pirsel"});
  const UnitTable& builtIn = builtInUnitTable(unit);
  UnitTable t;
  t.unit = unit;
  t.kind = builtIn.kind;
  t.width = builtIn.width;
  t.source = source;
  const toml::node& kind = requiredKey(r, root, "kind", "kind", "the unit's part: \"" + builtIn.kind + "\"");
  if (r.string(kind, "kind") != builtIn.kind)
    r.fail(kind, "kind", unit + " is the " + builtIn.kind + " (\"" + builtIn.kind + "\"), found " +
                             input::quote(r.string(kind, "kind")));
  const toml::node& width = requiredKey(r, root, "width", "width", "the cells per table row, " + std::to_string(builtIn.width));
  if (r.integer(width, "width", builtIn.width, builtIn.width) != builtIn.width) r.fail(width, "width", "unreachable");

  const toml::table& units = r.table(requiredKey(r, root, "units", "[units]", "the units of the quantities"), "[units]");
  std::vector<std::string_view> unitKeys;
  for (const UnitName& u : fileUnits) unitKeys.push_back(u.key);
  r.rejectUnknownKeys(units, "[units]", unitKeys);
  for (const UnitName& u : fileUnits) {
    const std::string key = "[units] " + std::string(u.key);
    const toml::node& n = requiredKey(r, units, u.key, key, "\"" + std::string(u.unit) + "\"");
    if (r.string(n, key) != u.unit)
      r.fail(n, key, "the table's " + std::string(u.key) + " is in \"" + std::string(u.unit) + "\", found " +
                         input::quote(r.string(n, key)) + " (convert the data)");
  }

  const toml::table& range = r.table(requiredKey(r, root, "range", "[range]", "the fitted range of the data"), "[range]");
  r.rejectUnknownKeys(range, "[range]", {"speed", "pressure", "setting"});
  const auto readRange = [&](std::string_view key, std::string_view unitText, double& low, double& high) {
    const std::string name = "[range] " + std::string(key);
    const std::string what = "a list of two numbers, the smallest and the largest (" + std::string(unitText) + ")";
    const toml::array& a = arrayOf(r, requiredKey(r, range, key, name, what), name, 2, what);
    const input::Range inRange{0.0, false, INFINITY, false, unitText};
    low = r.number(*a.get(0), name, inRange);
    high = r.number(*a.get(1), name, inRange);
    if (high < low) r.fail(*a.get(1), name, "the largest must not be less than the smallest, " + input::numberText(low));
  };
  readRange("speed", "rpm", t.speedMin, t.speedMax);
  readRange("pressure", "bar", t.pressureMin, t.pressureMax);
  readRange("setting", "%", t.settingMin, t.settingMax);

  t.cells.assign(static_cast<std::size_t>(unitTableRows) * t.width, emptyCell);
  const toml::node* setNode = root.get("set");
  if (setNode == nullptr) r.fail("[[set]]", "missing: the file holds no coefficient set");
  const toml::array* sets = setNode->as_array();
  if (sets == nullptr || sets->empty()) r.fail(*setNode, "[[set]]", "expected entries [[set]], one per coefficient set");
  std::array<std::array<std::array<int, quantities>, modes>, quadrants> filledAt{};  // line, 0: not yet
  int index = 0;
  for (const toml::node& node : *sets) {
    const std::string name = "set " + std::to_string(++index);
    const toml::table& entry = r.table(node, name);
    r.rejectUnknownKeys(entry, name, {"sets", "quantity", "powers", "norm", "factor", "coefficients"});
    const toml::node& q = requiredKey(r, entry, "quantity", name + " quantity", "one of Qs, Ms, Ps, Vi, QL");
    const std::string qName = r.word(q, name + " quantity", {"Qs", "Ms", "Ps", "Vi", "QL"});
    int k = 0;
    while (quantityNames[k] != qName) ++k;

    const std::string powersKey = name + " powers";
    const toml::array& powers = arrayOf(r, requiredKey(r, entry, "powers", powersKey, "the highest powers of Bt, n, dp"),
                                        powersKey, 3, "a list of three whole numbers, the highest powers of Bt, n, dp");
    double header[rowList];
    int terms = 1;
    for (int i = 0; i < 3; ++i) {
      const std::int64_t p = r.integer(*powers.get(i), powersKey, 0, highestPower, true);
      header[rowPowerBt + i] = static_cast<double>(p);
      terms *= static_cast<int>(p) + 1;
    }
    const std::string normKey = name + " norm";
    const toml::array& norm = arrayOf(r, requiredKey(r, entry, "norm", normKey, "the normalising values of Bt, n, dp"),
                                      normKey, 3, "a list of three numbers, the normalising values of Bt (%), n (rpm), dp (bar)");
    for (int i = 0; i < 3; ++i) header[rowNormBt + i] = r.positive(*norm.get(i), normKey);
    const std::string factorKey = name + " factor";
    const toml::node& factor = requiredKey(r, entry, "factor", factorKey, "the output factor");
    header[rowFactor] = r.number(factor, factorKey);
    if (header[rowFactor] == 0.0) r.fail(factor, factorKey, "must not be 0 (the set would give 0 everywhere)");

    const std::string listKey = name + " coefficients";
    const toml::node& listNode = requiredKey(r, entry, "coefficients", listKey, "the coefficient list");
    const toml::array& list = arrayOf(r, listNode, listKey, 0, "a list of numbers");
    std::vector<double> coefficients;
    for (const toml::node& c : list) {
      coefficients.push_back(r.number(c, listKey));
      if (coefficients.back() == emptyCell)
        r.fail(c, listKey, "9999999.98765432 is the table's empty-cell mark and would end the list there");
    }
    if (list.size() < static_cast<std::size_t>(terms) || list.size() > static_cast<std::size_t>(t.width))
      r.fail(listNode, listKey,
             "the powers " + input::numberText(header[0]) + ", " + input::numberText(header[1]) + ", " +
                 input::numberText(header[2]) + " need " + std::to_string(terms) + " coefficients and a row holds " +
                 std::to_string(t.width) + ", found " + std::to_string(list.size()));

    const std::string setsKey = name + " sets";
    const std::string setsWhat = "the table sets that hold it, as [[0, 1], [2, 1]] ([table quadrant, mode])";
    const toml::array& places = arrayOf(r, requiredKey(r, entry, "sets", setsKey, setsWhat), setsKey, 0, setsWhat);
    if (places.empty()) r.fail(*entry.get("sets"), setsKey, "must list " + setsWhat);
    for (const toml::node& place : places) {
      const toml::array& pair = arrayOf(r, place, setsKey, 2, "pairs [table quadrant, mode]");
      const int j = static_cast<int>(r.integer(*pair.get(0), setsKey, 0, quadrants - 1));
      const int m = static_cast<int>(r.integer(*pair.get(1), setsKey, 0, modes - 1));
      if (filledAt[j][m][k] != 0)
        r.fail(place, setsKey,
               "the table set [" + std::to_string(j) + ", " + std::to_string(m) + "] of " + qName +
                   " is filled already, by the set of line " + std::to_string(filledAt[j][m][k]));
      filledAt[j][m][k] = static_cast<int>(entry.source().begin.line);
      double* start = t.cells.data() + setStart(j, m, k, t.width);
      for (int row = 0; row < rowList; ++row) start[static_cast<std::size_t>(row) * t.width] = header[row];
      std::copy(coefficients.begin(), coefficients.end(), start + static_cast<std::size_t>(rowList) * t.width);
    }
  }
  return t;
}

double displacementAtFullSetting(const UnitTable& t) {
  const int m = ownMode(t.kind);
  if (t.width < 1 || t.cells.size() != static_cast<std::size_t>(unitTableRows) * t.width ||
      coefficientCount(t, 0, m, quantityVi) == 0)
    return NAN;
  return evaluateSet(t, 0, m, quantityVi, 100.0, 0.5 * (t.speedMin + t.speedMax),
                     0.5 * (t.pressureMin + t.pressureMax));
}

UnitTable scaledUnitTable(const UnitTable& table, double displacementCm3) {
  if (!(displacementCm3 > 0) || !std::isfinite(displacementCm3))
    throw std::invalid_argument("a unit's displacement must be a positive number of cm3/rev, not " +
                                input::numberText(displacementCm3));
  const double own = displacementAtFullSetting(table);
  if (!(own > 0))
    throw std::invalid_argument("the " + table.unit + " table (" + table.source +
                                ") gives no displacement at full setting, so it cannot be scaled");
  if (displacementCm3 == own) return table;
  const double lambda = std::cbrt(displacementCm3 / own);
  const double flowScale = lambda * lambda;            // flows and power losses
  const double torqueScale = lambda * lambda * lambda;  // torques and the displacement
  UnitTable t = table;
  for (int j = 0; j < quadrants; ++j)
    for (int m = 0; m < modes; ++m)
      for (int k = 0; k < quantities; ++k) {
        if (coefficientCount(t, j, m, k) == 0) continue;
        double* start = t.cells.data() + setStart(j, m, k, t.width);
        start[static_cast<std::size_t>(rowNormN) * t.width] /= lambda;
        start[static_cast<std::size_t>(rowFactor) * t.width] *=
            k == quantityMs || k == quantityVi ? torqueScale : flowScale;
      }
  t.speedMin /= lambda;
  t.speedMax /= lambda;
  return t;
}

}  // namespace travon::catalogue
