// The calls the engine makes at every solver step allocate nothing: no operator new, no host memory.
// A binary of its own, because it replaces the global operator new to count calls.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "probe_module.h"
#include "travon/entry.h"
#include "travon/hosted_block.h"

namespace {
long newCalls = 0;
}  // namespace

// Every form of the global allocation functions, so that none pairs with another allocator.
void* operator new(std::size_t size) {
  ++newCalls;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  ++newCalls;
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace travon {
namespace {

TEST(HotPath, StepCallsAllocateNothing) {
  HostedBlock block("Probe", {{kProbeNormal}});
  block.start();
  block.initializeConditions();
  const std::vector<bool> hits = {true, true, false};
  auto step = [&] {
    block.setTime(0.01);
    block.setMajorStep(true);
    block.setHits(hits);
    block.outputs(0);
    block.update(0);
    block.setMajorStep(false);
    block.derivatives();
    block.zeroCrossings();
    block.takeSolverResetRequest();
  };
  step();  // warm-up: the scope registry reaches its working size
  const long before = newCalls;
  const std::size_t live = liveAllocationCount();
  for (int i = 0; i < 100; ++i) step();
  EXPECT_EQ(newCalls, before);
  EXPECT_EQ(liveAllocationCount(), live);
}

}  // namespace
}  // namespace travon
