// What a drive cycle cost and how well it was followed: the energy account of a vehicle run and
// the speed tracking of a controlled run, gathered from the result rows.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "travon/scenario.h"

namespace travon::scenario {

// Energies of the whole run, kJ. Over a cycle
//   pumpShaft = wheels + hydrostaticLoss + axleLoss   (by definition of the two losses) and
//   wheels = kineticChange + potentialChange + rolling + air + resistance + brake   (the
//   vehicle's equation of motion; brake 0 without one).
struct EnergyAccount {
  double pumpShaft = 0.0;        // taken from the pump's drive
  double motorShaft = 0.0;       // given by the motor to its shaft
  double wheels = 0.0;           // put on the road by the wheels
  double rolling = 0.0;          // lost to rolling resistance
  double air = 0.0;              // lost to air drag
  double resistance = 0.0;       // work against the resistance beyond the road's
  std::optional<double> brake;   // taken by the brake, present when the vehicle has one
  double kineticChange = 0.0;    // of the vehicle with its rotating parts
  double potentialChange = 0.0;  // of height gained
  double hydrostaticLoss = 0.0;  // pumpShaft - motorShaft
  double axleLoss = 0.0;         // motorShaft - wheels
  // Wheel energy over pump energy while driving (wheel power > 0); NaN if the run never drove.
  double cycleEfficiency = 0.0;
};

// Speed error (target - actual) over the output instants, in the target's unit.
struct Tracking {
  std::string unit;
  double rmsError = 0.0;
  double maxError = 0.0;  // largest magnitude
  // With a pressure cut-off: how long it held the command, s (over the output instants).
  std::optional<double> cutoffTime;
  // With an engine-load limit: how long it held the command, s.
  std::optional<double> antiStallTime;
};

// The engine on the pump shaft over a run. Its work goes to the pump shaft and its inertia:
// energy = pump shaft energy + kineticChange.
struct EngineReport {
  double energy = 0.0;         // kJ of work at its shaft (less while motored)
  double kineticChange = 0.0;  // kJ, of its inertia
  std::optional<double> fuel;  // g, with a fuel map
  double minSpeed = 0.0, maxSpeed = 0.0;  // rpm over the output instants
};

// Fed every result row of a run; knows its columns by name.
class DriveCycleAccount {
 public:
  explicit DriveCycleAccount(const std::vector<Channel>& columns);
  void add(const std::vector<double>& row);

  // Present for a vehicle run with at least one row.
  std::optional<EnergyAccount> energy() const;
  // Present for a controlled run with at least one row.
  std::optional<Tracking> tracking() const;
  // Present for a run with an engine and at least one row.
  std::optional<EngineReport> engine() const;

 private:
  int column(const std::string& name) const;

  std::vector<Channel> columns_;
  std::vector<double> first_, last_;
  int target_ = -1, actual_ = -1, cutoff_ = -1, antiStall_ = -1, engine_ = -1, pumpSpeed_ = -1;
  double cutoffTime_ = 0.0, antiStallTime_ = 0.0;
  double minSpeed_ = 0.0, maxSpeed_ = 0.0;
  long rows_ = 0;
  double sumSquaredError_ = 0.0, maxError_ = 0.0;
};

}  // namespace travon::scenario
