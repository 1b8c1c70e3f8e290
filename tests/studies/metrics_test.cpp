// Metrics over the window at the end of a run, on small tables whose answers are known.
#include <gtest/gtest.h>

#include <cmath>

#include "travon/sweep_metrics.h"

namespace travon::studies {
namespace {

const std::vector<scenario::Channel> columns = {
    {"time", "s"}, {"speed", "rpm"}, {"pump_power", "kW"}, {"motor_power", "kW"}};

TEST(Metrics, TimeAverageOverAWindowThatOpensBetweenRows) {
  MetricSet metrics;
  metrics.window = 1.5;  // from t = 0.5: between the first two rows
  metrics.mean = {"speed"};
  metrics.max = {"speed"};
  metrics.min = {"speed"};
  metrics.final = {"speed"};
  // speed = 10 t on uneven rows: the time average over [0.5, 2] is 12.5; a plain average of
  // the rows in the window would give 15.
  const std::vector<std::vector<double>> values = {
      {0.0, 1.0, 2.0}, {0.0, 10.0, 20.0}, {0, 0, 0}, {0, 0, 0}};
  const auto m = computeMetrics(metrics, columns, values);
  ASSERT_EQ(m.size(), 4u);
  EXPECT_DOUBLE_EQ(m[0], 12.5);
  EXPECT_EQ(m[1], 20.0);
  EXPECT_EQ(m[2], 10.0);  // over the rows in the window
  EXPECT_EQ(m[3], 20.0);
  metrics.window = 10.0;  // longer than the run: the whole run
  EXPECT_DOUBLE_EQ(computeMetrics(metrics, columns, values)[0], 10.0);
  EXPECT_EQ(computeMetrics(metrics, columns, values)[2], 0.0);
  const auto names = metricColumns(metrics, columns);
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(names[0].name, "mean_speed");
  EXPECT_EQ(names[0].unit, "rpm");
  EXPECT_EQ(names[3].name, "final_speed");
}

struct EfficiencyCase {
  const char* what;
  std::vector<double> pump, motor;
  double expected;
};

TEST(Metrics, EfficiencyIsEnergyOutOverEnergyInWhileDrivingAndBraking) {
  const EfficiencyCase cases[] = {
      {"driving", {10, 10, 10}, {8, 8, 8}, 0.8},
      {"braking: the load drives the motor", {-6, -6, -6}, {-10, -10, -10}, 0.6},
      // 20 kW in for one second, 16 out; the energies, not the mean of the ratios
      {"driving, power changing", {0, 20, 20}, {0, 16, 16}, 0.8},
      {"no energy in", {0, 0, 0}, {0, 0, 0}, NAN},
  };
  MetricSet metrics;
  metrics.window = 2.0;
  metrics.efficiency = true;
  for (const auto& c : cases) {
    const std::vector<std::vector<double>> values = {{0, 1, 2}, {0, 0, 0}, c.pump, c.motor};
    const auto m = computeMetrics(metrics, columns, values);
    ASSERT_EQ(m.size(), 1u);
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(m[0])) << c.what;
    } else {
      EXPECT_NEAR(m[0], c.expected, 1e-12) << c.what;
    }
  }
}

}  // namespace
}  // namespace travon::studies
