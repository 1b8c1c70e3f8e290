// What a case reports: means, extremes and final values of result signals over the last seconds
// of its run, and the energy-based overall efficiency of the transmission over that window.
#pragma once

#include <optional>
#include <vector>

#include "travon/loss_account.h"

#include "travon/scenario.h"
#include "travon/sweep_plan.h"

namespace travon::studies {

// The metric columns of sweep.csv in order: mean_<signal>, max_<signal>, min_<signal>,
// final_<signal> (each list in plan order, with the signal's unit), then efficiency [-], then
// energy_<term> (the loss account's term, kJ; energy_efficiency [-]).
inline constexpr const char* energyMetricPrefix = "energy_";
std::vector<scenario::Channel> metricColumns(const MetricSet& metrics,
                                             const std::vector<scenario::Channel>& signals);

// The metrics of one run from its columns (values[column][row], time first). The window is the
// last `metrics.window` seconds before the last row, or the whole run when that is shorter; means
// are time averages (trapezoidal), the extremes are taken over the rows in the window. The
// efficiency is the energy leaving the drive over the energy entering it within the window:
// (motor power where positive + pump power where negative) over (pump power where positive +
// motor power where negative), integrated in time; so motor over pump energy while driving and
// pump over motor energy while braking. NaN where it is undefined (no rows, no energy in). The
// energy terms are those of `energyWindow`, the run's loss account over the same window
// (RunOptions::energyWindow); NaN without one.
std::vector<double> computeMetrics(const MetricSet& metrics,
                                   const std::vector<scenario::Channel>& columns,
                                   const std::vector<std::vector<double>>& values,
                                   const std::optional<scenario::LossBalance>& energyWindow = std::nullopt);

}  // namespace travon::studies
