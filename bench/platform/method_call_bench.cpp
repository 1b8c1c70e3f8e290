// One method call through a module's entry (left count below 0, method code in the flag), as the
// hosted block makes it at every solver step, and the same call through the hosted block.
// The counter allocs_per_call counts operator new calls per iteration; it must stay at 0.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "counting_new.h"
#include "probe_module.h"
#include "travon/entry.h"
#include "travon/hosted_block.h"
#include "travon/loader.h"
#include "travon/sfunction_abi.h"

namespace {

void reportAllocations(benchmark::State& state, long before) {
  state.counters["allocs_per_call"] =
      benchmark::Counter(static_cast<double>(travon::test_support::newCalls() - before) /
                         static_cast<double>(state.iterations()));
}

void BM_MethodCallThroughEntry(benchmark::State& state) {
  travon::setModulePath({TRAVON_PROBE_MODULE_DIR});
  travon::HostedBlock block("Probe", {{kProbeNormal}});
  block.start();
  const MexFunction entry = travon::loadModule("Probe").entry;
  mxArray* flag = mxCreateDoubleMatrix(1, 2, mxREAL);
  mxArray* none = mxCreateDoubleMatrix(0, 0, mxREAL);
  mxGetPr(flag)[0] = SFCN_OUTPUTS;
  const mxArray* prhs[4] = {none, none, none, flag};
  mxArray* plhs[2] = {nullptr, reinterpret_cast<mxArray*>(block.simstruct())};
  travon::callEntry(entry, -1, plhs, 4, prhs);  // warm-up: the registry reaches its size
  const long before = travon::test_support::newCalls();
  for (auto _ : state) {
    travon::callEntry(entry, -1, plhs, 4, prhs);
    benchmark::DoNotOptimize(block.output(0)[0]);
  }
  reportAllocations(state, before);
  mxDestroyArray(flag);
  mxDestroyArray(none);
}
BENCHMARK(BM_MethodCallThroughEntry);

void BM_HostedBlockOutputs(benchmark::State& state) {
  travon::setModulePath({TRAVON_PROBE_MODULE_DIR});
  travon::HostedBlock block("Probe", {{kProbeNormal}});
  block.start();
  block.outputs();
  const long before = travon::test_support::newCalls();
  for (auto _ : state) {
    block.outputs();
    benchmark::DoNotOptimize(block.output(0)[0]);
  }
  reportAllocations(state, before);
}
BENCHMARK(BM_HostedBlockOutputs);

}  // namespace

BENCHMARK_MAIN();
