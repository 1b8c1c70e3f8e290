// Results of a run, made readable: the MAT file, the overview and signal plots, the interactive
// report page (the pictures of studies: travon/study_plots.h).
//
// Owns: reading the results table (signals.csv, header cells "name [unit]"), writing signals.mat
// (HDF5 and zlib), drawing plots (PLplot, cairo drivers), writing the run's data into the report page
// (whose script, style and chart library live in report/web/).
//
// May call: HDF5, PLplot, zlib, the module catalogue (for the signals' meanings). Knows nothing of
// solvers; of hydraulics it knows the names of the signals it plots.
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

// A results table read whole, by the reader every command uses: comment lines skipped, a torn
// last line left out, every row as wide as the header of distinct names. Throws ReportError
// naming the file and the line of what it cannot read.
struct ResultsColumns {
  std::vector<std::string> names;
  std::vector<std::string> units;          // empty where a header cell has none
  std::vector<std::vector<double>> values;  // values[column][row]
};
ResultsColumns readResultsTable(const std::string& csvPath);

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

}  // namespace travon::report
