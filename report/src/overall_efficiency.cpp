// Overall efficiency from the shaft powers.
#include "overall_efficiency.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace travon::report {

namespace {

// Turns pump and motor power into a per-row efficiency. The peak pass runs once, up front; the
// returned function keeps just the two column indexes and the threshold, so it judges each row
// alone.
constexpr double efficiencyPowerShare = 0.05;

// Infinite values are skipped, as one would lift the threshold beyond every row; a column without
// finite values gives 0.
double peakMagnitude(ResultsTable& table, int column) {
  double peak = 0;
  std::vector<double> row;
  table.rewind();
  while (table.nextRow(row))
    if (std::isfinite(row[static_cast<std::size_t>(column)]))
      peak = std::max(peak, std::fabs(row[static_cast<std::size_t>(column)]));
  table.rewind();
  return peak;
}

}  // namespace

RowValue overallEfficiency(ResultsTable& table) {
  const int pump = table.find("pump_power"), motor = table.find("motor_power");
  const double threshold = efficiencyPowerShare * peakMagnitude(table, pump);
  return [pump, motor, threshold](const std::vector<double>& row) {
    const double pumpPower = row[static_cast<std::size_t>(pump)];
    const double motorPower = row[static_cast<std::size_t>(motor)];
    const double undefined = std::numeric_limits<double>::quiet_NaN();
    if (!(threshold > 0)) return undefined;
    if (pumpPower > threshold && motorPower >= 0) return motorPower / pumpPower;
    // Requiring the motor's power to be the more negative keeps the ratio below 1: pump -40 and
    // motor -50 give 0.8, while motor -30 gives NaN.
    if (pumpPower < -threshold && motorPower < pumpPower) return pumpPower / motorPower;
    return undefined;
  };
}

}  // namespace travon::report
