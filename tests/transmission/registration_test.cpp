// Registration of the transmission block: what it declares to the host, with and without a
// parameter, its checks of the machine parameter, with a host that refuses ports, and the
// work-vector table.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "hosted_transmission.h"
#include "machine_parameters.h"
#include "module_sizes.h"
#include "travon/entry.h"
#include "travon/loader.h"
#include "travon/sfunction_abi.h"

namespace {

// The sizes vector of a command-line sizes query with `parameters` supplied (each a column).
std::vector<double> sizesQuery(const std::vector<std::vector<double>>& parameters) {
  return travon::test_support::moduleSizes("Travon_sf", parameters);
}

std::vector<double> builtInMachine() {
  double v[machine::scalarCount];
  machine::builtInScalars(v);
  return std::vector<double>(v, v + machine::scalarCount);
}

// No parameter (the built-in machine) and the machine vector are the block's two parameter counts:
// both declare everything and the options. Any other count declares everything but the options
// and leaves the mismatch to the host.
TEST(TransmissionRegistration, DeclaresTheOptionsForNoParameterOrTheMachine) {
  struct Case {
    const char* what;
    std::vector<std::vector<double>> parameters;
    double declared;
    double options;
  };
  const Case cases[] = {
      {"no parameter", {}, 0.0, 2304.0},
      {"the built-in machine", {builtInMachine()}, 1.0, 2304.0},
      {"two machines", {builtInMachine(), builtInMachine()}, 0.0, 0.0},
      {"three parameters", {{1.0}, {2.0}, {3.0}}, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<double> sizes = sizesQuery(c.parameters);
    ASSERT_EQ(sizes.size(), static_cast<std::size_t>(SIZES_LENGTH));
    EXPECT_EQ(sizes[SIZES_NUM_CONT_STATES], 12.0);
    EXPECT_EQ(sizes[SIZES_NUM_DISC_STATES], 0.0);
    EXPECT_EQ(sizes[SIZES_NUM_SAMPLE_TIMES], 3.0);
    EXPECT_EQ(sizes[SIZES_NUM_NONSAMPLED_ZCS], 33.0);
    EXPECT_EQ(sizes[SIZES_NUM_OUTPUT_PORTS], 2.0);
    EXPECT_EQ(sizes[SIZES_NUM_INPUT_PORTS], 4.0);
    EXPECT_EQ(sizes[SIZES_NUM_DWORK], 60.0);
    EXPECT_EQ(sizes[SIZES_DWORK_ELEMENTS], 66.0);  // two records of 4, 58 single elements
    EXPECT_EQ(sizes[SIZES_NUM_SFCN_PARAMS], c.declared);
    EXPECT_EQ(sizes[SIZES_SFCN_PARAMS_COUNT], static_cast<double>(c.parameters.size()));
    EXPECT_EQ(sizes[SIZES_RTW_GENERATED], 1.0);
    EXPECT_EQ(sizes[SIZES_OPTIONS], c.options);
    EXPECT_EQ(sizes[SIZES_NUM_RWORK] + sizes[SIZES_NUM_IWORK] + sizes[SIZES_NUM_PWORK] +
                  sizes[SIZES_NUM_MODES],
              0.0);
  }
}

// A machine parameter that is not one is the registration's error, in the query's text and in a
// load: its size, a value out of range, a table of the wrong size.
TEST(TransmissionRegistration, RefusesAFaultyMachineWithItsReason) {
  std::vector<double> lowSide = builtInMachine();
  lowSide[machine::mainReliefDischarge] = 2.0;
  std::vector<double> shortTable = builtInMachine();
  shortTable[machine::motorTableCells] = 27.0;
  shortTable.resize(shortTable.size() + 27, 0.0);
  struct Case {
    const char* what;
    std::vector<double> machine;
    const char* text;
  };
  const Case cases[] = {
      {"one value", {1.0}, "machine parameter: 1 values, fewer than the 51 scalar slots"},
      {"empty", {}, "Block parameter 0 (machine) must be a non-empty real double array"},
      {"discharge 2", lowSide, "main relief discharge 2, expected 0 (tank) or 1 (low side)"},
      {"motor table of one row", shortTable,
       "motor (Kesmar) table of 27 cells, expected 0 (built-in) or 10800"},
  };
  for (const Case& c : cases) {
    try {
      sizesQuery({c.machine});
      ADD_FAILURE() << c.what << ": no error";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << c.what << ": " << e.what();
    }
    try {
      travon::HostedBlock block("Travon_sf", {c.machine});
      ADD_FAILURE() << c.what << ": loaded";
    } catch (const travon::BlockError& e) {
      EXPECT_EQ(e.method(), "mdlInitializeSizes") << c.what;
      EXPECT_NE(e.text().find(c.text), std::string::npos) << c.what << ": " << e.text();
    }
  }
}

TEST(TransmissionRegistration, RefusedOutputPortsStopAfterTheCounts) {
  travon::HostedBlockOptions options;
  options.refuseOutputPorts = true;
  HostedTransmission host(options);
  const SimStruct* S = host.S();
  EXPECT_EQ(ssGetNumSampleTimes(S), 3);
  EXPECT_EQ(ssGetNumContStates(S), 12);
  EXPECT_EQ(ssGetNumNonsampledZCs(S), 33);
  EXPECT_EQ(ssGetNumOutputPorts(S), 0);
  EXPECT_EQ(ssGetNumInputPorts(S), 0);
  EXPECT_EQ(ssGetNumDWork(S), 0);
  EXPECT_EQ(ssGetRTWGeneratedSFcn(S), 0);
  EXPECT_EQ(ssGetOptions(S), 0U);
}

TEST(TransmissionRegistration, PortsSampleTimesAndWorkVectors) {
  HostedTransmission host;
  const SimStruct* S = host.S();
  EXPECT_EQ(ssGetOptions(S), 0x900U);

  // period, offset of sample times 0..2: continuous, fixed in minor steps, the unit rate
  const double periods[3][2] = {{0.0, 0.0}, {0.0, 1.0}, {0.002, 0.0}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ssGetSampleTime(S, i), periods[i][0]) << i;
    EXPECT_EQ(ssGetOffsetTime(S, i), periods[i][1]) << i;
  }

  // inputs: pump displacement, pump speed, motor speed, motor displacement
  const double inputTiming[4][2] = {{0.0, 1.0}, {0.0, 0.0}, {0.002, 0.0}, {0.0, 1.0}};
  for (int p = 0; p < 4; ++p) {
    const SimStructInputPort& in = S->inputPorts[p];
    EXPECT_EQ(in.width, 1);
    EXPECT_EQ(in.dataType, SS_DOUBLE);
    EXPECT_EQ(in.directFeedThrough, 1);
    EXPECT_EQ(in.overWritable, 0);
    EXPECT_EQ(in.optimOpts, SS_NOT_REUSABLE_AND_GLOBAL);
    EXPECT_EQ(in.sampleTime, inputTiming[p][0]) << p;
    EXPECT_EQ(in.offsetTime, inputTiming[p][1]) << p;
  }
  for (int p = 0; p < 2; ++p) {
    const SimStructOutputPort& out = S->outputPorts[p];
    EXPECT_EQ(out.width, 1);
    EXPECT_EQ(out.dataType, SS_DOUBLE);
    EXPECT_EQ(out.optimOpts, SS_REUSABLE_AND_LOCAL);
    EXPECT_EQ(out.sampleTime, 0.002);
    EXPECT_EQ(out.offsetTime, 0.0);
  }

  ASSERT_EQ(ssGetNumDWork(S), 60);
  for (int i = 0; i < 60; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(std::string(ssGetDWorkName(S, i)), "DWORK" + std::to_string(i));
    EXPECT_EQ(ssGetDWorkWidth(S, i), (i == 12 || i == 13) ? 4 : 1);
    const int type = i < 14 ? SS_DOUBLE : i < 30 ? SS_POINTER : i < 45 ? SS_INTEGER : SS_BOOLEAN;
    EXPECT_EQ(ssGetDWorkDataType(S, i), type);
  }
}

}  // namespace
