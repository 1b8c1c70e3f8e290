// The engine's own cost per major step: one simulated second of small test blocks whose methods
// cost next to nothing, so what is measured is the loop, the integrator and the event location.
//   EngSampled: a 2 ms discrete rate (a reset at every hit), held and continuous ports.
//   EngLimit:   a limited integrator with three located events in 3 s.
#include <benchmark/benchmark.h>

#include "travon/engine.h"

namespace {

using travon::HostedBlock;
using travon::engine::Method;

class Ramp : public travon::engine::Environment {
 public:
  void input(int, double t, const double*, double* u) const override {
    u[0] = t < 2.0 ? 1.0 : -2.0;
  }
};

class Discard : public travon::engine::Observer {
 public:
  void sample(double, HostedBlock&, const double*) override {}
};

void runBlock(benchmark::State& state, const char* module,
              const std::vector<std::vector<double>>& parameters, double stop) {
  const auto method = static_cast<Method>(state.range(0));
  travon::engine::RunStats stats;
  for (auto _ : state) {
    HostedBlock block(module, parameters);
    Ramp ramp;
    Discard discard;
    travon::engine::SimulationSettings s;
    s.stopTime = stop;
    s.solver.method = method;
    stats = travon::engine::simulate(block, ramp, discard, s);
  }
  state.SetLabel(std::string(travon::engine::methodName(method)));
  state.counters["steps"] = static_cast<double>(stats.steps);
  state.counters["rhs_evals"] = static_cast<double>(stats.rhsEvals);
  state.counters["steps_per_s"] = benchmark::Counter(static_cast<double>(stats.steps) *
                                                         static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
}

void sampledSecond(benchmark::State& state) { runBlock(state, "EngSampled", {{0.002}, {0.0}}, 1.0); }
void limitedIntegrator(benchmark::State& state) { runBlock(state, "EngLimit", {}, 3.0); }

BENCHMARK(sampledSecond)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);
BENCHMARK(limitedIntegrator)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
