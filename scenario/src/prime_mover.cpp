// The engine on the pump shaft: its torque, its governor and its fuel.
#include "travon/prime_mover.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "travon/engine.h"
#include "travon/scenario_environment.h"
#include "travon/user_text.h"

namespace travon::scenario {
namespace {

constexpr double radPerSecondPerRpm = 2.0 * std::numbers::pi / 60.0;
constexpr double secondsPerHour = 3600.0;

// Where x lies among increasing points: the segment's first index and the share along it, held
// at the ends.
struct Place {
  std::size_t index;
  double share;
};
Place placeAmong(const std::vector<double>& points, double x) {
  if (points.size() < 2 || x <= points.front()) return {0, 0.0};
  if (x >= points.back()) return {points.size() - 2, 1.0};
  const auto upper = std::upper_bound(points.begin(), points.end(), x);
  const auto i = static_cast<std::size_t>(upper - points.begin()) - 1;
  return {i, (x - points[i]) / (points[i + 1] - points[i])};
}

// The speed error as a share of the rated speed.
double speedError(const PrimeMover& engine, double setSpeed, double speed) {
  return (setSpeed - speed) / engine.ratedSpeed;
}

}  // namespace

double FuelMap::operator()(double speed, double torque) const {
  const Place n = placeAmong(speeds, speed);
  const Place m = placeAmong(torques, torque);
  const auto at = [&](std::size_t i, std::size_t j) {
    return values[std::min(i, speeds.size() - 1)][std::min(j, torques.size() - 1)];
  };
  const double low = at(n.index, m.index) * (1.0 - m.share) + at(n.index, m.index + 1) * m.share;
  const double high =
      at(n.index + 1, m.index) * (1.0 - m.share) + at(n.index + 1, m.index + 1) * m.share;
  return low * (1.0 - n.share) + high * n.share;
}

double runningShare(const PrimeMover& engine, double speed) {
  const double half = 0.5 * engine.stallSpeed;
  return std::clamp((speed - half) / half, 0.0, 1.0);
}

double fuelShare(const PrimeMover& engine, double setSpeed, double speed, double integral) {
  if (engine.governor == Governor::Droop) {
    const double droopSpeed = engine.droop / 100.0 * engine.ratedSpeed;
    return std::clamp((setSpeed + droopSpeed - speed) / droopSpeed, 0.0, 1.0);
  }
  return std::clamp(engine.kp * speedError(engine, setSpeed, speed) + integral, 0.0, 1.0);
}

double governorIntegralRate(const PrimeMover& engine, double setSpeed, double speed,
                            double integral) {
  if (engine.governor == Governor::Droop) return 0.0;
  const double error = speedError(engine, setSpeed, speed);
  const double demand = engine.kp * error + integral;
  // Conditional integration: no wind-up while the fuel share is held at a limit.
  if ((demand >= 1.0 && error > 0.0) || (demand <= 0.0 && error < 0.0)) return 0.0;
  return engine.ki * error;
}

double engineTorque(const PrimeMover& engine, double w, double share) {
  const double n = w / radPerSecondPerRpm;
  const double drag = engine.dragTorque(n);
  return runningShare(engine, n) * share * (engine.torqueCurve(n) + drag) -
         drag * std::tanh(w / coulombSmoothingSpeed);
}

double fuelFlow(const PrimeMover& engine, double w, double torque) {
  if (!engine.fuelMap) return 0.0;
  const double power = std::max(torque * w, 0.0);  // W
  // g/kWh x kW / (s/h)
  return (*engine.fuelMap)(w / radPerSecondPerRpm, torque) * power * 1e-3 / secondsPerHour;
}

std::optional<std::string> EngineWatch::check(double t, double speed) {
  if (speed < engine_.stallSpeed && !stalled_) {
    stalled_ = true;
    const std::string text = "the engine stalled at t = " + input::numberText(t) + " s (" +
                             input::numberText(speed) + " rpm, below its stall speed of " +
                             input::numberText(engine_.stallSpeed) + " rpm)";
    if (!engine_.allowStall) {
      throw engine::SimulationError(
          text + "; set [engine] allow_stall = true to run on with the engine stopped", {});
    }
    return text;
  }
  if (speed > engine_.overspeed && !overspeed_) {
    overspeed_ = true;
    return "the engine overspeeds at t = " + input::numberText(t) + " s (" +
           input::numberText(speed) + " rpm, above its overspeed of " +
           input::numberText(engine_.overspeed) + " rpm)";
  }
  return std::nullopt;
}

}  // namespace travon::scenario
