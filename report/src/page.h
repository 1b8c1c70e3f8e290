// A page of plots drawn with PLplot's cairo drivers: stacked time panels sharing one time axis,
// or a row of filled contour maps.
#pragma once

#include <string>
#include <vector>

#include "series.h"
#include "travon/report.h"

namespace travon::report {

struct Curve {
  std::string label;
  Series series;
  bool rightAxis = false;  // drawn against the panel's second axis
};

struct TimePanel {
  std::string title;
  std::string axisLabel;       // with unit, "pressure [bar]"
  std::vector<Curve> curves;
  std::string rightAxisLabel;  // empty: no second axis
  double rightMin = 0, rightMax = 1;
};

// Draws `panels` top to bottom on one page of `width` pixels, each panel `panelHeight` high.
void drawTimePanels(const std::string& pageTitle, const std::vector<TimePanel>& panels,
                    const std::string& outPath, PlotFormat format, int width = 1400,
                    int panelHeight = 330);

// Values z[i][j] over a regular grid: x[i], y[j].
struct ContourMap {
  std::string title;
  std::vector<double> x, y;
  std::vector<std::vector<double>> z;
};

// Draws the maps side by side with shared axis labels, each with its own colour bar.
void drawContourMaps(const std::string& pageTitle, const std::string& xLabel,
                     const std::string& yLabel, const std::vector<ContourMap>& maps,
                     const std::string& outPath, PlotFormat format);

}  // namespace travon::report
