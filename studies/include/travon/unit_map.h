// Efficiency maps of a unit module (`travon map`): the unit evaluated over a grid of speeds and
// pressure differences through its outputs method, written as map.csv and drawn as contours.
//
// Owns: map grids ("FROM:TO:STEP"), a unit's efficiencies from its outputs, the map's settings and
// defaults, map.csv. The unit's names, units, configuration and normalising values are the
// catalogue's (travon/catalogue.h); the contours are drawn by the report library.
//
// May call: the unit evaluator (travon/unit_points.h), the catalogue, the report's contour plots.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "travon/catalogue.h"
#include "travon/report.h"
#include "travon/unit_tables.h"

namespace travon::studies {

// Bad map settings: a malformed or empty grid, a setting outside the unit's own mode, a module
// without map defaults. what() is a message for the user.
class MapError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One axis of a map grid, "FROM:TO:STEP": FROM, FROM + STEP, ... while not past TO.
struct GridRange {
  double from = 0, to = 0, step = 0;
  std::vector<double> values() const;
};

// Parses "FROM:TO:STEP". Throws MapError naming `option` for a malformed text, a step that is
// zero or not finite, a range without values (TO before FROM in the step's direction) or one of
// more than 1000 values.
GridRange parseGridRange(const std::string& text, const std::string& option);

// Volumetric, hydromechanical and total efficiency of a unit at one operating point, from its
// ten block outputs (theoretical_flow, theoretical_torque, flow_a, shaft_torque):
//   pump  (asPUMP):  volumetric = flow_a / theoretical_flow (the flow delivered),
//                    hydromechanical = theoretical_torque / -shaft_torque;
//   motor (asMOTOR): volumetric = theoretical_flow / -flow_a (the flow taken in),
//                    hydromechanical = shaft_torque / theoretical_torque;
//   total = volumetric x hydromechanical. The signs are those of the unit's own mode (positive
//   setting, speed and pressure difference); a zero denominator gives NaN.
struct UnitEfficiency {
  double volumetric, hydromechanical, total;
};
UnitEfficiency unitEfficiency(const double* outputs, int configuration);

struct UnitMapSettings {
  std::string module;
  int configuration = 0;      // 0 asPUMP, 1 asMOTOR
  double displacement = 100;  // %, the setting Bt of every point
  GridRange speed;            // rpm
  GridRange pressure;         // bar, port A minus port B
  double bulkModulus = catalogue::defaultBulkModulus;  // Pa
  std::optional<catalogue::UnitTable> table;  // the coefficient table to run the unit on; none: its own
};

// The settings of a map of one of the catalogue's units (Kesmar, Lundor, Pirsel): its
// configuration in the transmission, Bt 100 %, speed 200 rpm to the unit's normalising speed,
// pressure difference 20 bar to its normalising pressure, 40 steps each; with a table, the speed
// and the pressure difference up to the ends of the table's fitted range instead. Throws MapError
// for another module name.
UnitMapSettings defaultUnitMapSettings(const std::string& module,
                                       const catalogue::UnitTable* table = nullptr);

// Evaluates the unit module over the grid (speed x pressure difference) through its outputs
// method and writes outDir/map.csv (operating point, the ten outputs, the three efficiencies) and
// outDir/map.png (or .svg): contours of the three efficiencies over speed and pressure
// difference. Speeds, pressure differences and the setting must be positive (the efficiencies
// are those of the unit's own mode); the mode sign is that the transmission hands a unit working
// in its own mode. Throws MapError for bad settings, LoadError or BlockError from the module,
// scenario::UnitLayoutError for a module that is not a unit block.
void writeUnitMap(const UnitMapSettings& settings, const std::string& outDir,
                  report::PlotFormat format = report::PlotFormat::Png);

}  // namespace travon::studies
