// Where a run leaves the data: each unit's operating points against the fitted range of its
// coefficient table. A table fitted up to 455 bar says nothing of a unit at 520 bar, where the
// reliefs open; the run then says so, once per unit and quantity, with its largest excursion.
//
// Owns: the watch over the units' speed and pressure difference, and the warning texts. The
// ranges are the tables' (travon/unit_tables.h), the operating points those the units were given
// (the transmission's unit inputs, or a unit run's inputs).
//
// May call: the engine's block, the scenario's environment, the unit tables.
#pragma once

#include <string>
#include <vector>

#include "travon/hosted_block.h"
#include "travon/scenario.h"
#include "travon/scenario_environment.h"
#include "travon/unit_tables.h"

namespace travon::scenario {

class TableRangeWatch {
 public:
  // The units of a transmission run (pump, motor and charge pump, with the tables the scenario's
  // machine gives them, else their own) or the unit of a unit-module run (one of the catalogue's
  // units, on its own table); none for another module.
  TableRangeWatch(const Scenario& scenario, const ScenarioEnvironment& environment);

  // At every major step: the operating points the units held over the step.
  void step(double t, HostedBlock& block, const double* envStates);

  // One text per unit and quantity (speed, pressure difference) that left its table's range: the
  // unit, the range and its source, the largest excursion and when it was.
  std::vector<std::string> warnings() const;

 private:
  struct Excursion {
    double beyond = 0.0;  // how far outside the range, in the quantity's unit; 0: never
    double value = 0.0;
    double time = 0.0;
  };
  struct Watched {
    std::string unit, kind;
    std::string source;  // "its built-in table", "its table FILE", and the size it is scaled to
    double speedMin, speedMax, pressureMin, pressureMax;
    int signal;  // first of its inputs (bt, n, dp) in the block's signals; -1: the run's inputs
    Excursion speed, pressure;
  };
  void add(const catalogue::UnitTable& table, int signal, const std::string& scaled);

  const ScenarioEnvironment& environment_;
  std::vector<Watched> units_;
};

}  // namespace travon::scenario
