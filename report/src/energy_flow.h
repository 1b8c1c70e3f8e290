// Where a transmission run's energy went, as a flow from the pump's shaft to the load: the bars of
// the overview's energy panel, from summary.json's energy account.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

class plstream;

namespace travon::report {

// One bar of the flow: a total (an engine, the pump's shaft, the motor's shaft, the load) standing on zero,
// or a branch (a loss, an energy stored) hanging from the energy that reaches it, its top at what
// flowed in and its bottom at what flows on (the other way round for energy given back).
struct FlowBar {
  std::string label;  // "relief A"
  std::string key;    // summary.json's energy key ("oil" for the three oil volumes together)
  double value;       // kJ
  double low, high;   // kJ: the bar's span
  bool total;
};

struct EnergyFlow {
  std::vector<FlowBar> bars;  // from the pump's shaft to the load
  double input;               // kJ
  double residual;            // kJ
  double efficiency;          // NaN when the account has none
};

// The flow of summary.json's `energy` (the object); none when it holds no loss account with
// energy put in.
std::optional<EnergyFlow> energyFlow(const nlohmann::json& energy);

// The flow's title: "Where the energy went: 692.1 kJ from the pump's drive" (or "from the
// engine").
std::string energyFlowTitle(const EnergyFlow& flow);

// The height of the overview's energy panel, pixels.
inline constexpr int energyFlowPanelHeight = 330;

// Draws the flow into the current viewport: the bars, their figures (kJ and % of the input)
// above them, their names below, and the residual and efficiency in a line under the names.
void drawEnergyFlow(plstream& pls, const EnergyFlow& flow, double textScale);

}  // namespace travon::report
