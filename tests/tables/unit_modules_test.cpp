// The shipped tables as the built unit modules use them: in every quadrant of operation a module
// computes its loss model of the right mode (so each set sits where the four-quadrant calculation
// looks for it), and the torque efficiency that the unit block forms lies in its window.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "loss_models.h"
#include "travon/entry.h"
#include "travon/hosted_block.h"

namespace {

namespace fit = travon::fit;
using fit::Unit;
using fit::UnitMode;

constexpr int outQs = 0, outMs = 1, outVi = 3, outQL = 4, outMt = 6, outTorque = 9;

// Outputs of a started block (parameters [0.002], [configuration]) at one operating point.
std::array<double, 10> unitOutputs(const std::string& module, int configuration, double bt, double n, double dp,
                                   double modeSign) {
  travon::HostedBlock block(module, {{0.002}, {static_cast<double>(configuration)}});
  block.start();
  block.initializeConditions();
  block.setTime(0.0);
  block.setMajorStep(true);
  block.setHits(std::vector<bool>(block.tasks().size(), true));
  const std::array<double, 5> inputs = {bt, n, dp, modeSign, 1.5e9};
  std::copy(inputs.begin(), inputs.end(), block.input(0));
  block.outputs();
  std::array<double, 10> out;
  std::copy(block.output(0), block.output(0) + 10, out.begin());
  block.terminate();
  return out;
}

struct OperatingCase {
  const char* module;
  int configuration;
  double bt, n, dp;
  Unit unit;
  UnitMode mode;        // the mode the unit works in at this point
  bool requestsLeakage;  // Lundor does not request QL; Pirsel has none
  bool keptDisplacement;  // the displacement list is not the loss model's
};

TEST(UnitModules, ComputeTheLossModelOfTheRightModeInEveryQuadrant) {
  const std::vector<OperatingCase> cases = {
      {"Kesmar", 1, 100, 3003.6, 300, Unit::kesmar, UnitMode::motor, true, true},
      {"Kesmar", 1, 60, -2000, 300, Unit::kesmar, UnitMode::pump, true, false},
      {"Kesmar", 1, 60, 2000, -300, Unit::kesmar, UnitMode::pump, true, false},
      {"Kesmar", 1, 60, -2000, -300, Unit::kesmar, UnitMode::motor, true, true},
      {"Lundor", 0, 100, 2412, 300, Unit::lundor, UnitMode::pump, false, false},
      {"Lundor", 0, -70, 2000, 250, Unit::lundor, UnitMode::motor, false, false},
      {"Lundor", 0, 70, 2000, -250, Unit::lundor, UnitMode::motor, false, false},
      {"Lundor", 0, -70, 2000, -250, Unit::lundor, UnitMode::pump, false, false},
      {"Pirsel", 0, 100, 2000, 25, Unit::pirsel, UnitMode::pump, false, true},
      {"Pirsel", 0, -100, 3000, -30, Unit::pirsel, UnitMode::pump, false, true},
  };
  travon::WarningSink previous = travon::setWarningSink([](const std::string&) {});
  for (const OperatingCase& c : cases) {
    SCOPED_TRACE(std::string(c.module) + " at Bt " + std::to_string(c.bt) + ", n " + std::to_string(c.n) + ", dp " +
                 std::to_string(c.dp));
    const auto out = unitOutputs(c.module, c.configuration, c.bt, c.n, c.dp, 1.0);
    const fit::UnitLossModel model = fit::lossModel(c.unit, c.mode);
    const fit::OperatingPoint p{c.bt, c.n, c.dp};
    auto expectClose = [](double actual, double expected) { EXPECT_NEAR(actual, expected, 1e-3 * expected + 1e-6); };
    expectClose(out[outQs], fit::internalLossFlow_lpm(model, p));
    expectClose(out[outMs], fit::lossTorque_Nm(model, p));
    expectClose(out[outQL], c.requestsLeakage ? fit::caseLeakage_lpm(model, p) : 0.0);
    if (!c.keptDisplacement) expectClose(out[outVi], fit::displacement_cm3(model, p));
  }
  travon::setWarningSink(previous);
}

// Torque efficiency from the block's theoretical and shaft torques, the loss torque opposing the
// motion: a motor gives |Mt| - Ms (mode sign -1), a pump takes |Mt| + Ms (mode sign +1).
TEST(UnitModules, TorqueEfficiencyAsTheBlockFormsIt) {
  struct Case {
    const char* module;
    int configuration;
    double bt, n, dp, modeSign;
    bool motoring;
    double low, high;
  };
  const std::vector<Case> cases = {
      {"Kesmar", 1, 100, 3003.6, 300, -1.0, true, 0.94, 0.96},
      {"Lundor", 0, 100, 2412, 300, 1.0, false, 0.93, 0.95},
      {"Pirsel", 0, 100, 2000, 25, 1.0, false, 0.75, 0.88},
  };
  travon::WarningSink previous = travon::setWarningSink([](const std::string&) {});
  for (const Case& c : cases) {
    const auto out = unitOutputs(c.module, c.configuration, c.bt, c.n, c.dp, c.modeSign);
    const double mt = std::fabs(out[outMt]), shaft = std::fabs(out[outTorque]);
    const double efficiency = c.motoring ? shaft / mt : mt / shaft;
    EXPECT_GE(efficiency, c.low) << c.module;
    EXPECT_LE(efficiency, c.high) << c.module;
  }
  travon::setWarningSink(previous);
}

}  // namespace
