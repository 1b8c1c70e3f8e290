// Metrics of a case over the window at the end of its run.
#include "travon/sweep_metrics.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace travon::studies {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

std::size_t columnIndex(const std::vector<scenario::Channel>& columns, const std::string& name) {
  for (std::size_t k = 0; k < columns.size(); ++k) {
    if (columns[k].name == name) return k;
  }
  std::string list;
  for (const auto& c : columns) list += (list.empty() ? "" : ", ") + c.name;
  throw std::invalid_argument("the results have no signal '" + name + "'; they hold: " + list);
}

// The rows of the window: from the first row at or after its start to the last row.
struct Window {
  std::size_t first = 0, end = 0;  // rows [first, end)
  double start = 0.0;              // s; before the first row when the window opens between rows
};

Window window(const std::vector<double>& time, double length) {
  Window w;
  w.end = time.size();
  if (time.empty()) return w;
  w.start = std::max(time.front(), time.back() - length);
  w.first = static_cast<std::size_t>(std::lower_bound(time.begin(), time.end(), w.start) -
                                     time.begin());
  return w;
}

// The integral of f(row value) over the window, by trapezoids, the part before the first row in
// the window taken from the value interpolated at the window's start.
template <class F>
double integral(const std::vector<double>& time, const std::vector<double>& v, const Window& w,
                F f) {
  double sum = 0.0;
  if (w.first > 0 && w.first < w.end && time[w.first] > w.start) {
    const std::size_t i = w.first;
    const double s = (w.start - time[i - 1]) / (time[i] - time[i - 1]);
    const double atStart = v[i - 1] + s * (v[i] - v[i - 1]);
    sum += 0.5 * (f(atStart) + f(v[i])) * (time[i] - w.start);
  }
  for (std::size_t i = w.first + 1; i < w.end; ++i) {
    sum += 0.5 * (f(v[i - 1]) + f(v[i])) * (time[i] - time[i - 1]);
  }
  return sum;
}

double mean(const std::vector<double>& time, const std::vector<double>& v, const Window& w) {
  if (w.first >= w.end) return nan;
  const double span = time[w.end - 1] - w.start;
  if (!(span > 0.0)) return v[w.end - 1];
  return integral(time, v, w, [](double x) { return x; }) / span;
}

double extreme(const std::vector<double>& v, const Window& w, bool largest) {
  if (w.first >= w.end) return nan;
  double e = v[w.first];
  for (std::size_t i = w.first; i < w.end; ++i) e = largest ? std::max(e, v[i]) : std::min(e, v[i]);
  return e;
}

double efficiency(const std::vector<double>& time, const std::vector<double>& pump,
                  const std::vector<double>& motor, const Window& w) {
  const auto positive = [](double x) { return std::max(x, 0.0); };
  const auto negative = [](double x) { return std::max(-x, 0.0); };
  const double in = integral(time, pump, w, positive) + integral(time, motor, w, negative);
  const double out = integral(time, motor, w, positive) + integral(time, pump, w, negative);
  return in > 0.0 ? out / in : nan;
}

}  // namespace

std::vector<scenario::Channel> metricColumns(const MetricSet& metrics,
                                             const std::vector<scenario::Channel>& signals) {
  std::vector<scenario::Channel> columns;
  const std::pair<const char*, const std::vector<std::string>*> kinds[] = {
      {"mean_", &metrics.mean}, {"max_", &metrics.max}, {"min_", &metrics.min}, {"final_", &metrics.final}};
  for (const auto& [prefix, names] : kinds) {
    for (const auto& name : *names) {
      columns.push_back({prefix + name, signals[columnIndex(signals, name)].unit});
    }
  }
  if (metrics.efficiency) columns.push_back({"efficiency", "-"});
  for (const auto& name : metrics.energy) {
    const scenario::EnergyTerm* term = scenario::findEnergyTerm(name);
    if (term == nullptr) throw std::invalid_argument("the loss account has no energy term '" + name + "'");
    columns.push_back({energyMetricPrefix + name, term->unit});
  }
  return columns;
}

std::vector<double> computeMetrics(const MetricSet& metrics,
                                   const std::vector<scenario::Channel>& columns,
                                   const std::vector<std::vector<double>>& values,
                                   const std::optional<scenario::LossBalance>& energyWindow) {
  const std::vector<double>& time = values.front();
  const Window w = window(time, metrics.window);
  std::vector<double> result;
  for (const auto& name : metrics.mean) result.push_back(mean(time, values[columnIndex(columns, name)], w));
  for (const auto& name : metrics.max) result.push_back(extreme(values[columnIndex(columns, name)], w, true));
  for (const auto& name : metrics.min) result.push_back(extreme(values[columnIndex(columns, name)], w, false));
  for (const auto& name : metrics.final) {
    const auto& v = values[columnIndex(columns, name)];
    result.push_back(v.empty() ? nan : v.back());
  }
  if (metrics.efficiency) {
    result.push_back(efficiency(time, values[columnIndex(columns, "pump_power")],
                                values[columnIndex(columns, "motor_power")], w));
  }
  for (const auto& name : metrics.energy) {
    const scenario::EnergyTerm* term = scenario::findEnergyTerm(name);
    result.push_back(term != nullptr && energyWindow ? term->value(*energyWindow) : nan);
  }
  return result;
}

}  // namespace travon::studies
