// The pictures of studies: what each metric of a sweep did over the axes of its plan, the
// efficiency map of the transmission over its operating points, and contour maps over a regular
// grid (a unit's efficiency map).
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "travon/report.h"

namespace travon::report {

struct SweepAxis {
  std::string label;                // "inputs.pump_speed [rpm]"
  std::vector<std::string> values;  // as the plan writes them
  bool log = false;                 // values spaced on a log scale
};

struct SweepMetric {
  std::string label;           // "mean_motor_speed [rpm]"
  std::vector<double> values;  // one per case, by case index; NaN where the case has none
};

struct SweepPlot {
  std::string title;
  bool product = true;  // the cases are every combination of the axes, the last varying fastest
  std::vector<SweepAxis> axes;
  std::vector<SweepMetric> metrics;
};

// Draws the sweep into a PNG file: for a product of one axis a line plot per metric over the
// axis values; of two axes a heat map per metric (the first axis across, the second up, each
// cell labelled with its value where the label fits); of three, small multiples of those heat
// maps, one per value of the third axis, in a row per metric. Anything else (a list of cases,
// more axes) is drawn as a line plot per metric over the case index. Numeric axis values are
// placed by value on line plots (on a log scale for a log axis); heat map cells are placed in
// order, the axis values as tick labels (numbers as %g writes them, other values as the plan
// does), thinned where they would touch. A heat map's colour scale clips far-out values and says
// so under the map.
// Throws ReportError when the file cannot be written.
void plotSweep(const SweepPlot& plot, const std::string& outPath);

// The interactive page of a sweep (sweep.html): its summary, the table of its cases and, for a
// plan of one to three axes that vary, a chart of each charted column over them.
struct SweepPage {
  std::string title;   // "Sweep of test_bench.toml (12 cases)"
  std::string folder;  // the sweep's folder, as the page names it
  std::vector<std::pair<std::string, std::string>> facts;  // the summary: label, value
  bool product = true;  // as SweepPlot's
  std::vector<SweepAxis> axes;
  std::size_t cases = 0;  // in the plan
  // sweep.csv: its header cells ("name [unit]") and rows (the case id first), each cell as the
  // file holds it.
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
  std::size_t statusColumn = 0, errorColumn = 0;
  std::vector<std::size_t> charted;  // the columns drawn over the axes (the metrics)
  // Per row: where the case's own report page is, relative to the page; empty when it has none.
  std::vector<std::string> casePages;
};

// Writes the page into outPath: one self-contained HTML file (chart library, script, style and
// data inline; nothing is fetched when it opens) with the cases as a table that sorts by any
// column, failed cases marked with their error, each case linked to its page where it has one;
// for a product of one axis a line chart of each charted column over it, of two a heat map (the
// first axis across, the second up) whose colour scale clips far-out values as sweep.png's does
// and says so, of three a row of those heat maps, one per value of the third axis; each case's
// values shown on hover. (An axis of one value holds for every case and is not charted over.) The file is written under a scratch name and
// renamed over outPath (a link standing there is replaced, never written through). Throws
// std::runtime_error when it cannot be written.
void writeSweepPage(const SweepPage& page, const std::string& outPath);

}  // namespace travon::report

namespace travon::report {

// Values over a curvilinear grid of operating points: point (i, j) lies at (speed[i][j],
// torque[i][j]); z[i][j] is NaN where the point has no value.
struct OperatingMapPanel {
  std::string title;
  std::vector<std::vector<double>> z;
};

struct OperatingMap {
  std::string title;
  std::vector<std::vector<double>> speed, torque;  // rpm, N·m
  std::vector<std::vector<bool>> settled;
  std::vector<OperatingMapPanel> panels;
  std::vector<double> envelopeSpeed, envelopeTorque;  // the relief setting's torque over speed
};

// Draws the panels side by side into a PNG file: filled contours of each panel's values over
// motor speed x motor torque (through the grid of operating points), every point marked (a red
// ring where not settled), and the relief envelope as a line. Throws ReportError when the file
// cannot be written.
void plotOperatingMap(const OperatingMap& map, const std::string& outPath);

// Values z[i][j] over a regular grid: x[i], y[j].
struct ContourMap {
  std::string title;
  std::vector<double> x, y;
  std::vector<std::vector<double>> z;
};

// Draws the maps side by side with shared axis labels, each with its own colour bar, into outPath.
void drawContourMaps(const std::string& pageTitle, const std::string& xLabel,
                     const std::string& yLabel, const std::vector<ContourMap>& maps,
                     const std::string& outPath, PlotFormat format);

}  // namespace travon::report
