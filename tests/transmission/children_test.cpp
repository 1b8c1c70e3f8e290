// Start, initial conditions and terminate: the fixed-step refusal, the three unit children after
// start, the initial values, and the release of everything start allocated.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "hosted_transmission.h"
#include "travon/entry.h"

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

TEST(TransmissionStart, FixedStepSolverIsRefusedBeforeAnyChildExists) {
  travon::HostedBlockOptions options;
  options.solverMode = SOLVER_MODE_FIXED_STEP;
  HostedTransmission host(options);
  const std::size_t before = travon::liveAllocationCount();
  try {
    host.block.start();
    FAIL() << "start accepted a fixed-step solver";
  } catch (const travon::BlockError& e) {
    EXPECT_EQ(e.text(),
              "This Real-Time Workshop generated S-Function cannot be used in a simulation with a "
              "solver type of fixed-step because this S-Function was created from a model with "
              "solver type of variable-step solver and it has continuous time blocks. See the "
              "Solver page of the simulation parameters dialog.");
  }
  EXPECT_EQ(ssGetUserData(host.S()), nullptr);
  EXPECT_EQ(ssGetSFunctions(host.S()), nullptr);
  EXPECT_EQ(travon::liveAllocationCount(), before);
  host.block.terminate();
  EXPECT_EQ(travon::liveAllocationCount(), before);
}

struct ChildCase {
  const char* module;
  const char* path;
  double unitConfiguration;
  int inputPosition;
  int outputPosition;
};

const ChildCase childCases[] = {
    {"Kesmar",
     "Travon/Travon: Dorvane+Fenlot/HYDROMOTOR  Dorvix/Veltra Dorvix/Veltra S-Function Quadrant "
     "Calculation3",
     1.0, 9, 14},
    {"Lundor",
     "Travon/Travon: Dorvane+Fenlot/HYDROGENERATOR  Fenmar/Veltra Fenmar/Veltra S-Function "
     "Quadrant Calculation3",
     0.0, 29, 34},
    {"Pirsel",
     "Travon/Travon: Dorvane+Fenlot/HYDROGENERATOR  Fenmar/Charge pump/Veltra Tasvel/Veltra "
     "S-Function Quadrant Calculation3",
     0.0, 48, 53},
};

TEST(TransmissionStart, BuildsTheThreeUnitChildrenOnTheUnitRate) {
  HostedTransmission host;
  host.startRun();
  SimStruct* S = host.S();
  ASSERT_EQ(ssGetNumSFunctions(S), 3);
  for (int i = 0; i < 3; ++i) {
    const ChildCase& c = childCases[i];
    SCOPED_TRACE(c.module);
    const SimStruct* child = ssGetSFunction(S, i);
    EXPECT_EQ(std::string(ssGetModelName(child)), c.module);
    EXPECT_EQ(std::string(ssGetPath(child)), c.path);
    EXPECT_EQ(ssGetVersion(child), 5200229);
    EXPECT_EQ(ssGetParentSS(child), S);
    EXPECT_EQ(ssRootOf(child), ssRootOf(S));
    EXPECT_EQ(ssGetMdlInfoPtr(child), ssGetMdlInfoPtr(S));

    // registered by the unit module itself, through the load call
    EXPECT_NE(child->methods.mdlOutputs, nullptr);
    EXPECT_EQ(ssGetNumSampleTimes(child), 1);
    EXPECT_EQ(ssGetNumInputPorts(child), 1);
    EXPECT_EQ(ssGetInputPortWidth(child, 0), 5);
    EXPECT_EQ(ssGetNumOutputPorts(child), 1);
    EXPECT_EQ(ssGetOutputPortWidth(child, 0), 10);
    EXPECT_EQ(ssGetNumNonsampledZCs(child), 0);

    // the sample time forced onto the transmission's unit rate
    EXPECT_EQ(ssGetSampleTime(child, 0), 0.002);
    EXPECT_EQ(ssGetOffsetTime(child, 0), 0.0);
    EXPECT_EQ(ssGetSampleTimeTaskID(child, 0), 2);

    ASSERT_EQ(ssGetSFcnParamsCount(child), 2);
    EXPECT_EQ(mxGetPr(ssGetSFcnParam(child, 0))[0], 0.002);
    EXPECT_EQ(mxGetPr(ssGetSFcnParam(child, 1))[0], c.unitConfiguration);
    EXPECT_EQ(child->sfcnParamAttribs[0], 0U);
    EXPECT_EQ(child->sfcnParamAttribs[1], 0U);

    // ports are slices of the transmission's signal vector
    EXPECT_EQ(ssGetInputPortSignal(child, 0), &host.signal(c.inputPosition));
    EXPECT_EQ(ssGetOutputPortSignal(child, 0), &host.signal(c.outputPosition));
    EXPECT_EQ(child->inputPorts[0].requiredContiguous, 1);
    EXPECT_EQ(child->inputPorts[0].connected, 1);
    EXPECT_EQ(child->inputPorts[0].bufferDstPort, -1);
    EXPECT_EQ(child->outputPorts[0].connected, 1);
    EXPECT_EQ(child->outputPorts[0].notMerged, 1);
    EXPECT_NE(child->extensionMethods, nullptr);
  }
  // the nine first-output times of the mode overrides wait for the first instant
  for (int i = dwork::chargeSpeedOverrideTime; i <= dwork::motorPressureOverrideTime; ++i)
    EXPECT_EQ(realWork(S, i)[0], -inf) << i;
}

TEST(TransmissionStart, InitialConditions) {
  HostedTransmission host;
  host.block.start();
  SimStruct* S = host.S();
  // the limit modes are not at a limit before the first update, whatever the host left there
  intWork(S, dwork::lineALimitMode) = 3;
  intWork(S, dwork::lineBLimitMode) = 4;
  intWork(S, dwork::chargeLimitMode) = 1;
  for (int i = 0; i < 12; ++i) host.x()[i] = 7.0;
  host.block.initializeConditions();

  const double expectedStates[12] = {0, 0, 0, 0, 100000.0, 0, 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(host.x()[i], expectedStates[i]) << i;
  for (int mode : {dwork::lineALimitMode, dwork::lineBLimitMode, dwork::chargeLimitMode})
    EXPECT_EQ(intWork(S, mode), 0) << mode;
  for (int record : {dwork::lineADerivativeRecord, dwork::lineBDerivativeRecord}) {
    EXPECT_EQ(realWork(S, record)[0], inf);
    EXPECT_EQ(realWork(S, record)[2], inf);
  }
  EXPECT_EQ(realWork(S, dwork::lineAFrictionMemory)[0], 0.0);
  EXPECT_EQ(realWork(S, dwork::lineBFrictionMemory)[0], 0.0);
  EXPECT_EQ(realWork(S, dwork::motorSpeedSample)[0], 0.0);
}

// Terminate releases exactly what start took from host memory (the children's parameter arrays
// and attribute words), also after a run in which the units filled their coefficient caches, and
// clears the block's user data and child list.
TEST(TransmissionTerminate, FreesEverythingStartAllocatedAfterAFullRun) {
  HostedTransmission host;
  const std::size_t beforeStart = travon::liveAllocationCount();
  host.startRun();
  const std::size_t startAllocations = travon::liveAllocationCount() - beforeStart;
  EXPECT_EQ(startAllocations, 9U);  // per child: two parameter arrays, one pair of attribute words

  host.setInputs(60.0, 1500.0, 1200.0, 80.0);
  for (int k = 0; k < 5; ++k) {
    const double t = 0.002 * k;
    host.majorStepWithUpdate(t, true);
    host.minorOutputs(t + 0.001);
    host.block.derivatives();
    host.block.zeroCrossings();
  }
  const std::size_t beforeTerminate = travon::liveAllocationCount();
  host.block.terminate();
  EXPECT_EQ(beforeTerminate - travon::liveAllocationCount(), startAllocations);
  EXPECT_EQ(ssGetUserData(host.S()), nullptr);
  EXPECT_EQ(ssGetSFunctions(host.S()), nullptr);
}

}  // namespace
