// The transmission block with probe units in place of Kesmar, Lundor and Pirsel: the load call
// as a unit module sees it, the set-up the block completes after it, and the block's handling of
// units that fail while loading, starting or computing their outputs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "hosted_transmission.h"
#include "probe_unit.h"
#include "travon/entry.h"
#include "travon/sfunction_abi.h"

namespace {

const char* const unitNames[3] = {"Kesmar", "Lundor", "Pirsel"};

// Sets one failure request of the probes for the lifetime of the object.
class ProbeFailure {
 public:
  ProbeFailure(const char* variable, const char* unit) : variable_(variable) {
    setenv(variable, unit, 1);
  }
  ~ProbeFailure() { unsetenv(variable_); }

 private:
  const char* variable_;
};

ProbeRecord& probeOf(SimStruct* S, int child) {
  return *static_cast<ProbeRecord*>(ssGetUserData(ssGetSFunction(S, child)));
}

TEST(TransmissionLoadCall, ArgumentsDecodeBackToTheChild) {
  HostedTransmission host;
  host.startRun();
  const double configurations[3] = {1.0, 0.0, 0.0};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(unitNames[i]);
    SimStruct* child = ssGetSFunction(host.S(), i);
    const ProbeRecord& seen = probeOf(host.S(), i);
    EXPECT_EQ(seen.nlhs, 1);
    ASSERT_EQ(seen.nrhs, 4);
    const std::uint64_t shapes[4][2] = {{0, 0}, {kPackedAddressLength, 1}, {0, 0}, {1, 1}};
    for (int a = 0; a < 4; ++a) {
      EXPECT_EQ(seen.rows[a], shapes[a][0]) << a;
      EXPECT_EQ(seen.columns[a], shapes[a][1]) << a;
    }
    EXPECT_EQ(seen.registrationFlag, 0.0);
    EXPECT_EQ(seen.addressVector[kPackedAddressLength - 1], 5200229.0);
    EXPECT_EQ(seen.decodedAddress, child);
    EXPECT_EQ(unpackSimStructAddress(seen.addressVector), child);
    EXPECT_EQ(seen.versionAtLoad, 5200229);
    EXPECT_EQ(seen.parameters[0], 0.002);
    EXPECT_EQ(seen.parameters[1], configurations[i]);
    EXPECT_TRUE(seen.portDimensionHooksCleared);
    EXPECT_TRUE(seen.portCountHooksInstalled);

    // the probe derived 0.5 s with offset 0.25 from its parameter; the block overrides it
    EXPECT_EQ(ssGetSampleTime(child, 0), 0.002);
    EXPECT_EQ(ssGetOffsetTime(child, 0), 0.0);
    EXPECT_EQ(ssGetSampleTimeTaskID(child, 0), 2);
    EXPECT_EQ(seen.starts, 1);
    EXPECT_EQ(seen.initialConditions, 1);
  }
}

TEST(TransmissionLoadCall, DataTypeServicesAreRefusedWithTheChildsName) {
  HostedTransmission host;
  host.startRun();
  SimStruct* child = ssGetSFunction(host.S(), 1);
  const SimStructDataTypeAccess& access = child->regDataType;
  EXPECT_EQ(access.arg, child);
  for (SimStructDataTypeHook hook : {access.registerDataType, access.getNumDataTypes,
                                     access.getDataTypeId, access.getDataTypeSize,
                                     access.setDataTypeSize}) {
    ssSetErrorStatus(host.S(), nullptr);
    EXPECT_EQ(hook(access.arg, "fixdt", 0), 0);
    ASSERT_NE(ssGetErrorStatus(host.S()), nullptr);
    EXPECT_EQ(std::string(ssGetErrorStatus(host.S())),
              "S-function Lundor does not have a tlc file. It cannot use macros that access "
              "regDataType field in simstruct.");
  }
  ssSetErrorStatus(host.S(), nullptr);
}

// A unit whose start fails stops the block's start there: the later unit is not started and the
// mode overrides are not armed; terminate still ends every loaded unit and frees everything.
TEST(TransmissionLoadCall, FailedUnitStartStopsTheLaterUnits) {
  HostedTransmission host;
  const std::size_t before = travon::liveAllocationCount();
  {
    ProbeFailure failure("PROBE_FAIL_START", "Lundor");
    EXPECT_THROW(host.block.start(), travon::BlockError);
  }
  ProbeRecord& motor = probeOf(host.S(), 0);
  ProbeRecord& pump = probeOf(host.S(), 1);
  ProbeRecord& chargePump = probeOf(host.S(), 2);
  EXPECT_EQ(motor.starts, 1);
  EXPECT_EQ(pump.starts, 1);
  EXPECT_EQ(chargePump.starts, 0);
  for (int i = dwork::chargeSpeedOverrideTime; i <= dwork::motorPressureOverrideTime; ++i)
    EXPECT_EQ(realWork(host.S(), i)[0], 0.0) << i;

  host.block.terminate();
  EXPECT_EQ(motor.terminates, 1);
  EXPECT_EQ(pump.terminates, 1);
  EXPECT_EQ(chargePump.terminates, 1);
  EXPECT_EQ(travon::liveAllocationCount(), before);
  EXPECT_EQ(ssGetSFunctions(host.S()), nullptr);
  EXPECT_EQ(ssGetUserData(host.S()), nullptr);
}

// A unit module that fails while it is being loaded ends the start; terminate ends only the units
// that were loaded and frees what was built up to there.
TEST(TransmissionLoadCall, FailedLoadLeavesOnlyWhatExists) {
  HostedTransmission host;
  const std::size_t before = travon::liveAllocationCount();
  {
    ProbeFailure failure("PROBE_FAIL_LOAD", "Lundor");
    try {
      host.block.start();
      FAIL() << "start went on after a failed load";
    } catch (const travon::BlockError& e) {
      EXPECT_NE(e.text().find("probe load failed"), std::string::npos) << e.what();
    }
  }
  ProbeRecord& motor = probeOf(host.S(), 0);
  EXPECT_EQ(ssGetSFunction(host.S(), 1)->methods.mdlTerminate, nullptr);
  host.block.terminate();
  EXPECT_EQ(motor.terminates, 1);
  EXPECT_EQ(travon::liveAllocationCount(), before);
}

// A unit that reports an error by its status ends the output method after its call.
TEST(TransmissionLoadCall, UnitErrorStatusEndsTheOutputs) {
  HostedTransmission host;
  host.startRun();
  host.setInputs(30.0, 1000.0, 0.0, 40.0);
  host.majorOutputs(0.0, true);
  ProbeRecord& chargePump = probeOf(host.S(), 2);
  EXPECT_EQ(chargePump.outputs, 1);
  EXPECT_EQ(host.output(1), 9 * 40.0);  // motor output 9 is 9 x its displacement setting
  const std::vector<unsigned char> seen = host.previousValues();

  host.setInputs(30.0, 1000.0, 0.0, 50.0);
  host.setMajorStep(0.002, true);
  {
    ProbeFailure failure("PROBE_FAIL_OUTPUTS", "Lundor");
    try {
      host.block.outputs();
      FAIL() << "the outputs went on after the pump's error";
    } catch (const travon::BlockError& e) {
      EXPECT_EQ(e.text(), "probe outputs failed");
    }
  }
  EXPECT_EQ(probeOf(host.S(), 0).outputs, 2);
  EXPECT_EQ(probeOf(host.S(), 1).outputs, 2);
  EXPECT_EQ(chargePump.outputs, 1);
  EXPECT_EQ(host.output(1), 9 * 40.0);
  EXPECT_EQ(host.previousValues(), seen);
}

}  // namespace
