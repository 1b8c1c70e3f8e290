// Input signals: constants and piecewise-linear curves held beyond their ends.
#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <utility>

#include "travon/scenario.h"

namespace travon::scenario {

Signal::Signal(double value) : times_{0.0}, values_{value} {}

Signal::Signal(std::vector<double> times, std::vector<double> values)
    : times_(std::move(times)), values_(std::move(values)) {
  if (times_.empty() || times_.size() != values_.size()) {
    throw std::invalid_argument("a signal needs as many values as times, at least one");
  }
  for (std::size_t i = 1; i < times_.size(); ++i) {
    if (!(times_[i] > times_[i - 1])) {
      throw std::invalid_argument("the times of a signal must increase");
    }
  }
}

double Signal::operator()(double t) const {
  if (t <= times_.front()) {
    return values_.front();
  }
  if (t >= times_.back()) {
    return values_.back();
  }
  // First point after t; t lies in [times_[i - 1], times_[i]).
  const auto i = static_cast<std::size_t>(
      std::upper_bound(times_.begin(), times_.end(), t) - times_.begin());
  const double t0 = times_[i - 1];
  const double t1 = times_[i];
  const double v0 = values_[i - 1];
  const double v1 = values_[i];
  return v0 + (v1 - v0) * ((t - t0) / (t1 - t0));
}

double Signal::slope(double t) const {
  if (t < times_.front() || t >= times_.back()) {
    return 0.0;
  }
  const auto i = static_cast<std::size_t>(
      std::upper_bound(times_.begin(), times_.end(), t) - times_.begin());
  return (values_[i] - values_[i - 1]) / (times_[i] - times_[i - 1]);
}

}  // namespace travon::scenario
