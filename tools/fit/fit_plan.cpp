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
#include "travon/toml_reader.h"
#include "travon/user_text.h"

namespace travon::fit {

namespace {

[[noreturn]] void raisePlanError(const std::string& message) { throw std::invalid_argument(message); }

// A list of three numbers: powers = [2, 2, 1], norm = [100, 5006, 455].
std::vector<double> threeNumbers(const input::TomlReader& r, const toml::table& entry, const char* key,
                                 const std::string& name) {
  const std::string where = name + " " + key;
  const toml::node& node = r.required(entry, key, where, "missing: give a list of three numbers");
  const toml::array* a = node.as_array();
  if (a == nullptr || a->size() != 3) r.fail(node, where, "must be a list of three numbers");
  std::vector<double> values;
  for (const toml::node& n : *a) values.push_back(r.number(n, where));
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
  const input::TomlReader r(planName, raisePlanError);
  const toml::table root = r.parse(text);
  r.rejectUnknownKeys(root, "", {"unit", "width", "set"});
  TablePlan plan;
  const toml::node* width = root.get("width");
  if (width == nullptr) r.fail("width", "missing: give the cells per table row");
  plan.width = static_cast<int>(r.integer(*width, "width", 1, std::numeric_limits<int>::max(), true));
  plan.unit = "a unit";
  if (const toml::node* unit = root.get("unit")) plan.unit = r.string(*unit, "unit");
  const toml::node* setNode = root.get("set");
  if (setNode == nullptr) r.fail("[[set]]", "no entries: the plan fills no table set");
  const toml::array* entries = setNode->as_array();
  if (entries == nullptr || entries->empty()) r.fail(*setNode, "[[set]]", "expected entries [[set]], one per fit");

  std::array<std::array<std::array<bool, quantityCount>, 2>, 4> filled{};
  int index = 0;
  for (const toml::node& node : *entries) {
    ++index;
    const std::string name = "set " + std::to_string(index);
    const toml::table& entry = r.table(node, name);
    r.rejectUnknownKeys(entry, name, {"map", "quantity", "sets", "powers", "norm", "factor"});
    PlanEntry planned;
    planned.context = planName + ":" + std::to_string(entry.source().begin.line) + ": " + name + ": ";
    const std::string& context = planned.context;
    planned.map = r.string(r.required(entry, "map", name + " map", "missing: give the loss map (CSV file)"),
                           name + " map");
    const toml::node& quantity =
        r.required(entry, "quantity", name + " quantity", "missing: give one of Qs, Ms, Ps, Vi, QL");
    const std::string quantityText = r.string(quantity, name + " quantity");
    const auto q = quantityFromName(quantityText);
    if (!q) {
      r.fail(quantity, name + " quantity",
             "expected one of Qs, Ms, Ps, Vi, QL, found " + input::quote(quantityText));
    }
    planned.quantity = *q;
    const double factor =
        r.number(r.required(entry, "factor", name + " factor", "missing: give the output factor"),
                 name + " factor");
    planned.header = makeSetHeader(threeNumbers(r, entry, "powers", name), threeNumbers(r, entry, "norm", name),
                                   factor, context);
    const std::string setsName = name + " sets";
    const toml::node& setsNode =
        r.required(entry, "sets", setsName, "missing: list the table sets to fill, as [[0, 1], [2, 1]]");
    const toml::array* places = setsNode.as_array();
    if (places == nullptr || places->empty()) {
      r.fail(setsNode, setsName, "must list the table sets to fill, as [[0, 1], [2, 1]]");
    }
    for (const toml::node& place : *places) {
      const toml::array* jm = place.as_array();
      if (jm == nullptr || jm->size() != 2) {
        r.fail(place, setsName, "each entry is [table quadrant 0-3, mode 0-1]");
      }
      const int j = static_cast<int>(r.integer(*jm->get(0), setsName + " quadrant", 0, 3, true));
      const int m = static_cast<int>(r.integer(*jm->get(1), setsName + " mode", 0, 1, true));
      bool& slot = filled[j][m][static_cast<int>(*q)];
      if (slot) {
        r.fail(place, setsName,
               std::string(quantityName(*q)) + " of table set (" + std::to_string(j) + ", " +
                   std::to_string(m) + ") is filled twice");
      }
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
  result.unit = plan.unit;
  TableSource& table = result.source;
  table.width = plan.width;
  table.comment = {"Coefficient table of " + plan.unit + ", fitted to measured loss maps by `travon fit --plan " +
                       planFile.filename().string() + "`.",
                   "Layout: unit_model/coefficient_table.h. Fit residuals at the measured points, per set:"};
  const double inf = std::numeric_limits<double>::infinity();
  result.lowest = {inf, inf, inf};
  result.highest = {-inf, -inf, -inf};
  for (const PlanEntry& entry : plan.entries) {
    const LossMap map = readMapFile(planFile.parent_path() / entry.map);
    const MeasuredFit fitted = fitMeasuredSet(map, entry.quantity, entry.header);
    for (const Sample& s : samplesOf(map, entry.quantity)) {
      const double v[] = {std::fabs(s.point.bt_percent), std::fabs(s.point.n_rpm), std::fabs(s.point.dp_bar)};
      double* low[] = {&result.lowest.bt_percent, &result.lowest.n_rpm, &result.lowest.dp_bar};
      double* high[] = {&result.highest.bt_percent, &result.highest.n_rpm, &result.highest.dp_bar};
      for (int i = 0; i < 3; ++i) {
        *low[i] = std::fmin(*low[i], v[i]);
        *high[i] = std::fmax(*high[i], v[i]);
      }
    }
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
