// The pictures of studies: what each metric of a sweep did over the axes of its plan, the
// efficiency map of the transmission over its operating points, and contour maps over a regular
// grid (a unit's efficiency map).
#pragma once

#include <string>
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
