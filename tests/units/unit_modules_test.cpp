// The three unit modules, loaded by name and hosted as blocks of their own: registration, the
// document's example point, what differs between the modules, the warning lifecycle, and errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "shipped_unit_tables.h"
#include "module_sizes.h"
#include "travon/entry.h"
#include "travon/hosted_block.h"
#include "travon/loader.h"
#include "travon/sfunction_abi.h"

namespace {

using travon::BlockError;
using travon::HostedBlock;
using Outputs = std::array<double, 10>;

// The tests compare this text with captured warnings by exact equality, so a changed space or full
// stop makes the count 0.
const char* const qlWarning =
    "[QL]:Input DATA for your parameters are empty or selected Quantity(s) are wrong. Please follow "
    "instruction of Veltra Four Quadrant Calculation and specify correctly recommended Fixed parameters";

// Collects each warning the blocks raise into a list while a test runs. Tests that look at several
// blocks clear the list themselves, because SetUp runs once per test and not once per block.
class UnitModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sink captures this fixture by pointer, so TearDown has to put the previous sink back
    // before the fixture is destroyed. Otherwise a later warning would write into a dead object.
    previousSink = travon::setWarningSink([this](const std::string& text) { warnings.push_back(text); });
  }
  void TearDown() override { travon::setWarningSink(previousSink); }

  // A started block with the parameters [sample time] and [configuration].
  static std::unique_ptr<HostedBlock> startUnit(const std::string& module, double configuration,
                                                double sampleTime = 0.002) {
    // One inner vector per block parameter: sample time first, configuration second. Configuration
    // 0 runs the unit as a pump, 1 as a motor.
    auto block = std::make_unique<HostedBlock>(module, std::vector<std::vector<double>>{{sampleTime}, {configuration}});
    block->start();
    block->initializeConditions();
    block->setTime(0.0);
    block->setMajorStep(true);
    // Marks every task as due, with the size taken from the block's own task list, so the
    // following outputs call counts as a sample hit.
    block->setHits(std::vector<bool>(block->tasks().size(), true));
    return block;
  }
  // Writes the five inputs, runs one output step and returns a copy of the ten outputs. If the
  // step throws BlockError, the copy is not reached and the error passes to the caller.
  static Outputs outputsAt(HostedBlock& block, std::array<double, 5> inputs) {
    std::copy(inputs.begin(), inputs.end(), block.input(0));
    block.outputs();
    Outputs out;
    std::copy(block.output(0), block.output(0) + 10, out.begin());
    return out;
  }
  // Reads the output port without running a step, which lets a test see what a failed call left
  // there.
  static Outputs lastOutputs(HostedBlock& block) {
    Outputs out;
    std::copy(block.output(0), block.output(0) + 10, out.begin());
    return out;
  }
  int count(const std::string& text) const { return static_cast<int>(std::count(warnings.begin(), warnings.end(), text)); }

  std::vector<std::string> warnings;
  travon::WarningSink previousSink;
};

TEST_F(UnitModuleTest, RegistersPortsAndSampleTime) {
  for (const char* module : {"Kesmar", "Lundor", "Pirsel"}) {
    // The block is not started here: ports, widths and sample time must already be readable after
    // construction.
    HostedBlock block(module, {{0.002}, {0}});
    EXPECT_EQ(block.numInputPorts(), 1) << module;
    EXPECT_EQ(block.inputWidth(0), 5) << module;
    EXPECT_EQ(block.numOutputPorts(), 1) << module;
    EXPECT_EQ(block.outputWidth(0), 10) << module;
    EXPECT_EQ(block.numContStates(), 0) << module;
    EXPECT_EQ(block.numZeroCrossings(), 0) << module;
    EXPECT_TRUE(block.simstruct()->inputPorts[0].directFeedThrough) << module;
    EXPECT_TRUE(block.simstruct()->inputPorts[0].requiredContiguous) << module;
    EXPECT_EQ(ssGetSampleTime(block.simstruct(), 0), 0.002) << module;
  }
  HostedBlock continuous("Lundor", {{-0.0}, {0}});
  EXPECT_EQ(ssGetSampleTime(continuous.simstruct(), 0), 0.0);
  // The equality above also holds for -0.0, since the two zeros compare equal. Only the sign bit
  // shows that the negative zero was turned into a plain 0.
  EXPECT_FALSE(std::signbit(ssGetSampleTime(continuous.simstruct(), 0)));
}

TEST_F(UnitModuleTest, KesmarDisplacementAtFullSettingMatchesTheGivenList) {
  auto kesmar = startUnit("Kesmar", 1);
  // Input order is Bt in %, speed in rpm, pressure difference in bar, mode sign and bulk modulus
  // in Pa.
  const Outputs out = outputsAt(*kesmar, {100, 3000, 300, 1, 1.5e9});
  EXPECT_NEAR(out[3], 112.2, 0.05);
  // The divisor is 20 pi, which turns bar times cm3 per revolution into N m: 300 * 112.2 / 62.83
  // gives about 535.7.
  EXPECT_NEAR(out[6], 300 * out[3] / 62.83185307179586, 1e-9);
}

// Output 2 is 0 everywhere; the port flows sum to -QL - |k| Qc (Qc signed: negative where the oil
// expands); QL comes from Kesmar only, and of
// the two that give 0, Pirsel (no data) warns once per run while Lundor (not requested) stays silent.
TEST_F(UnitModuleTest, ModulesDifferOnlyInTheirLeakage) {
  struct ModuleCase {
    const char* module;
    double configuration;
    bool leakage;
    int qlWarnings;
  };
  const ModuleCase modules[] = {{"Kesmar", 1, true, 0}, {"Lundor", 0, false, 0}, {"Pirsel", 0, false, 1}};
  const std::array<double, 5> points[] = {
      {80, 1500, 300, 1, 1.6e9}, {100, 2000, -150, -1, 1.2e9}, {30, 900, 5, 0.4, 1.5e9}, {60, 1200, 0, -0.2, 1.0e9}};
  for (const ModuleCase& m : modules) {
    for (int run = 0; run < 2; ++run) {
      warnings.clear();
      auto block = startUnit(m.module, m.configuration);
      for (const auto& p : points) {
        const Outputs out = outputsAt(*block, p);
        const double sigma = m.configuration == 0 ? -1.0 : 1.0;
        const double compressed = 1e5 * (-sigma * out[5]) * p[2] / p[4];  // < 0: expanded
        EXPECT_EQ(out[2], 0.0) << m.module;
        EXPECT_EQ(out[4] > 0.0, m.leakage) << m.module;
        EXPECT_NEAR(out[7] + out[8], -out[4] - std::fabs(p[3]) * compressed, 1e-9 * (1 + std::fabs(out[7])))
            << m.module;
        EXPECT_GT(out[3], 0.0) << m.module;
        if (&p == &points[0]) {
          // Forward at 300 bar: a pump delivers at port A against its shaft torque; a motor
          // draws at port A and drives its shaft.
          EXPECT_EQ(out[7] > 0.0, sigma < 0.0) << m.module;
          EXPECT_EQ(out[9] > 0.0, sigma > 0.0) << m.module;
        }
      }
      block->terminate();
      EXPECT_EQ(count(qlWarning), m.qlWarnings) << m.module << " run " << run;
      EXPECT_EQ(static_cast<int>(warnings.size()), m.qlWarnings) << m.module << " run " << run;
    }
  }
}

// The three units on and next to the axes Bt = 0 and dp = 0, at every mode sign a lag can hand
// them: the losses never drive the shaft (the shaft torque never exceeds the loss-free torque
// sigma * Mt in the direction of rotation) and at zero displacement nothing drives it; a unit that moves oil into the higher pressure puts at
// most its theoretical flow into that line and loses the oil it compresses; with stiff oil no unit
// puts more than its theoretical flow into the line of higher pressure.
TEST_F(UnitModuleTest, LossesWorkAgainstTheUnitOnAndNearTheAxes) {
  struct ModuleCase {
    const char* module;
    double configuration;
  };
  const ModuleCase modules[] = {{"Kesmar", 1}, {"Lundor", 0}, {"Pirsel", 0}};
  const double stiff = std::numeric_limits<double>::infinity();
  for (const ModuleCase& m : modules) {
    const double sigma = m.configuration == 0 ? -1.0 : 1.0;
    auto block = startUnit(m.module, m.configuration);
    for (double bt : {-3.0, -0.5, -0.2, -0.0, 0.0, 0.2, 0.5, 3.0, 80.0}) {
      if (sigma > 0.0 && bt < 0.0) continue;  // a motor's setting is never negative
      for (double n : {-1800.0, -150.0, -5.0, 0.0, 5.0, 150.0, 1800.0}) {
        for (double dp : {-500.0, -20.0, -3.0, -0.5, 0.0, 0.5, 3.0, 20.0, 500.0}) {
          for (double k : {-1.0, -0.3, 0.0, 0.3, 1.0}) {
            for (double bulkModulus : {1.0e8, stiff}) {
              const Outputs out = outputsAt(*block, {bt, n, dp, k, bulkModulus});
              const auto where = ::testing::Message() << m.module << " Bt " << bt << " n " << n << " dp "
                                                      << dp << " k " << k << " E " << bulkModulus;
              EXPECT_LE((out[9] - sigma * out[6]) * n, 0.0) << where;
              if (bt == 0.0) {
                EXPECT_LE(out[9] * n, 0.0) << where;
              }
              const double unitFlow = -sigma * out[5];  // theoretical flow out at port A
              const double tolerance = 1e-9 * (1.0 + std::fabs(unitFlow));
              const bool pumping = unitFlow * dp > 0.0;
              if (pumping || bulkModulus == stiff) {
                if (dp >= 0.0) {
                  EXPECT_LE(out[7], unitFlow + tolerance) << where;
                }
                if (dp <= 0.0) {
                  EXPECT_LE(out[8], -unitFlow + tolerance) << where;
                }
              }
              if (pumping) {
                EXPECT_LE(out[7] + out[8], tolerance) << where;
              }
            }
          }
        }
      }
    }
  }
}

// Lundor in neutral at 1800 rpm against 500 bar in line B: its loss torque (12.4 N m) brakes the
// shaft whether it is handed a pumping or a motoring mode sign.
TEST_F(UnitModuleTest, NeutralPumpAgainstALoadedLineBrakesItsShaft) {
  auto lundor = startUnit("Lundor", 0);
  const Outputs pumping = outputsAt(*lundor, {0, 1800, -500, 1, 1.5e9});
  const Outputs motoring = outputsAt(*lundor, {0, 1800, -500, -1, 1.5e9});
  EXPECT_EQ(pumping[9], motoring[9]);
  EXPECT_NEAR(pumping[9], -(pumping[1] - std::fabs(pumping[6])), 1e-9);
  EXPECT_LT(pumping[9], 0.0);
}

TEST_F(UnitModuleTest, ConfigurationParameterIsTruncatedTowardZero) {
  // Kesmar's table serves asMOTOR only: as a pump it finds no data.
  struct Case {
    double configuration;
    bool motor;
  };
  // 0.9 tells truncation from rounding, which would make it a motor, and -0.5 tells it from
  // rounding down, which would give -1 and not the pump's 0.
  for (const Case& c : {Case{1.7, true}, Case{1.0, true}, Case{0.9, false}, Case{-0.5, false}}) {
    warnings.clear();
    auto kesmar = startUnit("Kesmar", c.configuration);
    const Outputs out = outputsAt(*kesmar, {100, 3000, 300, 1, 1.5e9});
    if (c.motor) {
      EXPECT_NEAR(out[3], 112.2, 0.05) << c.configuration;
      EXPECT_TRUE(warnings.empty()) << c.configuration;
    } else {
      EXPECT_EQ(out[3], 0.0) << c.configuration;
      EXPECT_EQ(warnings.size(), 4u) << c.configuration;  // Qs, Ms, Vi, QL
    }
  }
}

TEST_F(UnitModuleTest, ModelErrorsEndTheCallWithNothingWritten) {
  struct ErrorCase {
    double configuration;
    std::array<double, 5> inputs;
    const char* text;
  };
  // 1e300 and NaN have no int value, and converting them directly is undefined in C++; both must
  // still end in the ordinary configuration error. The -0.0 row holds because -0.0 equals 0.0.
  const ErrorCase cases[] = {
      {1, {-1, 3000, 300, 1, 1.5e9}, "in case Unit 'asMOTOR' parameter Bt [%] has to be always POSITIVE !!"},
      {2, {50, 3000, 300, 1, 1.5e9}, "Wrong parameter Unit_configuration. Please specify 'asPUMP' or 'asMOTOR'"},
      {1e300, {50, 3000, 300, 1, 1.5e9}, "Wrong parameter Unit_configuration. Please specify 'asPUMP' or 'asMOTOR'"},
      {std::nan(""), {50, 3000, 300, 1, 1.5e9}, "Wrong parameter Unit_configuration. Please specify 'asPUMP' or 'asMOTOR'"},
      {1, {50, 3000, 300, 1, 0.0}, "Input 4 (bulk modulus) is zero: the compressibility flow is undefined"},
      {1, {50, 3000, 300, 1, -0.0}, "Input 4 (bulk modulus) is zero: the compressibility flow is undefined"},
  };
  for (const ErrorCase& c : cases) {
    auto kesmar = startUnit("Kesmar", c.configuration);
    // Only configuration 1 can take this good step first; the other rows would already throw here,
    // outside the try block.
    if (c.configuration == 1) outputsAt(*kesmar, {50, 3000, 300, 1, 1.5e9});  // outputs to keep
    const Outputs before = lastOutputs(*kesmar);
    std::copy(c.inputs.begin(), c.inputs.end(), kesmar->input(0));
    try {
      kesmar->outputs();
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const BlockError& e) {
      EXPECT_EQ(e.method(), "mdlOutputs");
      EXPECT_EQ(e.text(), c.text);
    }
    // Compares all ten values exactly, so even one output written before the throw would show.
    EXPECT_EQ(lastOutputs(*kesmar), before) << c.text;
  }
  // A NaN bulk modulus is no error: it reaches the terms that divide by it.
  auto kesmar = startUnit("Kesmar", 1);
  // NaN compares unequal to zero and so passes the zero check. At 300 bar, above the blend band,
  // only port B carries the compressibility term, which is why output 8 is NaN and output 7 is
  // not.
  const Outputs out = outputsAt(*kesmar, {50, 3000, 300, 1, std::nan("")});
  EXPECT_TRUE(std::isnan(out[8]));
  EXPECT_FALSE(std::isnan(out[7]));
}

TEST_F(UnitModuleTest, BadParametersAreReportedByName) {
  struct ParameterCase {
    std::vector<std::vector<double>> parameters;
    const char* method;  // where the error shows
    const char* text;    // start of the text
  };
  const ParameterCase cases[] = {
      {{}, "mdlInitializeSizes", "parameter count mismatch: the block expects 2"},
      {{{0.002}}, "mdlInitializeSizes", "parameter count mismatch: the block expects 2"},
      {{{0.002}, {1}, {1}, {1}}, "mdlInitializeSizes", "parameter count mismatch: the block expects 2"},
      {{{0.002}, {1}, {1}}, "mdlInitializeSizes",
       "Block parameter 2 (coefficient table) must be a real double array of 25600 values (400 rows "
       "of 64, the layout of coefficient_table.h), not 1"},
      {{{0.002}, {1}, std::vector<double>(10800, 0.0)}, "mdlInitializeSizes",
       "Block parameter 2 (coefficient table) must be a real double array of 25600 values"},
      {{{0.002}, {1}, {}}, "mdlInitializeSizes", "Block parameter 2 (coefficient table)"},
      {{{}, {1}}, "mdlInitializeSampleTimes", "Block parameter 0 (sample time)"},
      {{{0.002}, {}}, "mdlOutputs", "Block parameter 1 (Unit_configuration)"},
  };
  for (const ParameterCase& c : cases) {
    try {
      HostedBlock block("Lundor", c.parameters);
      block.start();
      std::fill(block.input(0), block.input(0) + 5, 1.0);
      block.outputs();
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const BlockError& e) {
      EXPECT_EQ(e.method(), c.method) << c.text;
      EXPECT_EQ(e.text().rfind(c.text, 0), 0u) << e.text();
    }
  }
  // A parameter slot left null, or a count that no longer covers it, is reported, not read.
  HostedBlock block("Lundor", {{0.002}, {0}});
  block.start();
  std::fill(block.input(0), block.input(0) + 5, 1.0);
  SimStruct* S = block.simstruct();
  const mxArray* configuration = S->sfcnParams[1];
  for (int variant = 0; variant < 2; ++variant) {
    if (variant == 0) S->sfcnParams[1] = nullptr;
    if (variant == 1) S->sfcnParamsCount = 1;
    try {
      block.outputs();
      ADD_FAILURE() << "no error in variant " << variant;
    } catch (const BlockError& e) {
      EXPECT_EQ(e.text().rfind("Block parameter 1 (Unit_configuration)", 0), 0u) << e.text();
    }
    S->sfcnParams[1] = configuration;
    S->sfcnParamsCount = 2;
  }
  block.outputs();
}

// The three modules with their own tables given as block parameter 2.
struct TableCase {
  const char* module;
  double configuration;
  std::vector<double> (*table)();
};
const TableCase tableCases[] = {
    {"Kesmar", 1.0, travon::test_support::shippedKesmarTable},
    {"Lundor", 0.0, travon::test_support::shippedLundorTable},
    {"Pirsel", 0.0, travon::test_support::shippedPirselTable},
};

// Operating points outside the bands, in the pressure band, in the direction band and in the
// centre square, in all four quadrants (Bt %, n rpm, dp bar, mode sign, bulk modulus Pa).
const std::array<double, 5> tablePoints[] = {
    {80.0, 1200.0, 150.0, 1.0, 1.5e9},   {80.0, 1200.0, -150.0, -1.0, 1.5e9},
    {60.0, -1500.0, 5.0, 1.0, 1.2e9},    {0.3, 2000.0, 300.0, 1.0, 1.6e9},
    {0.2, 150.0, -10.0, -0.5, 1.4e9},    {100.0, 3000.0, 400.0, 1.0, 1.7e9},
};

std::unique_ptr<HostedBlock> startUnitWithTable(const TableCase& c, const std::vector<double>& table) {
  auto block = std::make_unique<HostedBlock>(
      c.module, std::vector<std::vector<double>>{{0.002}, {c.configuration}, table});
  block->start();
  block->initializeConditions();
  block->setTime(0.0);
  block->setMajorStep(true);
  block->setHits(std::vector<bool>(block->tasks().size(), true));
  return block;
}

std::vector<double> sizesQuery(const char* module, const std::vector<std::vector<double>>& parameters) {
  return travon::test_support::moduleSizes(module, parameters);
}

TEST_F(UnitModuleTest, SizesQueryAnswersForTwoAndThreeParameters) {
  for (const TableCase& c : tableCases) {
    const std::vector<double> two = sizesQuery(c.module, {{0.002}, {c.configuration}});
    const std::vector<double> three = sizesQuery(c.module, {{0.002}, {c.configuration}, c.table()});
    EXPECT_EQ(two[SIZES_NUM_SFCN_PARAMS], 2.0) << c.module;
    EXPECT_EQ(three[SIZES_NUM_SFCN_PARAMS], 3.0) << c.module;
    EXPECT_EQ(three[SIZES_SFCN_PARAMS_COUNT], 3.0) << c.module;
    // Apart from the parameter counts the block is the same.
    std::vector<double> threeAsTwo = three;
    threeAsTwo[SIZES_NUM_SFCN_PARAMS] = 2.0;
    threeAsTwo[SIZES_SFCN_PARAMS_COUNT] = 2.0;
    EXPECT_EQ(threeAsTwo, two) << c.module;
    EXPECT_EQ(three[SIZES_INPUT_WIDTH_0], 5.0) << c.module;
    EXPECT_EQ(three[SIZES_OUTPUT_WIDTH_0], 10.0) << c.module;
  }
  // A table of the wrong size is the query's error.
  try {
    sizesQuery("Pirsel", {{0.002}, {0.0}, travon::test_support::shippedKesmarTable()});
    ADD_FAILURE() << "no error for Kesmar's table given to Pirsel";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("must be a real double array of 4800 values (400 rows of 12"),
              std::string::npos) << e.what();
  }
}

// The unit's own table given as a parameter gives its outputs to the bit, at every kind of point,
// and a block with two parameters after it is its own again.
TEST_F(UnitModuleTest, OwnTableGivenAsAParameterChangesNoBit) {
  for (const TableCase& c : tableCases) {
    auto builtIn = startUnit(c.module, c.configuration);
    std::vector<Outputs> expected;
    for (const auto& point : tablePoints) expected.push_back(outputsAt(*builtIn, point));
    builtIn->terminate();
    auto given = startUnitWithTable(c, c.table());
    for (std::size_t i = 0; i < std::size(tablePoints); ++i) {
      const Outputs got = outputsAt(*given, tablePoints[i]);
      for (int k = 0; k < 10; ++k) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(got[k]), std::bit_cast<std::uint64_t>(expected[i][k]))
            << c.module << " point " << i << " output " << k;
      }
    }
  }
}

// A table of a unit twice the size (every displacement and loss doubled: the output factors of Qs,
// Ms, Vi and QL) gives twice the flows and torques; the next run, with another table, computes
// with that one, also where the new table lies where the last one lay; and the unit's own table
// after them is its own again.
TEST_F(UnitModuleTest, AGivenTableIsTheOneComputedWith) {
  constexpr int factorRow = 6;
  const auto scaled = [](std::vector<double> table, int width, double factor) {
    for (int set = 0; set < 40; ++set) {
      const int quantity = set % 5;
      if (quantity == 2) continue;  // Ps, never requested
      double& cell = table[static_cast<std::size_t>((set * 10 + factorRow) * width)];
      if (cell != 9999999.98765432) cell *= factor;
    }
    return table;
  };
  const std::array<double, 5> point = {80.0, 1200.0, 150.0, 1.0, 1.5e9};
  for (const TableCase& c : tableCases) {
    auto own = startUnit(c.module, c.configuration);
    const Outputs base = outputsAt(*own, point);
    own->terminate();
    const std::vector<double> table = c.table();
    const int width = static_cast<int>(table.size() / 400);
    for (const double factor : {2.0, 3.0}) {
      auto given = startUnitWithTable(c, scaled(table, width, factor));
      const Outputs got = outputsAt(*given, point);
      given->terminate();
      for (int k : {0, 1, 3, 4, 5, 6, 7, 8, 9}) {
        EXPECT_NEAR(got[k], factor * base[k], 1e-9 * std::fabs(factor * base[k]) + 1e-12)
            << c.module << " x" << factor << " output " << k;
      }
    }
    auto ownAgain = startUnit(c.module, c.configuration);
    EXPECT_EQ(outputsAt(*ownAgain, point), base) << c.module;
  }
}

}  // namespace
