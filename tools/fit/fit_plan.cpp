// Reading a table plan and fitting each of its entries to its loss map.
#include "fit_plan.h"

#include <toml++/toml.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "loss_map.h"
#include "travon/toml_guard.h"
#include "travon/user_text.h"

namespace travon::fit {

namespace {

// A number of the plan: a float, or an integer that a double holds exactly. Throws for an integer
// that has no exact double, naming the line; nullopt for anything else that is not a number.
std::optional<double> planNumber(const toml::node& node, const char* key, const std::string& planName,
                                 int index) {
  if (!node.is_integer()) return node.value_exact<double>();
  const std::int64_t value = *node.value<std::int64_t>();
  if (const auto exact = input::exactDouble(value)) return exact;
  throw std::invalid_argument(planName + ":" + std::to_string(node.source().begin.line) + ": set " +
                              std::to_string(index) + ": '" + key + "': the integer " + std::to_string(value) +
                              " has no exact double; write it as a float to take the nearest one");
}

// A whole number of the plan within [low, high], or nullopt. Read here rather than by toml++'s
// value<int>(), whose conversion of a float beyond the int64 range is undefined behaviour.
std::optional<int> planInteger(const toml::node* node, int low, int high) {
  if (node == nullptr) return std::nullopt;
  if (const auto f = node->value_exact<double>()) {  // 4.0 is a whole number too
    if (!(*f >= low && *f <= high && *f == std::floor(*f))) return std::nullopt;
    return static_cast<int>(*f);
  }
  const auto value = node->value_exact<std::int64_t>();
  if (!value || *value < low || *value > high) return std::nullopt;
  return static_cast<int>(*value);
}

std::vector<double> threeNumbers(const toml::table& entry, const char* key, const std::string& planName, int index,
                                 const std::string& context) {
  const toml::array* a = entry[key].as_array();
  std::vector<double> values;
  if (a != nullptr)
    for (const toml::node& n : *a)
      if (auto v = planNumber(n, key, planName, index)) values.push_back(*v);
  if (a == nullptr || a->size() != 3 || values.size() != 3)
    throw std::invalid_argument(context + "'" + key + "' must be a list of three numbers");
  return values;
}

LossMap readMapFile(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) throw LossMapError("cannot read " + input::shortened(file.string(), input::messagePathLength));
  return readLossMap(in, file.string());
}

}  // namespace

SetHeader makeSetHeader(const std::vector<double>& powers, const std::vector<double>& norm, double factor,
                        const std::string& context) {
  if (powers.size() != 3 || norm.size() != 3) throw std::invalid_argument(context + "give three powers and three normalising values");
  for (double p : powers)
    if (!(p >= 0 && p <= 9) || p != std::floor(p))
      throw std::invalid_argument(context + "highest powers must be whole numbers from 0 to 9");
  for (double v : norm)
    if (!(v > 0) || !std::isfinite(v)) throw std::invalid_argument(context + "normalising values must be positive numbers");
  if (factor == 0 || !std::isfinite(factor)) throw std::invalid_argument(context + "the output factor must be a non-zero number");
  return {{static_cast<int>(powers[0]), static_cast<int>(powers[1]), static_cast<int>(powers[2])},
          {norm[0], norm[1], norm[2]},
          factor};
}

std::string residualReport(Quantity q, const SetHeader& header, const Residuals& r) {
  const char* unit = quantityUnit(q);
  const double factor = std::fabs(header.factor);
  char line[400];
  std::snprintf(line, sizeof line,
                "%s: %zu points, RMS %.4g %s (%.2f %% of the factor %g), max %.4g %s (%.2f %%) at Bt %g %%, "
                "n %g rpm, dp %g bar",
                quantityName(q), r.points, r.rms, unit, 100.0 * r.rms / factor, header.factor, r.max, unit,
                100.0 * r.max / factor, r.worstPoint.bt_percent, r.worstPoint.n_rpm, r.worstPoint.dp_bar);
  if (r.points == static_cast<std::size_t>(header.powers.termCount()))
    return std::string(line) + " (as many points as coefficients: the residuals prove nothing)";
  return line;
}

TablePlan readTablePlan(std::string_view text, const std::string& planName) {
  if (const auto error = input::tomlTextError(text, planName)) throw std::invalid_argument(*error);
  toml::table root;
  try {
    root = toml::parse(text, planName);
  } catch (const toml::parse_error& e) {
    std::ostringstream m;
    m << planName << ":" << e.source().begin.line << ": " << e.description();
    throw std::invalid_argument(m.str());
  }
  TablePlan plan;
  const std::optional<int> width = planInteger(root.get("width"), 1, std::numeric_limits<int>::max());
  plan.width = width.value_or(0);
  if (!width) throw std::invalid_argument(planName + ": 'width' (cells per table row) must be a positive whole number");
  plan.unit = root["unit"].value_or(std::string("a unit"));
  const toml::array* entries = root["set"].as_array();
  if (entries == nullptr || entries->empty()) throw std::invalid_argument(planName + ": no [[set]] entries");

  std::array<std::array<std::array<bool, quantityCount>, 2>, 4> filled{};
  int index = 0;
  for (const toml::node& node : *entries) {
    ++index;
    PlanEntry planned;
    planned.context = planName + ": set " + std::to_string(index) + ": ";
    const std::string& context = planned.context;
    const toml::table* entry = node.as_table();
    if (entry == nullptr) throw std::invalid_argument(context + "not a table");
    planned.map = (*entry)["map"].value_or(std::string());
    if (planned.map.empty()) throw std::invalid_argument(context + "'map' (the CSV file) is missing");
    const std::string quantityText = (*entry)["quantity"].value_or(std::string());
    const auto q = quantityFromName(quantityText);
    if (!q) throw std::invalid_argument(context + "'quantity' must be one of Qs, Ms, Ps, Vi, QL");
    planned.quantity = *q;
    double factor = 0.0;
    if (const toml::node* f = entry->get("factor"))
      if (const auto v = planNumber(*f, "factor", planName, index)) factor = *v;
    planned.header = makeSetHeader(threeNumbers(*entry, "powers", planName, index, context),
                                   threeNumbers(*entry, "norm", planName, index, context), factor, context);
    const toml::array* places = (*entry)["sets"].as_array();
    if (places == nullptr || places->empty())
      throw std::invalid_argument(context + "'sets' must list the table sets to fill, as [[0, 1], [2, 1]]");
    for (const toml::node& place : *places) {
      const toml::array* jm = place.as_array();
      const bool pair = jm != nullptr && jm->size() == 2;
      const std::optional<int> quadrant = pair ? planInteger(jm->get(0), 0, 3) : std::nullopt;
      const std::optional<int> mode = pair ? planInteger(jm->get(1), 0, 1) : std::nullopt;
      if (!quadrant || !mode)
        throw std::invalid_argument(context + "each entry of 'sets' is [table quadrant 0-3, mode 0-1]");
      const int j = *quadrant, m = *mode;
      bool& slot = filled[j][m][static_cast<int>(*q)];
      if (slot)
        throw std::invalid_argument(context + quantityName(*q) + " of table set (" + std::to_string(j) + ", " +
                                    std::to_string(m) + ") is filled twice");
      slot = true;
      planned.sets.emplace_back(j, m);
    }
    plan.entries.push_back(std::move(planned));
  }
  return plan;
}

FittedTable fitTablePlan(const std::filesystem::path& planFile) {
  const std::string planName = planFile.string();
  std::ifstream in(planFile, std::ios::binary);
  std::string text;
  char block[65536];
  while (in.read(block, sizeof block) || in.gcount() > 0) text.append(block, static_cast<std::size_t>(in.gcount()));
  if (!in.is_open() || in.bad()) throw std::invalid_argument("cannot read the plan " + input::shortened(planName, input::messagePathLength));
  const TablePlan plan = readTablePlan(text, planName);

  FittedTable result;
  TableSource& table = result.source;
  table.width = plan.width;
  table.comment = {"Coefficient table of " + plan.unit + ", fitted to measured loss maps by `travon fit --plan " +
                       planFile.filename().string() + "`.",
                   "Layout: unit_model/coefficient_table.h. Fit residuals at the measured points, per set:"};
  for (const PlanEntry& entry : plan.entries) {
    const MeasuredFit fitted = fitMeasuredSet(readMapFile(planFile.parent_path() / entry.map), entry.quantity, entry.header);
    if (static_cast<int>(fitted.set.coefficients.size()) > table.width)
      throw std::invalid_argument(entry.context + std::to_string(fitted.set.coefficients.size()) +
                                  " coefficients do not fit a row of " + std::to_string(table.width) + " cells");
    std::string where;
    for (const auto& [j, m] : entry.sets) {
      table.sets[j][m][static_cast<int>(entry.quantity)] = fitted.set;
      where += " (" + std::to_string(j) + ", " + std::to_string(m) + ")";
    }
    result.report.push_back(residualReport(entry.quantity, entry.header, fitted.residuals) + "; table sets" + where);
  }
  for (const std::string& line : result.report) table.comment.push_back("  " + line);
  return result;
}

}  // namespace travon::fit
