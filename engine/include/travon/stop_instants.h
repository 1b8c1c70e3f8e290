// The instants at which a run stops its integrator: the block's sample hits, the output instants
// and the stop time, instants within the time tolerance of each other one instant. The engine and
// a host of the block's steps outside it (an FMU for model exchange) take them from here, so that
// both stop at the same instants.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "travon/engine.h"

namespace travon::engine {

// Instants offset + k * period from an integer k, so that no error accumulates over a run.
struct Rate {
  double period;
  double offset;
  long k = 0;
  double next() const { return offset + static_cast<double>(k) * period; }
  // The first instant after t (not before the next one).
  double after(double t) const {
    if (next() > t) return next();
    long j = std::max(k, static_cast<long>(std::floor((t - offset) / period)));
    while (offset + static_cast<double>(j) * period <= t) ++j;
    return offset + static_cast<double>(j) * period;
  }
  void startAt(double t) {
    k = static_cast<long>(std::ceil((t - offset) / period));
    while (next() < t) ++k;
    while (offset + static_cast<double>(k - 1) * period >= t) --k;
  }
  // True when this rate's next instant lies at or before `last`, the latest instant merged into
  // the stop instant at hand (see Stop); moves on past `last` either way.
  bool hitBy(double last) {
    const bool hit = next() <= last;
    while (next() <= last) ++k;
    return hit;
  }
};

// A stop instant: the time the integrator must stop at, and the latest instant merged into it.
struct Stop {
  double time;
  double last;
};

// The first stop instant after t of a run over `span` seconds (eventTolerance) that ends at
// `stopTime`, with the block's `rates` and its output instants (`output`, none when null): a
// discrete hit, an output instant or the stop time. Instants within the time tolerance of the
// earliest of them are one instant, whatever kind they are (k x interval and j x period lie a few
// units of the last place apart where they are meant to meet: 3 x 0.1 is 0.30000000000000004,
// 150 x 0.002 is 0.3), so that no step is a few units of the last place long. Its time is the
// stop time when that is among them, else the earliest discrete hit among them, else the output
// instant: the major steps of a run do not depend on its output interval where the output
// instants meet the hits.
inline Stop nextStop(const std::vector<Rate>& rates, const Rate* output, double stopTime, double span,
                     double t) {
  double hit = std::numeric_limits<double>::infinity();
  for (const Rate& r : rates) hit = std::min(hit, r.after(t));
  const double out = output != nullptr ? output->after(t) : std::numeric_limits<double>::infinity();
  const double first = std::min({stopTime, hit, out});
  const double last = first + eventTolerance(first, span);
  if (stopTime <= last) return {stopTime, last};
  return {hit <= last ? hit : out, last};
}

}  // namespace travon::engine
