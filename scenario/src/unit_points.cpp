// A unit module hosted as a block of its own and evaluated point by point.
#include "travon/unit_points.h"

#include <algorithm>
#include <vector>

namespace travon::scenario {

namespace {

// The sample time the transmission runs its units at: the catalogue's default for the motor.
double unitSampleTime() {
  return catalogue::moduleFor(catalogue::Role::Motor).parameters.front().defaultValue;
}

// The block parameters: sample time, configuration and, with a table, its cells.
std::vector<std::vector<double>> unitParameters(const std::string& module, double configuration,
                                                const catalogue::UnitTable* table) {
  std::vector<std::vector<double>> parameters{{unitSampleTime()}, {configuration}};
  if (table == nullptr) return parameters;
  if (table->unit != module)
    throw UnitLayoutError("the table " + table->source + " is " + table->unit + "'s; the module '" + module +
                          "' takes a table of its own");
  parameters.push_back(table->cells);
  return parameters;
}

}  // namespace

UnitEvaluator::UnitEvaluator(const std::string& module, double configuration, const catalogue::UnitTable* table)
    : block_(module, unitParameters(module, configuration, table)) {
  if (block_.numInputPorts() != 1 || block_.inputWidth(0) != catalogue::unitInputCount ||
      block_.numOutputPorts() != 1 || block_.outputWidth(0) != catalogue::unitOutputCount)
    throw UnitLayoutError("the module '" + module +
                          "' is not a unit block: it needs one input of width 5 and one output of "
                          "width 10");
  if (block_.simstruct()->methods.mdlOutputs == nullptr)
    throw UnitLayoutError("the module '" + module + "' has no outputs method");
  block_.start();
  block_.initializeConditions();
  block_.setTime(0.0);
  block_.setMajorStep(true);
  block_.setHits(std::vector<bool>(block_.tasks().size(), true));
}

void UnitEvaluator::evaluate(const double* u, double* y) {
  std::copy(u, u + catalogue::unitInputCount, block_.input(0));
  block_.outputs();
  const double* out = block_.output(0);
  std::copy(out, out + catalogue::unitOutputCount, y);
}

void UnitEvaluator::terminate() { block_.terminate(); }

}  // namespace travon::scenario
