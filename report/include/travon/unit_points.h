// A unit module (Kesmar, Lundor, Pirsel, or one of the same port layout) evaluated at operating
// points through its outputs method: what `travon unit`, `travon map` and the Python binding share.
//
// Owns: hosting a unit module as a block of its own, the unit's input and output layout and the
// names of its outputs, the configuration and mode sign the transmission hands a unit.
//
// May call: the hosted block of the platform. Knows nothing of the unit's equations.
#pragma once

#include <array>
#include <string>

#include "travon/hosted_block.h"

namespace travon::report {

// Inputs of a unit block: Bt (%), n (rpm), dp (bar, port A minus port B), mode sign, bulk modulus
// (Pa). Outputs: the ten below, in the block's order.
inline constexpr int unitInputCount = 5;
inline constexpr int unitOutputCount = 10;

struct UnitOutputInfo {
  const char* name;  // as `travon unit` prints it
  const char* meaning;
  const char* unit;
};
extern const std::array<UnitOutputInfo, unitOutputCount> unitOutputs;

// Unit_configuration values.
inline constexpr int asPump = 0;
inline constexpr int asMotor = 1;

// The configuration the transmission gives a unit module: asMOTOR to the motor Kesmar, asPUMP to
// every other module.
int transmissionConfiguration(const std::string& module);

// The mode sign the transmission hands a unit turning forward with a positive setting against a
// positive pressure difference: +1 for a pump, -1 for a motor (any configuration other than
// asMOTOR counts as a pump). With it the loss torque adds to a pump's shaft torque and takes from
// a motor's.
double ownModeSign(double configuration);

class UnitEvaluator {
 public:
  // Hosts `module` with the parameters [0.002] (the sample time at which the transmission runs its
  // units) and [configuration], checks that it is a unit block (one input port of five, one output
  // port of ten, an outputs method), then starts and initialises it. Throws LoadError or BlockError
  // from the module, ReportError for a module of another layout.
  UnitEvaluator(const std::string& module, double configuration);

  // The ten outputs y at the operating point u (unitInputCount values), at time 0 and a major
  // step on which every task hits. Throws BlockError for an error the module reports.
  void evaluate(const double* u, double* y);

  // Ends the block (mdlTerminate, which re-arms the module's once-per-run warnings). The
  // destructor does it when this was not called.
  void terminate();

 private:
  HostedBlock block_;
};

}  // namespace travon::report
