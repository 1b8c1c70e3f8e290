// The calls the engine makes at every solver step allocate nothing: no operator new, no host memory.
// A binary of its own, because it replaces the global operator new to count calls.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "counting_new.h"
#include "probe_module.h"
#include "travon/entry.h"
#include "travon/hosted_block.h"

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
  const long before = test_support::newCalls();
  const std::size_t live = liveAllocationCount();
  for (int i = 0; i < 100; ++i) step();
  EXPECT_EQ(test_support::newCalls(), before);
  EXPECT_EQ(liveAllocationCount(), live);
}

}  // namespace
}  // namespace travon
