// The energy account and the speed tracking of a drive cycle.
#include "travon/drive_cycle.h"

#include <cmath>
#include <limits>

namespace travon::scenario {

DriveCycleAccount::DriveCycleAccount(const std::vector<Channel>& columns) : columns_(columns) {
  target_ = column("target_speed");
  actual_ = column(column("vehicle_speed") >= 0 ? "vehicle_speed" : "motor_speed");
  cutoff_ = column("pressure_cutoff");
  antiStall_ = column("anti_stall");
  engine_ = column("engine_energy");
  pumpSpeed_ = column("pump_speed");
}

int DriveCycleAccount::column(const std::string& name) const {
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    if (columns_[i].name == name) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

void DriveCycleAccount::add(const std::vector<double>& row) {
  if (rows_++ == 0) {
    first_ = row;
  }
  // The share of the interval since the last row a limit acted, by the trapezoidal rule.
  const auto actedOver = [&](int flag) {
    const auto c = static_cast<std::size_t>(flag);
    return 0.5 * (row[c] + last_[c]) * (row[0] - last_[0]);
  };
  if (cutoff_ >= 0 && rows_ > 1) cutoffTime_ += actedOver(cutoff_);
  if (antiStall_ >= 0 && rows_ > 1) antiStallTime_ += actedOver(antiStall_);
  if (engine_ >= 0) {
    const double n = row[static_cast<std::size_t>(pumpSpeed_)];
    minSpeed_ = rows_ == 1 ? n : std::fmin(minSpeed_, n);
    maxSpeed_ = rows_ == 1 ? n : std::fmax(maxSpeed_, n);
  }
  last_ = row;
  if (target_ >= 0 && actual_ >= 0) {
    const double error = row[static_cast<std::size_t>(target_)] - row[static_cast<std::size_t>(actual_)];
    sumSquaredError_ += error * error;
    maxError_ = std::fmax(maxError_, std::fabs(error));
  }
}

std::optional<EnergyAccount> DriveCycleAccount::energy() const {
  if (rows_ == 0 || column("wheel_energy") < 0) {
    return std::nullopt;
  }
  // Change over the run of a column, kJ.
  const auto change = [&](const char* name) {
    const auto i = static_cast<std::size_t>(column(name));
    return last_[i] - first_[i];
  };
  EnergyAccount e;
  e.pumpShaft = change("pump_energy");
  e.motorShaft = change("motor_energy");
  e.wheels = change("wheel_energy");
  e.rolling = change("rolling_energy");
  e.air = change("air_energy");
  e.resistance = change("resistance_energy");
  if (column("brake_energy") >= 0) {
    e.brake = change("brake_energy");
  }
  e.kineticChange = change("kinetic_energy");
  e.potentialChange = change("potential_energy");
  e.hydrostaticLoss = e.pumpShaft - e.motorShaft;
  e.axleLoss = e.motorShaft - e.wheels;
  const double drivingPump = change("driving_pump_energy");
  e.cycleEfficiency = drivingPump > 0.0 ? change("driving_wheel_energy") / drivingPump
                                        : std::numeric_limits<double>::quiet_NaN();
  return e;
}

std::optional<Tracking> DriveCycleAccount::tracking() const {
  if (rows_ == 0 || target_ < 0 || actual_ < 0) {
    return std::nullopt;
  }
  Tracking tracking{columns_[static_cast<std::size_t>(target_)].unit,
                    std::sqrt(sumSquaredError_ / static_cast<double>(rows_)), maxError_, std::nullopt, std::nullopt};
  if (cutoff_ >= 0) tracking.cutoffTime = cutoffTime_;
  if (antiStall_ >= 0) tracking.antiStallTime = antiStallTime_;
  return tracking;
}

std::optional<EngineReport> DriveCycleAccount::engine() const {
  if (rows_ == 0 || engine_ < 0) {
    return std::nullopt;
  }
  const auto change = [&](const char* name) {
    const auto i = static_cast<std::size_t>(column(name));
    return last_[i] - first_[i];
  };
  EngineReport e;
  e.energy = change("engine_energy");
  e.kineticChange = change("engine_kinetic_energy");
  if (column("fuel") >= 0) e.fuel = change("fuel");
  e.minSpeed = minSpeed_;
  e.maxSpeed = maxSpeed_;
  return e;
}

}  // namespace travon::scenario
