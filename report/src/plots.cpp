// Time plots of a results table: the overview page of a transmission run and plots of chosen
// signals.
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "energy_flow.h"
#include "overall_efficiency.h"
#include "page.h"
#include "results_table.h"
#include "series.h"
#include "travon/report.h"

namespace travon::report {

namespace {

struct OverviewCurve {
  const char* signal;
  const char* label;
};

struct OverviewPanel {
  const char* title;
  const char* quantity;  // axis label before the unit
  std::vector<OverviewCurve> curves;
  const char* required = nullptr;  // a signal without which the panel is left out
};

const std::vector<OverviewPanel> overviewPanels = {
    // A vehicle run's target speed and speed (km/h); a controlled inertia's target is in rpm and
    // does not belong here.
    {"Vehicle speed", "speed", {{"target_speed", "target"}, {"vehicle_speed", "vehicle"}},
     "vehicle_speed"},
    {"Pressures", "pressure",
     {{"line_a_pressure", "line A"}, {"line_b_pressure", "line B"}, {"charge_pressure", "charge"}}},
    {"Shaft speeds", "speed", {{"pump_speed", "pump"}, {"motor_speed", "motor"}}},
    {"Shaft torques", "torque", {{"pump_torque", "pump"}, {"motor_torque", "motor"}}},
    {"Displacement settings", "setting",
     {{"pump_displacement", "pump"}, {"motor_displacement", "motor"}}},
    {"Shaft powers", "power", {{"pump_power", "pump, from drive"}, {"motor_power", "motor, to load"}}},
};

// What a value in `unit` measures, to label an axis shared by several signals.
std::string quantityOf(const std::string& unit) {
  struct UnitQuantity {
    const char* unit;
    const char* quantity;
  };
  static const UnitQuantity quantities[] = {
      {"bar", "pressure"}, {"Pa", "pressure"},   {"rpm", "speed"},  {"N·m", "torque"},
      {"%", "setting"},    {"kW", "power"},      {"l/min", "flow"}, {"m³/s", "flow"},
      {"cm³", "displacement"}};
  for (const auto& q : quantities)
    if (unit == q.unit) return q.quantity;
  return "value";
}

std::string axisLabel(const std::string& quantity, const std::string& unit) {
  return unit.empty() ? quantity : quantity + " [" + unit + "]";
}

}  // namespace

namespace {

// The summary.json beside a results table; a discarded value when there is none or it is not
// JSON.
nlohmann::json runSummary(const std::string& csvPath) {
  std::ifstream in(std::filesystem::absolute(csvPath).parent_path() / "summary.json", std::ios::binary);
  if (!in) return nlohmann::json(nlohmann::json::value_t::discarded);
  return nlohmann::json::parse(in, nullptr, false);
}

}  // namespace

std::string runPageTitle(const std::string& csvPath) {
  std::string name = std::filesystem::absolute(csvPath).parent_path().filename().string();
  const auto summary = runSummary(csvPath);
  if (summary.is_object() && summary.contains("scenario") && summary["scenario"].is_string()) {
    name = summary["scenario"].get<std::string>();
  }
  return name.empty() ? "Travon run" : "Travon run: " + name;
}

namespace {

// One panel per unit, in the order the units first appear among `names`.
std::vector<TimePanel> panelsByUnit(ResultsTable& table, const std::vector<std::string>& names) {
  std::vector<std::string> units;
  std::vector<std::vector<std::string>> groups;
  for (const auto& name : names) {
    const std::string& unit = table.signals()[static_cast<std::size_t>(table.find(name))].unit;
    std::size_t g = 0;
    while (g < units.size() && units[g] != unit) ++g;
    if (g == units.size()) units.push_back(unit), groups.emplace_back();
    groups[g].push_back(name);
  }
  std::vector<RowValue> values;
  for (const auto& name : names) values.push_back(columnValue(table, name));
  std::vector<Series> series = readSeries(table, values);

  std::vector<TimePanel> panels;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    TimePanel panel;
    for (const auto& name : groups[g]) {
      panel.title += (panel.title.empty() ? "" : ", ") + name;
      std::size_t k = 0;
      while (names[k] != name) ++k;
      panel.curves.push_back({name, series[k]});
    }
    panel.axisLabel = groups[g].size() == 1 ? axisLabel(groups[g][0], units[g])
                                            : axisLabel(quantityOf(units[g]), units[g]);
    panels.push_back(std::move(panel));
  }
  return panels;
}

}  // namespace

void plotOverview(const ResultsSource& source, const std::string& outPath, PlotFormat format) {
  ResultsTable table(source);
  const std::string& csvPath = source.csvPath;
  std::vector<TimePanel> panels;
  std::vector<RowValue> values;
  for (const auto& layout : overviewPanels) {
    if (layout.required != nullptr && table.find(layout.required) < 0) continue;
    TimePanel panel{layout.title, "", {}, "", 0, 1};
    for (const auto& curve : layout.curves) {
      const int column = table.find(curve.signal);
      if (column < 0) continue;
      if (panel.axisLabel.empty())
        panel.axisLabel =
            axisLabel(layout.quantity, table.signals()[static_cast<std::size_t>(column)].unit);
      panel.curves.push_back({curve.label, {}});
      values.push_back(columnValue(table, curve.signal));
    }
    if (panel.curves.empty()) continue;
    panels.push_back(std::move(panel));
  }
  const bool efficiency = table.find("pump_power") >= 0 && table.find("motor_power") >= 0;
  if (efficiency) {
    values.push_back(overallEfficiency(table));
    panels.back().curves.push_back({"overall efficiency", {}, true});
    panels.back().rightAxisLabel = "overall efficiency [-]";
    panels.back().rightMin = 0.0;
    panels.back().rightMax = 1.05;
  }
  if (panels.empty()) {
    // Not a transmission run (a unit module's, say): show every signal, grouped by unit.
    std::vector<std::string> names;
    for (const auto& s : table.signals())
      if (s.name != "time") names.push_back(s.name);
    if (names.empty()) throw ReportError("results table '" + csvPath + "' has no signals to plot");
    drawTimePanels(runPageTitle(csvPath), panelsByUnit(table, names), outPath, format);
    return;
  }

  std::vector<Series> series = readSeries(table, values);
  std::size_t next = 0;
  for (auto& panel : panels)
    for (auto& curve : panel.curves) curve.series = std::move(series[next++]);
  // Below the time panels, where the energy went, from the loss account of the run's summary.
  const auto summary = runSummary(csvPath);
  const auto flow = summary.is_object() && summary.contains("energy")
                        ? energyFlow(summary["energy"])
                        : std::nullopt;
  if (!flow) {
    drawTimePanels(runPageTitle(csvPath), panels, outPath, format);
    return;
  }
  const ExtraPanel breakdown{energyFlowPanelHeight, energyFlowTitle(*flow),
                             [&](plstream& pls, double textScale) { drawEnergyFlow(pls, *flow, textScale); }};
  drawTimePanels(runPageTitle(csvPath), panels, outPath, format, &breakdown);
}

void plotSignals(const ResultsSource& source, const std::vector<std::string>& signals,
                 const std::string& outPath, PlotFormat format) {
  ResultsTable table(source);
  const std::string& csvPath = source.csvPath;
  if (signals.empty()) throw ReportError("no signals chosen to plot");
  for (const auto& name : signals)
    if (table.find(name) < 0)
      throw ReportError("unknown signal '" + name + "'; the results table '" + csvPath +
                        "' has: " + table.knownNames());
  drawTimePanels(runPageTitle(csvPath), panelsByUnit(table, signals), outPath, format);
}

}  // namespace travon::report
