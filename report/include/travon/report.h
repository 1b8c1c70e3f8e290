// Results of a run, made readable: the MAT file, the overview and signal plots, efficiency maps.
//
// Owns: reading the results table (signals.csv, header cells "name [unit]"), writing signals.mat
// (libmatio), drawing plots (PLplot, cairo drivers), evaluating a unit module over a grid of
// operating points (map).
//
// May call: matio, PLplot, the hosted block of the platform (for maps). Knows nothing of solvers
// or hydraulics beyond the names of the signals it plots.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace travon::report {

// Bad input to a report function: a missing or unreadable file, a malformed table, an unknown
// signal name, an empty or malformed grid. what() is a message for the user.
class ReportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class MatVersion { V5, V73 };

// Writes matPath from the results table csvPath: a structure `travon` with a `time` column and one
// field per signal (named as in the table), plus `units` and `description` structures naming each
// field's unit and meaning. Reads the table once per signal, so memory is bounded by one column.
// Throws ReportError (missing file, bad table) or std::runtime_error (the MAT library failed).
void writeMatFile(const std::string& csvPath, const std::string& matPath,
                  MatVersion version = MatVersion::V73);

enum class PlotFormat { Png, Svg };

// The overview page of a transmission run: stacked time plots of pressures, speeds, torques,
// displacement settings, powers and overall efficiency. Signals absent from the table are left
// out of their panel; a panel with none of its signals is dropped.
void plotOverview(const std::string& csvPath, const std::string& outPath,
                  PlotFormat format = PlotFormat::Png);

// One time plot per chosen signal, stacked on a shared time axis. An unknown name throws
// ReportError listing the known names.
void plotSignals(const std::string& csvPath, const std::vector<std::string>& signals,
                 const std::string& outPath, PlotFormat format = PlotFormat::Png);

}  // namespace travon::report
