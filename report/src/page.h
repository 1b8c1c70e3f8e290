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

struct PageSize {
  int width, height;  // pixels (points in SVG)
};

// The page of `panels` stacked time panels.
PageSize timePageSize(std::size_t panels);

// Draws `panels` top to bottom on one page of timePageSize(panels.size()).
void drawTimePanels(const std::string& pageTitle, const std::vector<TimePanel>& panels,
                    const std::string& outPath, PlotFormat format);

// Values z[i][j] over a regular grid: x[i], y[j].
struct ContourMap {
  std::string title;
  std::vector<double> x, y;
  std::vector<std::vector<double>> z;
};

// The page of `maps` contour maps side by side.
PageSize contourPageSize(std::size_t maps);

// Draws the maps side by side with shared axis labels, each with its own colour bar.
void drawContourMaps(const std::string& pageTitle, const std::string& xLabel,
                     const std::string& yLabel, const std::vector<ContourMap>& maps,
                     const std::string& outPath, PlotFormat format);

}  // namespace travon::report
