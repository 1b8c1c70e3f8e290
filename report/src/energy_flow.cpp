// The energy flow of a transmission run, drawn as a waterfall of bars with PLplot.
#include "energy_flow.h"

#include <plplot/plstream.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "page.h"

namespace travon::report {
namespace {

// The branches along the flow, in the order the energy meets them: the charge circuit and the
// pump, the lines and their valves, the oil, the motor.
struct Branch {
  const char* label;
  const char* key;
};
constexpr Branch pumpSide[] = {
    {"charge pump", "charge_pump"},   {"charge relief", "charge_relief"},
    {"check valves", "check_valves"}, {"pump unit", "pump_unit"},
    {"relief A", "main_relief_a"},    {"relief B", "main_relief_b"},
    {"line A friction", "line_friction_a"}, {"line B friction", "line_friction_b"}};
constexpr const char* oilKeys[] = {"oil_line_a_change", "oil_line_b_change", "oil_charge_change"};

std::optional<double> numberAt(const nlohmann::json& j, const char* key) {
  const auto it = j.find(key);
  if (it == j.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

// A figure as %g writes it to `digits` digits, and its unit.
std::string figure(double v, int digits, const std::string& unit = "") {
  char text[32];
  std::snprintf(text, sizeof text, "%.*g", digits, v);
  return unit.empty() ? std::string(text) : text + (" " + unit);
}

}  // namespace

std::optional<EnergyFlow> energyFlow(const nlohmann::json& energy) {
  if (!energy.is_object()) return std::nullopt;
  const auto input = numberAt(energy, "input");
  const auto output = numberAt(energy, "output");
  if (!input || !(*input > 0.0) || !output) return std::nullopt;
  EnergyFlow flow;
  flow.input = *input;
  flow.residual = numberAt(energy, "residual").value_or(std::numeric_limits<double>::quiet_NaN());
  flow.efficiency = numberAt(energy, "efficiency").value_or(std::numeric_limits<double>::quiet_NaN());
  double level = *input;
  const auto total = [&](const char* label, const char* key, double value) {
    flow.bars.push_back({label, key, value, std::min(0.0, value), std::max(0.0, value), true});
    level = value;
  };
  const auto branch = [&](const char* label, const char* key, double value) {
    flow.bars.push_back({label, key, value, std::min(level, level - value),
                         std::max(level, level - value), false});
    level -= value;
  };
  // An engine on the pump shaft puts the input in; its inertia keeps some of it before the pump.
  const auto engineInertia = numberAt(energy, "engine_inertia_change");
  const auto pumpShaft = numberAt(energy, "pump_shaft");
  if (engineInertia && pumpShaft) {
    total("engine", "input", *input);
    branch("engine (stored)", "engine_inertia_change", *engineInertia);
    total("pump shaft", "pump_shaft", *pumpShaft);
  } else {
    total("pump shaft", "input", *input);
  }
  for (const Branch& b : pumpSide) {
    const auto v = numberAt(energy, b.key);
    if (!v) return std::nullopt;
    branch(b.label, b.key, *v);
  }
  double oil = 0.0;
  for (const char* key : oilKeys) oil += numberAt(energy, key).value_or(0.0);
  branch("oil (stored)", "oil", oil);
  const auto motorUnit = numberAt(energy, "motor_unit");
  if (!motorUnit) return std::nullopt;
  branch("motor unit", "motor_unit", *motorUnit);
  // An inertia load keeps what it gains between the motor's shaft and the load's torque; without
  // one (a vehicle's account ends at the motor's shaft) the output is the motor shaft's energy.
  const double inertia = numberAt(energy, "inertia_change").value_or(0.0);
  const auto motorShaft = numberAt(energy, "motor_shaft");
  if (inertia != 0.0 && motorShaft) {
    total("motor shaft", "motor_shaft", *motorShaft);
    branch("inertia (stored)", "inertia_change", inertia);
    total("load", "output", *output);
  } else {
    total("motor shaft", "output", *output);
  }
  return flow;
}

std::string energyFlowTitle(const EnergyFlow& flow) {
  const bool engine = !flow.bars.empty() && flow.bars.front().label == "engine";
  return "Where the energy went: " + figure(flow.input, 4, "kJ") +
         (engine ? " from the engine" : " from the pump's drive");
}

void drawEnergyFlow(plstream& pls, const EnergyFlow& flow, double textScale) {
  const auto n = static_cast<double>(flow.bars.size());
  double low = 0.0, high = flow.input;
  for (const FlowBar& b : flow.bars) low = std::min(low, b.low), high = std::max(high, b.high);
  // Room above the highest bar for its two lines of figures.
  const double span = high - low;
  pls.wind(0.0, n, low - 0.02 * span, high + 0.22 * span);
  pls.col0(pageGridColour);
  pls.box("", 0, 0, "g", 0, 0);
  pls.col0(pageAxisColour);
  pls.box("bc", 0, 0, "bcnstv", 0, 0);
  pls.mtex("l", 5.0, 0.5, 0.5, "energy [kJ]");
  const double figureScale = 0.75 * textScale;
  std::size_t branch = 0;
  for (std::size_t i = 0; i < flow.bars.size(); ++i) {
    const FlowBar& b = flow.bars[i];
    const double x0 = static_cast<double>(i) + 0.1, x1 = static_cast<double>(i) + 0.9;
    PLFLT xs[] = {x0, x1, x1, x0};
    PLFLT ys[] = {b.low, b.low, b.high, b.high};
    pls.col0(b.total ? pageAxisColour : curveColour(branch++));
    pls.fill(4, xs, ys);
    // The flow on to the next bar, at the level it leaves this one.
    if (i + 1 < flow.bars.size()) {
      const double level = b.total ? b.value : b.value >= 0.0 ? b.low : b.high;
      PLFLT lx[] = {x1, static_cast<double>(i + 1) + 0.1};
      PLFLT ly[] = {level, level};
      pls.col0(pageGridColour);
      pls.line(2, lx, ly);
    }
    pls.col0(pageAxisColour);
    pls.schr(0, figureScale);
    const double centre = static_cast<double>(i) + 0.5;
    // kJ (the axis's unit) and % of the input; what rounding leaves of nothing (a closed valve's
    // last few joules of 1e-18) reads as 0.
    const double value = std::fabs(b.value) < 1e-9 * flow.input ? 0.0 : b.value;
    const double share = 100.0 * value / flow.input;
    pls.ptex(centre, b.high + 0.13 * span, 1.0, 0.0, 0.5, plText(figure(value, 3)).c_str());
    pls.ptex(centre, b.high + 0.04 * span, 1.0, 0.0, 0.5,
             plText(figure(share, std::fabs(share) >= 10.0 ? 3 : 2, "%")).c_str());
    // The name below the axis, in two lines where it has two words or more.
    const double at = (static_cast<double>(i) + 0.5) / n;
    const auto space = b.label.rfind(' ');
    if (space == std::string::npos) {
      pls.mtex("b", 1.6, at, 0.5, plText(b.label).c_str());
    } else {
      pls.mtex("b", 1.6, at, 0.5, plText(b.label.substr(0, space)).c_str());
      pls.mtex("b", 2.8, at, 0.5, plText(b.label.substr(space + 1)).c_str());
    }
    pls.schr(0, textScale);
  }
  std::string line = "figures in kJ and % of the input; residual " + figure(flow.residual, 3, "kJ");
  if (std::isfinite(flow.efficiency)) line += ", efficiency " + figure(flow.efficiency, 3);
  pls.schr(0, figureScale);
  pls.mtex("t", -1.5, 0.99, 1.0, plText(line).c_str());
  pls.schr(0, textScale);
}

}  // namespace travon::report
