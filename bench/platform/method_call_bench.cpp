// One method call through a module's entry (left count below 0, method code in the flag), as the
// hosted block makes it at every solver step, and the same call through the hosted block.
// The counter allocs_per_call counts operator new calls per iteration; it must stay at 0.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "probe_module.h"
#include "travon/entry.h"
#include "travon/hosted_block.h"
#include "travon/loader.h"
#include "travon/sfunction_abi.h"

namespace {

std::atomic<long> newCalls{0};

}  // namespace

// Every form of the global allocation functions, so that none pairs with another allocator.
void* operator new(std::size_t size) {
  newCalls.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  newCalls.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

void reportAllocations(benchmark::State& state, long before) {
  state.counters["allocs_per_call"] = benchmark::Counter(
      static_cast<double>(newCalls.load() - before) / static_cast<double>(state.iterations()));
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
  const long before = newCalls.load();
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
  const long before = newCalls.load();
  for (auto _ : state) {
    block.outputs();
    benchmark::DoNotOptimize(block.output(0)[0]);
  }
  reportAllocations(state, before);
}
BENCHMARK(BM_HostedBlockOutputs);

}  // namespace

BENCHMARK_MAIN();
