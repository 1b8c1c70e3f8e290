// The loop of major steps (being built).
#include "travon/engine.h"

namespace travon::engine {

RunStats simulate(HostedBlock&, Environment&, Observer&, const SimulationSettings&) {
  throw SimulationError("the simulation engine is not built yet", RunStats{});
}

}  // namespace travon::engine
