// A unit module (Kesmar, Lundor, Pirsel, or one of the same port layout) evaluated at operating
// points through its outputs method: what `travon unit`, `travon map` and the bindings share.
//
// Owns: hosting a unit module as a block of its own and checking its port layout. The unit's
// inputs and outputs, its configuration and mode sign are the catalogue's (travon/catalogue.h).
//
// May call: the hosted block of the platform. Knows nothing of the unit's equations.
#pragma once

#include <stdexcept>
#include <string>

#include "travon/catalogue.h"
#include "travon/hosted_block.h"
#include "travon/unit_tables.h"

namespace travon::scenario {

// A module that is not a unit block: another port layout or no outputs method.
class UnitLayoutError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class UnitEvaluator {
 public:
  // Hosts `module` with the parameters [sample time] (the one at which the transmission runs its
  // units) and [configuration], and with a `table` also its cells as the third parameter (the unit
  // then computes with that coefficient table instead of its own); checks that it is a unit block
  // (one input port of five, one output port of ten, an outputs method), then starts and
  // initialises it. Throws LoadError or BlockError from the module, UnitLayoutError for a module
  // of another layout or a table of another unit.
  UnitEvaluator(const std::string& module, double configuration,
                const catalogue::UnitTable* table = nullptr);

  // The ten outputs y at the operating point u (catalogue::unitInputCount values), at time 0 and
  // a major step on which every task hits. Throws BlockError for an error the module reports.
  void evaluate(const double* u, double* y);

  // Ends the block (mdlTerminate, which re-arms the module's once-per-run warnings). The
  // destructor does it when this was not called.
  void terminate();

 private:
  HostedBlock block_;
};

}  // namespace travon::scenario
