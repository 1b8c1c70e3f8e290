// The hosted top block: registration and its checks, the task table, host storage, method calls,
// errors, memory scoping across calls, and loading a module by name from within a module.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "probe_module.h"
#include "travon/entry.h"
#include "travon/hosted_block.h"
#include "travon/loader.h"

namespace travon {
namespace {

const double* callLog(HostedBlock& block) { return static_cast<const double*>(block.simstruct()->dwork[0].array); }

TEST(HostedBlock, RegistersAndAllocatesZeroedStorage) {
  HostedBlock block("Probe", {{kProbeNormal}});
  EXPECT_EQ(block.module(), "Probe");
  ASSERT_EQ(block.numInputPorts(), 1);
  ASSERT_EQ(block.numOutputPorts(), 2);
  EXPECT_EQ(block.inputWidth(0), 3);
  EXPECT_EQ(block.outputWidth(1), 2);
  ASSERT_EQ(block.numContStates(), 2);
  EXPECT_EQ(block.numZeroCrossings(), 1);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(block.contStates()[i], 0.0);
    EXPECT_EQ(block.stateDerivatives()[i], 0.0);
    EXPECT_EQ(block.contStateDisabled()[i], 0);
  }
  for (int i = 0; i < kLogLength; ++i) EXPECT_EQ(callLog(block)[i], 0.0);
  EXPECT_EQ(*static_cast<void**>(block.simstruct()->dwork[1].array), nullptr);
  EXPECT_TRUE(block.hasUpdate() && block.hasDerivatives() && block.hasZeroCrossings());
}

TEST(HostedBlock, TaskTableOrdersContinuousFixedInMinorStepThenDiscrete) {
  HostedBlock block("Probe", {{kProbeNormal}});
  // the probe's sample times: continuous, 0.01 s, fixed in minor steps
  const std::vector<ModelTask>& tasks = block.tasks();
  ASSERT_EQ(tasks.size(), 3u);
  EXPECT_EQ(tasks[0].period, 0.0);
  EXPECT_EQ(tasks[0].offset, 0.0);
  EXPECT_EQ(tasks[1].period, 0.0);
  EXPECT_EQ(tasks[1].offset, FIXED_IN_MINOR_STEP_OFFSET);
  EXPECT_EQ(tasks[2].period, 0.01);
  EXPECT_TRUE(tasks[2].discrete() && !tasks[1].discrete());
  const SimStruct* S = block.simstruct();
  EXPECT_EQ(std::vector<int>(S->sampleTimeTaskIDs, S->sampleTimeTaskIDs + 3), (std::vector<int>{0, 2, 1}));
  EXPECT_EQ(block.modelInfo().numSampleTimes, 3);
}

TEST(HostedBlock, StepConditionsReachTheBlock) {
  HostedBlock block("Probe", {{kProbeNormal}});
  block.start();
  block.initializeConditions();
  double* u = block.input(0);
  u[0] = 1.0;
  u[1] = 2.0;
  u[2] = 4.0;

  // a major step at t = 0.02 on a hit of the 0.01 s task (task 2)
  block.setTime(0.02);
  block.setMajorStep(true);
  block.setHits({true, true, true});
  block.outputs(0);
  EXPECT_EQ(block.output(0)[0], 7.0);
  EXPECT_EQ(block.output(0)[1], 0.5);
  EXPECT_EQ(block.output(1)[0], 1.0);   // sample time 1 hits
  EXPECT_EQ(block.output(1)[1], 0.02);  // its task time
  const SimStructModelInfo& info = block.modelInfo();
  EXPECT_EQ(info.perTaskSampleHits[2 + 0 * 3], 1);

  // a major step at 0.025 without that hit, then a minor step
  block.setTime(0.025);
  block.setHits({true, true, false});
  block.outputs(0);
  EXPECT_EQ(block.output(1)[0], 0.0);
  EXPECT_EQ(block.output(1)[1], 0.02);  // the task time stays at the latest hit
  EXPECT_EQ(info.taskTimes[0], 0.025);
  EXPECT_EQ(info.perTaskSampleHits[2 + 0 * 3], 0);
  EXPECT_EQ(info.perTaskSampleHits[1 + 0 * 3], 1);

  block.setMajorStep(false);
  block.setHits({false, false, true});
  block.outputs(0);
  EXPECT_EQ(block.output(1)[0], 0.0);  // never a hit in a minor step

  block.contStates()[1] = 3.0;
  block.derivatives();
  EXPECT_EQ(block.stateDerivatives()[1], -3.0);
  block.zeroCrossings();
  EXPECT_EQ(block.zcSignals()[0], -0.5);
  block.update(2);
  EXPECT_EQ(callLog(block)[kLogLastTid], 2);
  EXPECT_THROW(block.setHits({true}), std::invalid_argument);

  block.simstruct()->mdlInfo->solverNeedsReset = 1;
  EXPECT_TRUE(block.takeSolverResetRequest());
  EXPECT_FALSE(block.takeSolverResetRequest());
}

TEST(HostedBlock, RegistrationErrorsNameModuleAndMethod) {
  struct Case {
    std::vector<std::vector<double>> parameters;
    std::string text;
  };
  const Case cases[] = {
      {{}, "Probe (mdlInitializeSizes): parameter count mismatch: the block expects 1 parameters, 0 were given"},
      {{{0}, {0}}, "Probe (mdlInitializeSizes): parameter count mismatch: the block expects 1 parameters, 2 were given"},
      {{{kProbeSizesErrorStatus}}, std::string("Probe (mdlInitializeSizes): ") + kProbeSizesRefusal},
      {{{kProbeSizesErrorCall}}, std::string("Probe (mdlInitializeSizes): ") + kProbeSizesFailure},
  };
  const std::size_t before = liveAllocationCount();
  for (const Case& c : cases) {
    try {
      HostedBlock block("Probe", c.parameters);
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const BlockError& e) {
      EXPECT_EQ(std::string(e.what()), c.text);
      EXPECT_EQ(e.module(), "Probe");
      EXPECT_EQ(e.method(), "mdlInitializeSizes");
    }
  }
  EXPECT_EQ(liveAllocationCount(), before);
  EXPECT_THROW(HostedBlock("No_such_module", {}), LoadError);
}

TEST(HostedBlock, RefusedOutputPortsEndTheRegistrationThere) {
  HostedBlockOptions options;
  options.refuseOutputPorts = true;
  HostedBlock block("Probe", {{kProbeNormal}}, options);
  EXPECT_EQ(block.numOutputPorts(), 0);
  EXPECT_EQ(block.numInputPorts(), 1);
  EXPECT_EQ(block.simstruct()->numDWork, 0);  // asked for after the outputs
}

TEST(HostedBlock, ScopedMemoryIsFreedAtTheEndOfTheCallPersistentAtFree) {
  const std::size_t before = liveAllocationCount();
  {
    HostedBlock block("Probe", {{kProbeStartMemory}});
    const std::size_t registered = liveAllocationCount();
    block.start();  // one scoped block (dropped), one persistent block (kept)
    EXPECT_EQ(liveAllocationCount(), registered + 1);
    block.terminate();  // frees the persistent one
    EXPECT_EQ(liveAllocationCount(), registered);
  }
  EXPECT_EQ(liveAllocationCount(), before);
}

TEST(HostedBlock, ModuleLoadedByNameReturnsItsSizes) {
  HostedBlock block("Probe", {{kProbeStartChildLoads}});
  block.start();
  EXPECT_EQ(callLog(block)[kLogAfterLoad], 5.0);  // ProbeChild's input width, from its sizes
}

TEST(HostedBlock, ErrorInAModuleLoadedByNameEndsBothCalls) {
  const std::size_t before = liveAllocationCount();
  struct Case {
    ProbeMode mode;
    std::string text;
  };
  const Case cases[] = {
      {kProbeStartChildFails, std::string("Probe (mdlStart): ") + kProbeChildFailure},
      {kProbeStartChildMisnamed,
       "Probe (mdlStart): S-function name mismatch. Name in source is \"#define S_FUNCTION_NAME "
       "ProbeChild\", whereas name of the S-function MEX file is \"ProbeOther\". The source needs to be "
       "updated"},
      {kProbeStartMissingModule, "Probe (mdlStart): module ProbeNowhere not found"},
  };
  for (const Case& c : cases) {
    HostedBlock block("Probe", {{static_cast<double>(c.mode)}});
    try {
      block.start();
      ADD_FAILURE() << "no error for mode " << c.mode;
    } catch (const BlockError& e) {
      EXPECT_EQ(std::string(e.what()).substr(0, c.text.size()), c.text);
    }
    EXPECT_EQ(callLog(block)[kLogAfterLoad], 0.0);  // the probe did not go on after the load
  }
  EXPECT_EQ(liveAllocationCount(), before);
}

TEST(HostedBlock, TerminateRunsOnceAlsoAfterAFailedStart) {
  HostedBlock block("Probe", {{kProbeStartChildFails}});
  EXPECT_THROW(block.start(), BlockError);
  block.terminate();
  block.terminate();
  EXPECT_EQ(callLog(block)[kLogTerminations], 1.0);
}

}  // namespace
}  // namespace travon
