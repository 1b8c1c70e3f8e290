// Cost of the transmission block's hot methods, hosted as a top block with the unit modules as
// its children: a minor step (outputs and derivatives, the solver's right-hand side) and a major
// step on a 0.002 s hit (outputs with the three unit calls, update, zero crossings). The pressure
// states alternate between two values from call to call, as the stages of a step do, so that no
// call repeats the pressures of the call before. Then the outputs of each unit module alone.
#include <benchmark/benchmark.h>

#include <vector>

#include "travon/hosted_block.h"

namespace {

struct Run {
  Run() : block("Travon_sf", {}) {
    block.start();
    block.initializeConditions();
    block.input(0)[0] = 60.0;    // % pump displacement
    block.input(1)[0] = 1500.0;  // rpm pump speed
    block.input(2)[0] = 1200.0;  // rpm motor speed
    block.input(3)[0] = 80.0;    // % motor displacement
    majorHits.assign(block.tasks().size(), true);    // every task hits: a 0.002 s instant
    minorHits.assign(block.tasks().size(), false);
    // settle into a running state
    for (int k = 0; k < 50; ++k) majorStep(0.002 * k);
  }

  // Lines A and B and the charge volume 1 Pa up on every other call.
  void alternatePressures() {
    double* x = block.contStates();
    const double step = raised ? -1.0 : 1.0;
    for (int state : {0, 1, 4}) x[state] += step;
    raised = !raised;
  }

  void majorStep(double t) {
    block.setTime(t);
    block.setMajorStep(true);
    block.setHits(majorHits);
    block.outputs();
    block.update();
    block.zeroCrossings();
  }

  travon::HostedBlock block;
  std::vector<bool> majorHits;
  std::vector<bool> minorHits;
  bool raised = false;
};

void minorStepOutputsAndDerivatives(benchmark::State& state) {
  Run run;
  run.block.setMajorStep(false);
  run.block.setHits(run.minorHits);
  double t = 0.1;
  for (auto _ : state) {
    run.block.setTime(t += 1e-6);
    run.alternatePressures();
    run.block.outputs();
    run.block.derivatives();
    benchmark::DoNotOptimize(run.block.stateDerivatives()[0]);
  }
}
BENCHMARK(minorStepOutputsAndDerivatives);

// The same right-hand side through the block's method table, without the host's entry call: the
// block's own share of the cost.
void minorStepMethodsOnly(benchmark::State& state) {
  Run run;
  run.block.setMajorStep(false);
  run.block.setHits(run.minorHits);
  SimStruct* S = run.block.simstruct();
  double t = 0.1;
  for (auto _ : state) {
    run.block.setTime(t += 1e-6);
    run.alternatePressures();
    S->methods.mdlOutputs(S, 0);
    S->methods.mdlDerivatives(S);
    benchmark::DoNotOptimize(run.block.stateDerivatives()[0]);
  }
}
BENCHMARK(minorStepMethodsOnly);

void majorStepOnAUnitHit(benchmark::State& state) {
  Run run;
  double t = 0.1;
  for (auto _ : state) {
    run.alternatePressures();
    run.majorStep(t += 0.002);
    benchmark::DoNotOptimize(run.block.output(0)[0]);
  }
}
BENCHMARK(majorStepOnAUnitHit);

// One unit module hosted as a block of its own, its outputs at one operating point (Bt %, n rpm,
// dp bar): outside the bands around the axes one coefficient set per quantity is evaluated, in the
// pressure band (|dp| < 20 bar) those of the two quadrants the value is blended from.
void unitOutputs(benchmark::State& state, const char* module, double configuration, double bt,
                 double n, double dp) {
  travon::HostedBlock unit(module, {{0.002}, {configuration}});
  unit.start();
  unit.initializeConditions();
  unit.setTime(0.0);
  unit.setMajorStep(true);
  unit.setHits(std::vector<bool>(unit.tasks().size(), true));
  double* in = unit.input(0);
  in[0] = bt;
  in[1] = n;
  in[2] = dp;
  in[3] = 1.0;     // mode sign
  in[4] = 1.5e9;   // Pa, bulk modulus
  SimStruct* S = unit.simstruct();
  for (auto _ : state) {
    S->methods.mdlOutputs(S, 0);
    benchmark::DoNotOptimize(unit.output(0)[0]);
  }
}
BENCHMARK_CAPTURE(unitOutputs, motorOutsideTheBands, "Kesmar", 1.0, 80.0, 1200.0, 150.0);
BENCHMARK_CAPTURE(unitOutputs, motorInThePressureBand, "Kesmar", 1.0, 80.0, 1200.0, 0.0);
BENCHMARK_CAPTURE(unitOutputs, pumpOutsideTheBands, "Lundor", 0.0, 60.0, 1500.0, 150.0);
BENCHMARK_CAPTURE(unitOutputs, pumpInThePressureBand, "Lundor", 0.0, 60.0, 1500.0, 0.0);
BENCHMARK_CAPTURE(unitOutputs, chargePumpOutsideTheBands, "Pirsel", 0.0, 100.0, 1500.0, 25.0);
BENCHMARK_CAPTURE(unitOutputs, chargePumpInThePressureBand, "Pirsel", 0.0, 100.0, 1500.0, 0.0);

}  // namespace

BENCHMARK_MAIN();
