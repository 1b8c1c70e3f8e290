// Reading a sweep plan: TOML in, every case expanded and checked, before anything runs.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <toml++/toml.h>

#include "table.h"
#include "travon/user_files.h"
#include "travon/results.h"
#include "travon/sweep_plan.h"
#include "travon/toml_guard.h"
#include "travon/toml_reader.h"
#include "travon/user_text.h"

namespace travon::studies {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t maxCases = 1000000;
constexpr std::size_t maxRangeSteps = 100000;

// A file the plan reads: only a regular one (a folder, a pipe or a device is refused at once).
std::string readFile(const fs::path& file, const std::string& what) {
  try {
    return input::readTextFile(file, what);
  } catch (const std::runtime_error& e) {
    throw PlanError(e.what());
  }
}

// The shortest text that reads back as the same double, valid as a TOML number.
std::string numberText(double v) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
  return std::string(buffer, result.ptr);
}

// A TOML value as the expression that would write it: numbers in their shortest exact form,
// everything else as toml++ formats it.
AxisValue axisValue(const toml::node& node) {
  if (node.is_integer()) {
    const auto v = *node.value<std::int64_t>();
    return {std::to_string(v), static_cast<double>(v)};
  }
  if (node.is_floating_point()) {
    const double v = *node.value<double>();
    return {numberText(v), v};
  }
  toml::table wrapper;
  wrapper.insert("v", node);
  std::ostringstream out;
  out << wrapper;
  std::string text = out.str();
  const std::string prefix = "v = ";
  text = text.substr(text.find(prefix) + prefix.size());
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return {text, std::nullopt};
}

[[noreturn]] void raisePlanError(const std::string& message) { throw PlanError(message); }

// The TOML reader of every user file, with the plan's lists of signal names.
class PlanReader : public input::TomlReader {
 public:
  explicit PlanReader(std::string source) : TomlReader(std::move(source), raisePlanError) {}

  std::vector<std::string> signalList(const toml::node& node, const std::string& key) const {
    const toml::array* list = node.as_array();
    if (list == nullptr) fail(node, key, "expected a list of signal names");
    std::vector<std::string> names;
    for (const toml::node& item : *list) names.push_back(string(item, key));
    return names;
  }
};

// { from, to, steps [, log] }: `steps` values from `from` to `to`, both included.
Axis rangeAxis(const PlanReader& r, const std::string& key, const toml::table& form) {
  const std::string name = "[axes] " + key;
  r.rejectUnknownKeys(form, name, {"from", "to", "steps", "log"});
  for (const char* part : {"from", "to", "steps"}) {
    if (form.get(part) == nullptr) r.fail(form, name, std::string("a range needs ") + part);
  }
  const double from = r.number(*form.get("from"), name + " from");
  const double to = r.number(*form.get("to"), name + " to");
  const toml::node& stepsNode = *form.get("steps");
  const std::int64_t steps = r.integer(stepsNode, name + " steps", 1, maxRangeSteps);
  if (steps == 1 && from != to) {
    r.fail(stepsNode, name + " steps", "a single value needs from = to");
  }
  Axis axis;
  axis.key = key;
  if (const toml::node* log = form.get("log")) {
    axis.log = r.boolean(*log, name + " log");
  }
  if (axis.log && !(from > 0.0 && to > 0.0)) {
    r.fail(form, name, "a log range needs from and to greater than 0");
  }
  const auto n = static_cast<std::size_t>(steps);
  for (std::size_t i = 0; i < n; ++i) {
    const double f = n == 1 ? 0.0 : static_cast<double>(i) / static_cast<double>(n - 1);
    double v = axis.log ? from * std::pow(to / from, f) : from + (to - from) * f;
    if (i == n - 1) v = to;  // the end exactly as written
    axis.values.push_back({numberText(v), v});
  }
  return axis;
}

struct SourcedAxis {
  Axis axis;
  std::vector<std::uint32_t> lines;  // of each value
};

// The axes in the order the plan writes them (a TOML table keeps its keys sorted).
std::vector<SourcedAxis> readAxes(const PlanReader& r, const toml::table& axes) {
  std::vector<std::pair<const toml::key*, const toml::node*>> ordered;
  for (auto&& [key, node] : axes) ordered.emplace_back(&key, &node);
  std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
    const auto& x = a.first->source().begin;
    const auto& y = b.first->source().begin;
    return x.line != y.line ? x.line < y.line : x.column < y.column;
  });
  std::vector<SourcedAxis> result;
  for (const auto& [keyPtr, nodePtr] : ordered) {
    const toml::key& key = *keyPtr;
    const toml::node& node = *nodePtr;
    const std::string name = "[axes] " + std::string(key.str());
    SourcedAxis a;
    if (const toml::array* list = node.as_array()) {
      a.axis.key = std::string(key.str());
      for (const toml::node& item : *list) {
        a.axis.values.push_back(axisValue(item));
        a.lines.push_back(item.source().begin.line);
      }
    } else if (const toml::table* form = node.as_table()) {
      a.axis = rangeAxis(r, std::string(key.str()), *form);
      a.lines.assign(a.axis.values.size(), node.source().begin.line);
    } else {
      r.fail(node, name, "expected a list of values or { from, to, steps [, log] }");
    }
    if (a.axis.values.empty()) r.fail(node, name, "empty axis: no values");
    result.push_back(std::move(a));
  }
  return result;
}

// A CSV cell as a TOML value: the cell itself when it reads as one ("1500", "{ table = ... }",
// "true"), else the cell as a string ("esdirk").
AxisValue cellValue(const std::string& cell) {
  const std::string text = "v = " + cell;
  // Text that must not reach toml++ (a bare key outside ASCII) is a string as well.
  if (!input::tomlTextError(text, "cell")) {
    try {
      const toml::table t = toml::parse(text);
      return axisValue(*t.get("v"));
    } catch (const toml::parse_error&) {
    }
  }
  toml::table wrapper;
  wrapper.insert("v", cell);
  return axisValue(*wrapper.get("v"));
}

// The cases CSV: one column per key, one row per case.
struct CaseTable {
  std::vector<SourcedAxis> axes;  // the columns, each value with its line
  std::size_t rows = 0;
};

bool skippedLine(const std::string& line) {
  return line.find_first_not_of(" \t\r") == std::string::npos || line[0] == '#';
}

// A header cell names a scenario key: "section.key" of letters, digits, '_' and '-'.
bool keyShaped(const std::string& cell) {
  const bool characters = cell.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                  "0123456789_-.") == std::string::npos;
  return characters && cell.find('.') != std::string::npos && cell.front() != '.' &&
         cell.back() != '.' && cell.find("..") == std::string::npos;
}

// The cases file is read before its values are checked, and it may be any file the plan names: a
// message names the file and the line, and repeats no text of a line that is not a table of keys.
CaseTable readCaseTable(const fs::path& file, const std::string& label) {
  const std::string text = readFile(file, "the cases file");
  std::istringstream in(text);
  CaseTable table;
  std::string line;
  std::uint32_t lineNo = 0;
  // Rows beyond the plan's limit are refused before any is read.
  std::size_t rows = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    if (!skippedLine(line) && rows++ > maxCases) {
      throw PlanError(label + ":" + std::to_string(lineNo) + ": more than " +
                      std::to_string(maxCases) + " cases");
    }
  }
  in.clear();
  in.str(text);
  lineNo = 0;
  bool header = false;
  while (std::getline(in, line)) {
    // A spreadsheet program may start the file with a byte-order mark.
    if (++lineNo == 1) input::dropByteOrderMark(line);
    if (skippedLine(line)) continue;
    auto fields = input::splitCsvLine(line);
    for (auto& f : fields) {
      const auto first = f.find_first_not_of(" \t");
      const auto last = f.find_last_not_of(" \t");
      f = first == std::string::npos ? std::string() : f.substr(first, last - first + 1);
    }
    if (!header) {
      for (std::size_t k = 0; k < fields.size(); ++k) {
        const std::string& f = fields[k];
        if (f.empty()) {
          throw PlanError(label + ":" + std::to_string(lineNo) + ": empty column name");
        }
        if (!keyShaped(f)) {
          throw PlanError(label + ":" + std::to_string(lineNo) + ": column " + std::to_string(k + 1) +
                          " of the header is not a scenario key (section.key, as "
                          "inputs.pump_speed): not a table of cases");
        }
        SourcedAxis a;
        a.axis.key = f;
        table.axes.push_back(a);
      }
      header = true;
      continue;
    }
    if (fields.size() != table.axes.size()) {
      throw PlanError(label + ":" + std::to_string(lineNo) + ": " +
                      std::to_string(fields.size()) + " cells, the header has " +
                      std::to_string(table.axes.size()));
    }
    for (std::size_t k = 0; k < fields.size(); ++k) {
      if (fields[k].empty()) {
        throw PlanError(label + ":" + std::to_string(lineNo) + ": " + table.axes[k].axis.key +
                        ": empty cell");
      }
      table.axes[k].axis.values.push_back(cellValue(fields[k]));
      table.axes[k].lines.push_back(lineNo);
    }
    ++table.rows;
  }
  if (!header) throw PlanError(label + ": no header row");
  if (table.rows == 0) throw PlanError(label + ": no cases");
  return table;
}

std::string metricsText(const MetricSet& m) {
  std::string text = "window=" + numberText(m.window);
  const std::pair<const char*, const std::vector<std::string>*> lists[] = {
      {"mean", &m.mean}, {"max", &m.max}, {"min", &m.min}, {"final", &m.final}};
  for (const auto& [kind, names] : lists) {
    text += std::string(";") + kind + "=";
    for (const auto& n : *names) text += n + ",";
  }
  text += std::string(";efficiency=") + (m.efficiency ? "1" : "0");
  // Only when asked for, so that the plans before energy metrics keep their cases' hashes.
  if (!m.energy.empty()) {
    text += ";energy=";
    for (const auto& n : m.energy) text += n + ",";
  }
  return text;
}

// Checks every case whole. An error the scenario library traces to an override names that axis
// and the line of the case's value; any other names the case and its values.
void checkCases(Plan& plan, const std::vector<SourcedAxis>& sourced, const std::string& where,
                const std::string& section) {
  const scenario::Scenario base =
      scenario::parseScenario(plan.baseText, plan.baseSource, plan.baseDir);
  std::set<std::string> seenKeys;
  for (const auto& a : sourced) {
    if (!seenKeys.insert(a.axis.key).second) {
      throw PlanError(where + ":" + std::to_string(a.lines.front()) + ": " + section + a.axis.key +
                      ": the key appears twice");
    }
  }
  const bool product = plan.casesFile.empty();
  // Each file's contents are hashed once, however many cases read it.
  std::map<fs::path, std::string> fileHashes;
  for (Case& c : plan.cases) {
    try {
      const scenario::Scenario s = caseScenario(plan, c);
      if (s.kind != base.kind) {
        throw PlanError(where + ": case " + std::to_string(c.id) +
                        ": every case must drive the base's kind of module");
      }
      std::vector<std::string> inputs;
      for (const auto& file : s.inputFiles) {
        auto [it, added] = fileHashes.try_emplace(file);
        if (added) it->second = fileHash(file);
        inputs.push_back(it->second);
      }
      c.hash = caseHash(plan.baseText, plan.baseDir, plan.metrics, caseOverrides(plan, c), inputs);
    } catch (const scenario::ScenarioError& e) {
      const std::string message = e.what();
      std::size_t rest = c.id;
      for (std::size_t a = plan.axes.size(); a-- > 0;) {
        const std::size_t count = plan.axes[a].values.size();
        const std::size_t index = product ? rest % count : c.id;
        rest /= count;
        const std::string named = "override " + plan.axes[a].key + ":";
        if (message.rfind(named, 0) == 0) {
          throw PlanError(where + ":" + std::to_string(sourced[a].lines[index]) + ": " + section +
                          plan.axes[a].key + " = " + c.values[a].toml + ": " + message);
        }
      }
      std::string values;
      for (std::size_t a = 0; a < plan.axes.size(); ++a) {
        values += (a == 0 ? "" : ", ") + plan.axes[a].key + " = " + c.values[a].toml;
      }
      throw PlanError(where + ": case " + std::to_string(c.id) + " (" + values + "): " + message);
    }
  }
}

// The plan's hash, of its cases' (set by checkCases).
void setPlanHash(Plan& plan) {
  std::string all = "travon sweep case\n" + plan.baseText + '\0' + plan.baseDir.string() + '\0' +
                    metricsText(plan.metrics) + '\0';
  for (const Case& c : plan.cases) all += c.hash;
  plan.hash = hashText(all);
}

void productCases(Plan& plan) {
  std::size_t total = 1;
  for (const Axis& a : plan.axes) {
    total *= a.values.size();
    if (total > maxCases) {
      throw PlanError(plan.baseSource + ": more than " + std::to_string(maxCases) + " cases");
    }
  }
  plan.cases.clear();
  for (std::size_t id = 0; id < total; ++id) {
    Case c;
    c.id = id;
    c.values.resize(plan.axes.size());
    std::size_t rest = id;
    for (std::size_t a = plan.axes.size(); a-- > 0;) {
      c.values[a] = plan.axes[a].values[rest % plan.axes[a].values.size()];
      rest /= plan.axes[a].values.size();
    }
    plan.cases.push_back(std::move(c));
  }
}

// `engine`: the cases have an engine on the pump shaft, and so the engine's energy terms.
void checkMetricSignals(const Plan& plan, const PlanReader& r, const toml::table* metrics,
                        bool engine) {
  const auto known = [&](const std::string& name) {
    for (const auto& c : plan.columns) {
      if (c.name == name) return true;
    }
    return false;
  };
  std::string list;
  for (const auto& c : plan.columns) list += (list.empty() ? "" : ", ") + c.name;
  const std::pair<const char*, const std::vector<std::string>*> kinds[] = {
      {"mean", &plan.metrics.mean}, {"max", &plan.metrics.max}, {"min", &plan.metrics.min},
      {"final", &plan.metrics.final}};
  for (const auto& [kind, names] : kinds) {
    for (const auto& name : *names) {
      if (known(name)) continue;
      const toml::node* node = metrics != nullptr ? metrics->get(kind) : nullptr;
      const std::string message = "unknown signal '" + name + "'; the cases' results hold: " + list;
      if (node == nullptr) r.fail(std::string("[metrics] ") + kind, message);
      for (const toml::node& item : *node->as_array()) {
        if (item.value<std::string>() == name) r.fail(item, std::string("[metrics] ") + kind, message);
      }
    }
  }
  if (plan.metrics.efficiency && !(known("pump_power") && known("motor_power"))) {
    const toml::node* node = metrics->get("efficiency");
    r.fail(*node, "[metrics] efficiency", "needs the pump and motor power of a transmission run");
  }
  if (!plan.metrics.energy.empty()) {
    const toml::node& node = *metrics->get("energy");
    if (plan.kind != scenario::ModuleKind::Transmission) {
      r.fail(node, "[metrics] energy", "needs the loss account of a transmission run");
    }
    std::string terms;
    for (const auto& t : scenario::energyTerms()) {
      if (engine || !t.engineOnly) terms += (terms.empty() ? "" : ", ") + t.key;
    }
    for (const toml::node& item : *node.as_array()) {
      const scenario::EnergyTerm* term = scenario::findEnergyTerm(*item.value<std::string>());
      if (term == nullptr || (term->engineOnly && !engine)) {
        r.fail(item, "[metrics] energy",
               "unknown energy term '" + *item.value<std::string>() + "'; the account has: " + terms);
      }
    }
  }
}

}  // namespace

std::string hashText(std::string_view text) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char buffer[17];
  std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(h));
  return buffer;
}

std::string caseHash(std::string_view baseText, const fs::path& baseDir, const MetricSet& metrics,
                     const std::vector<scenario::Override>& overrides,
                     const std::vector<std::string>& inputHashes) {
  std::string text = "travon sweep case\n";
  text.append(baseText);
  text += '\0' + baseDir.string() + '\0' + metricsText(metrics) + '\0';
  for (const auto& o : overrides) text += o.key + "=" + o.value + "\n";
  if (!inputHashes.empty()) {
    text += "\0files";
    for (const auto& h : inputHashes) text += '\0' + h;
  }
  return hashText(text);
}

std::string fileHash(const fs::path& file) {
  try {
    return hashText(input::readTextFile(file, "the series"));
  } catch (const std::runtime_error& e) {
    throw scenario::ScenarioError(e.what());
  }
}

std::vector<scenario::Override> caseOverrides(const Plan& plan, const Case& c) {
  std::vector<scenario::Override> overrides;
  for (std::size_t a = 0; a < plan.axes.size(); ++a) {
    overrides.push_back({plan.axes[a].key, c.values[a].toml});
  }
  return overrides;
}

scenario::Scenario caseScenario(const Plan& plan, const Case& c) {
  return scenario::parseScenario(plan.baseText, plan.baseSource, plan.baseDir,
                                 caseOverrides(plan, c));
}

void finishPlan(Plan& plan) {
  productCases(plan);
  std::vector<SourcedAxis> sourced;
  for (const Axis& a : plan.axes) sourced.push_back({a, std::vector<std::uint32_t>(a.values.size(), 0)});
  checkCases(plan, sourced, plan.baseSource, "");
  const scenario::Scenario first = caseScenario(plan, plan.cases.front());
  for (auto& a : plan.axes) {
    if (a.unit.empty()) a.unit = scenario::keyUnit(a.key, first);
  }
  plan.columns = scenario::resultColumns(first);
  plan.kind = first.kind;
  setPlanHash(plan);
}

Plan parsePlan(std::string_view text, const std::string& sourceName, const fs::path& baseDir) {
  const PlanReader r(sourceName);
  const toml::table root = r.parse(text);
  r.rejectUnknownKeys(root, "", {"base", "cases", "timeout", "axes", "metrics", "output"});

  Plan plan;
  if (const toml::node* base = root.get("base")) {
    plan.baseLabel = r.string(*base, "base");
    const fs::path file = baseDir / plan.baseLabel;
    try {
      plan.baseText = input::readTextFile(file, "the scenario");
    } catch (const std::runtime_error& e) {
      r.fail(*base, "base", e.what());
    }
    plan.baseSource = file.string();
    plan.baseDir = file.parent_path();
  } else {
    plan.baseLabel = "built-in";
    plan.baseText = std::string(scenario::defaultScenarioText());
    plan.baseSource = "default.toml";
  }
  try {
    (void)scenario::parseScenario(plan.baseText, plan.baseSource, plan.baseDir);
  } catch (const scenario::ScenarioError& e) {
    throw PlanError(sourceName + ": base: " + e.what());
  }

  if (const toml::node* timeout = root.get("timeout")) {
    plan.timeout = r.positive(*timeout, "timeout");
  }

  const toml::table* metrics = nullptr;
  if (const toml::node* node = root.get("metrics")) {
    metrics = &r.table(*node, "[metrics]");
    r.rejectUnknownKeys(*metrics, "[metrics]",
                        {"window", "mean", "max", "min", "final", "efficiency", "energy"});
    if (const toml::node* w = metrics->get("window")) {
      plan.metrics.window = r.positive(*w, "[metrics] window");
    }
    const std::pair<const char*, std::vector<std::string>*> lists[] = {
        {"mean", &plan.metrics.mean}, {"max", &plan.metrics.max}, {"min", &plan.metrics.min},
        {"final", &plan.metrics.final}};
    for (const auto& [kind, names] : lists) {
      if (const toml::node* n = metrics->get(kind)) {
        *names = r.signalList(*n, std::string("[metrics] ") + kind);
      }
    }
    if (const toml::node* e = metrics->get("efficiency")) {
      plan.metrics.efficiency = r.boolean(*e, "[metrics] efficiency");
    }
    if (const toml::node* n = metrics->get("energy")) {
      plan.metrics.energy = r.signalList(*n, "[metrics] energy");
    }
  }

  if (const toml::node* node = root.get("output")) {
    const toml::table* output = &r.table(*node, "[output]");
    r.rejectUnknownKeys(*output, "[output]", {"keep"});
    if (const toml::node* keep = output->get("keep")) {
      const auto k = parseKeep(r.string(*keep, "[output] keep"));
      if (!k) r.fail(*keep, "[output] keep", "expected \"summary\", \"all\" or \"failed\"");
      plan.keep = *k;
    }
  }

  const toml::node* axesNode = root.get("axes");
  const toml::node* casesNode = root.get("cases");
  std::vector<SourcedAxis> sourced;
  std::string where = sourceName;
  std::string section = "[axes] ";
  if (axesNode != nullptr && casesNode != nullptr) {
    r.fail(*casesNode, "cases", "a plan has either [axes] or a cases file, not both");
  }
  if (casesNode != nullptr) {
    plan.casesFile = r.string(*casesNode, "cases");
    const CaseTable table = readCaseTable(baseDir / plan.casesFile, plan.casesFile);
    sourced = table.axes;
    where = plan.casesFile;
    section = "";
    for (const auto& a : sourced) plan.axes.push_back(a.axis);
    for (std::size_t row = 0; row < table.rows; ++row) {
      Case c;
      c.id = row;
      for (const auto& a : plan.axes) c.values.push_back(a.values[row]);
      plan.cases.push_back(std::move(c));
    }
  } else if (axesNode != nullptr) {
    const toml::table* axes = axesNode->as_table();
    if (axes == nullptr) r.fail(*axesNode, "[axes]", "must be a table");
    if (axes->empty()) r.fail(*axesNode, "[axes]", "no axes: nothing varies");
    sourced = readAxes(r, *axes);
    for (const auto& a : sourced) plan.axes.push_back(a.axis);
    productCases(plan);
  } else {
    throw PlanError(sourceName + ": the plan needs [axes] or cases = \"file.csv\"");
  }

  checkCases(plan, sourced, where, section);
  const scenario::Scenario first = caseScenario(plan, plan.cases.front());
  for (auto& a : plan.axes) a.unit = scenario::keyUnit(a.key, first);
  plan.kind = first.kind;
  // Every case overrides the same keys of the same base, so it has the first's sections and writes
  // its columns (a case that did not would end in an error naming the signal its results lack).
  plan.columns = scenario::resultColumns(first);
  checkMetricSignals(plan, r, metrics, first.primeMover.has_value());
  setPlanHash(plan);
  return plan;
}

Plan loadPlan(const fs::path& file) {
  Plan plan = parsePlan(readFile(file, "the plan"), file.string(), file.parent_path());
  plan.file = file;
  return plan;
}

}  // namespace travon::studies
