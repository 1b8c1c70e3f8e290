// A unit module hosted as a block of its own and evaluated point by point.
#include "travon/unit_points.h"

#include <algorithm>
#include <vector>

#include "travon/report.h"

namespace travon::report {

namespace {

constexpr double unitSampleTime = 0.002;  // s, the rate at which the transmission runs its units

}  // namespace

// The order matters: entry i describes element i of the array evaluate fills. A missing row would
// still compile and leave the last entry empty.
const std::array<UnitOutputInfo, unitOutputCount> unitOutputs = {{
    {"Qs", "loss flow between the ports", "l/min"},
    {"Ms", "loss torque", "N m"},
    {"Ps", "third characteristic (not requested)", "-"},
    {"Vi", "displacement", "cm3/rev"},
    {"QL", "leakage flow", "l/min"},
    {"Qt", "theoretical flow", "l/min"},
    {"Mt", "theoretical torque", "N m"},
    {"QA", "flow at port A (out of the unit)", "l/min"},
    {"QB", "flow at port B (out of the unit)", "l/min"},
    {"M", "effective shaft torque", "N m"},
}};

// The match is exact and case-sensitive; every other name, even an unknown one, yields asPump
// without an error.
int transmissionConfiguration(const std::string& module) {
  return module == "Kesmar" ? asMotor : asPump;
}

double ownModeSign(double configuration) { return configuration == asMotor ? -1.0 : 1.0; }

// Block parameters are positional, each a one-element vector: sample time first, then
// configuration.
UnitEvaluator::UnitEvaluator(const std::string& module, double configuration)
    : block_(module, {{unitSampleTime}, {configuration}}) {
  // The port count is tested first, so the short-circuit keeps port 0 from being queried unless it
  // is the sole port. evaluate relies on these widths for its fixed-size copies.
  if (block_.numInputPorts() != 1 || block_.inputWidth(0) != unitInputCount ||
      block_.numOutputPorts() != 1 || block_.outputWidth(0) != unitOutputCount)
    throw ReportError("the module '" + module +
                      "' is not a unit block: it needs one input of width 5 and one output of "
                      "width 10");
  if (block_.simstruct()->methods.mdlOutputs == nullptr)
    throw ReportError("the module '" + module + "' has no outputs method");
  block_.start();
  block_.initializeConditions();
  block_.setTime(0.0);
  block_.setMajorStep(true);
  // Time, major step and hits are set once here, so each evaluate runs at t = 0 with every task
  // due.
  block_.setHits(std::vector<bool>(block_.tasks().size(), true));
}

// u must hold unitInputCount values and y have room for unitOutputCount.
void UnitEvaluator::evaluate(const double* u, double* y) {
  std::copy(u, u + unitInputCount, block_.input(0));
  block_.outputs();
  const double* out = block_.output(0);
  std::copy(out, out + unitOutputCount, y);
}

void UnitEvaluator::terminate() { block_.terminate(); }

}  // namespace travon::report
