// Results of a run, made readable: the MAT file, the overview and signal plots, the interactive
// report page, efficiency maps.
//
// Owns: reading the results table (signals.csv, header cells "name [unit]"), writing signals.mat
// (HDF5 and zlib), drawing plots (PLplot, cairo drivers), writing the run's data into the report page
// (whose script, style and chart library live in report/web/), evaluating a unit module over a
// grid of operating points (map).
//
// May call: HDF5, PLplot, zlib, the hosted block of the platform (for maps). Knows nothing of solvers;
// of hydraulics it knows the names of the signals it plots and the efficiencies of a unit.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "travon/value_store.h"

namespace travon::report {

// Bad input to a report function: a missing or unreadable file, a malformed table, an unknown
// signal name, an empty or malformed grid. what() is a message for the user.
class ReportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A results table to read: signals.csv at csvPath, and its values when the run that wrote the file
// still holds them (every row of the file, each value the double its text reads back as). Given
// values, a reader takes the header from the file and the values from the store; values that do
// not fit the header (another column count) are not used.
struct ResultsSource {
  ResultsSource(std::string csvPath, const ValueStore* values = nullptr)
      : csvPath(std::move(csvPath)), values(values) {}
  ResultsSource(const char* csvPath) : csvPath(csvPath) {}

  std::string csvPath;
  const ValueStore* values = nullptr;
};

// Whether the last line of the results table csvPath is torn: a row without its line end, as a
// run that was killed while writing leaves it. Every reader of a table leaves such a line out;
// this says so to the user. Reads only the end of the file.
bool endsInTornLine(const std::string& csvPath);

// A one-line meaning of a signal name of the results, as signals.mat's `description` gives it;
// empty for a name it does not know.
std::string signalDescription(const std::string& name);

enum class MatVersion { V5, V73 };

// Writes matPath from the results table: a structure `travon` with a `time` column and one field
// per signal (named as in the table), plus `units` and `description` structures naming each
// field's unit and meaning. The values come from the table's store, or pass through a store of
// their own (ValueStore, its scratch file beside matPath) as the file is read: memory does not
// grow with the table. A MAT 7.3 file is written through HDF5, a version 5 file (at most 2 GB of
// values) as one compressed element. matPath is written under a temporary name and renamed into
// place when whole. Throws ReportError (missing file, bad table, a table too long for version 5)
// or std::runtime_error (no room for the scratch file or the MAT file, a failed write), leaving
// matPath as it was.
void writeMatFile(const ResultsSource& table, const std::string& matPath,
                  MatVersion version = MatVersion::V73);

enum class PlotFormat { Png, Svg };

// The overview page of a transmission run: stacked time plots of pressures, speeds, torques,
// displacement settings, powers and overall efficiency. Signals absent from the table are left
// out of their panel; a panel with none of its signals is dropped.
void plotOverview(const ResultsSource& table, const std::string& outPath,
                  PlotFormat format = PlotFormat::Png);

// Time plots of the chosen signals, stacked on a shared time axis, one panel per unit (signals of
// the same unit share a panel). An unknown name throws ReportError listing the known names.
void plotSignals(const ResultsSource& table, const std::vector<std::string>& signals,
                 const std::string& outPath, PlotFormat format = PlotFormat::Png);

// Prepares the plot driver on a thread of its own: the first page a process draws otherwise spends
// tens of milliseconds loading the cairo driver's libraries and the font configuration, which a
// run can do while it simulates. The fonts it loads are handed to the thread that calls wait(),
// which should be the one that draws. PLplot serves one thread at a time: draw no page while the
// preparation runs (wait() returns when it is done), and destroy this object only when no page
// is being drawn. A preparation that fails leaves the first page to do that work itself.
class PlotPreparation {
 public:
  PlotPreparation();
  ~PlotPreparation();
  PlotPreparation(const PlotPreparation&) = delete;
  PlotPreparation& operator=(const PlotPreparation&) = delete;
  void wait();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

struct ReportPageOptions {
  // A table of more rows than this is reduced, signal by signal, to the smallest and largest value
  // over each of maxRows / 2 time buckets (so peaks survive); the page says so.
  std::size_t maxRows = 300000;
  // The values of the folder's signals.csv, when the run that wrote it still holds them (as
  // ResultsSource::values).
  const ValueStore* values = nullptr;
};

// Writes the interactive report page of a results folder: one self-contained HTML file (chart
// library, script, style, data and summary inline; nothing is fetched when it opens) with the
// summary of summary.json, the overview's panels on one shared time axis (a unit module's signals
// grouped by unit instead) and a picker for every signal of signals.csv. A folder without
// summary.json, with an unreadable one, or a table without rows still gives a page that says so;
// so does a table whose last line was cut short by a run stopped while writing it (that line is
// left out).
// Values are written in single precision, time in double precision. The page is written to a
// scratch file beside outPath and renamed into place, so it is never left half written. Throws
// ReportError for a missing or malformed signals.csv, std::runtime_error when the page cannot be
// written.
void writeReportPage(const std::string& resultsDir, const std::string& outPath,
                     const ReportPageOptions& options = {});
// The report files of a run in `dir`, from its results table (dir/signals.csv) and summary.json
// (also after a failed run, for the rows it kept): signals.mat; with a plot format,
// overview.png/.svg (the overview page of a transmission run, or the speed, pressure difference,
// port flows and shaft torque of a unit-module run); with `page`, report.html. Each reads the
// table on its own, so the MAT file and the page are written on threads of their own while the
// plot is drawn. Every part is tried; returns the messages of those that failed.
std::vector<std::string> writeRunReport(const ResultsSource& table, const std::string& dir,
                                        bool transmission, MatVersion version,
                                        std::optional<PlotFormat> plot, bool page);
// The failures writeRunReport returned as the run's one error (std::runtime_error, the messages
// separated by "; "); nothing when there were none.
inline void throwReportFailures(const std::vector<std::string>& failures) {
  std::string all;
  for (const std::string& text : failures) all += (all.empty() ? "" : "; ") + text;
  if (!all.empty()) throw std::runtime_error(all);
}

// One axis of a map grid, "FROM:TO:STEP": FROM, FROM + STEP, ... while not past TO.
struct GridRange {
  double from = 0, to = 0, step = 0;
  std::vector<double> values() const;
};

// Parses "FROM:TO:STEP". Throws ReportError naming `option` for a malformed text, a step that is
// zero or not finite, a range without values (TO before FROM in the step's direction) or one of
// more than 1000 values.
GridRange parseGridRange(const std::string& text, const std::string& option);

// Volumetric, hydromechanical and total efficiency of a unit at one operating point, from its
// ten block outputs (theoretical flow 5, theoretical torque 6, port A flow 7, shaft torque 9):
//   pump  (asPUMP):  volumetric = port A flow / theoretical flow (the flow delivered),
//                    hydromechanical = theoretical torque / shaft torque;
//   motor (asMOTOR): volumetric = theoretical flow / -port A flow (the flow taken in),
//                    hydromechanical = shaft torque / theoretical torque;
//   total = volumetric x hydromechanical. The signs are those of the unit's own mode (positive
//   setting, speed and pressure difference); a zero denominator gives NaN.
struct UnitEfficiency {
  double volumetric, hydromechanical, total;
};
UnitEfficiency unitEfficiency(const double* outputs, int configuration);

struct MapSettings {
  std::string module;
  int configuration = 0;      // 0 asPUMP, 1 asMOTOR
  double displacement = 100;  // %, the setting Bt of every point
  GridRange speed;            // rpm
  GridRange pressure;         // bar, port A minus port B
  double bulkModulus = 1.5e9; // Pa
};

// The settings of a map of one of the transmission's units (Kesmar, Lundor, Pirsel): its
// configuration in the transmission, Bt 100 %, speed 200 rpm to the unit's normalising speed,
// pressure difference 20 bar to its normalising pressure, 40 steps each. Throws ReportError for
// another module name.
MapSettings defaultMapSettings(const std::string& module);

// Evaluates the unit module over the grid (speed x pressure difference) through its outputs
// method and writes outDir/map.csv (operating point, the ten outputs, the three efficiencies) and
// outDir/map.png (or .svg): contours of the three efficiencies over speed and pressure
// difference. Speeds, pressure differences and the setting must be positive (the efficiencies
// are those of the unit's own mode); the mode sign is that the transmission hands a unit working
// in its own mode. Throws ReportError for bad settings, LoadError or BlockError from the module,
// ReportError for a module without an outputs method.
void writeEfficiencyMap(const MapSettings& settings, const std::string& outDir,
                        PlotFormat format = PlotFormat::Png);

}  // namespace travon::report
