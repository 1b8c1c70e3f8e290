// A page of plots drawn with PLplot's cairo drivers: stacked time panels sharing one time axis,
// or a row of filled contour maps.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "png_canvas.h"
#include "series.h"
#include "travon/output.h"
#include "travon/report.h"
#include "travon/study_plots.h"

class plstream;

namespace travon::report {

// Colour map 0 of every page: background, axes, grid, then the curve colours.
inline constexpr int pageBackgroundColour = 0, pageAxisColour = 1, pageGridColour = 2;

// A page of width x height pixels (points in SVG) on the cairo driver of `format`, colour map 0
// set, ready to draw; the stream writes the file when it is destroyed. Throws ReportError when
// the file cannot be written.
std::unique_ptr<plstream> openPage(const std::string& outPath, PlotFormat format, int width,
                                   int height);

// The same page, drawn on a PngCanvas when it is a PNG (PLplot's extcairo driver), rasterized as
// `raster` says and written by close() with settings chosen for these pages (cairo's own PNG writer
// compresses harder, at a cost the page does not need); an SVG page is openPage's. Either
// is written under a temporary name beside outPath (output::ReplacingFile) and renamed into place
// by close() once whole: a reader never sees half a plot. close() throws ReportError when the
// file cannot be written whole, leaving outPath as it was; a page destroyed without close() leaves
// outPath untouched.
class Page {
 public:
  Page(const std::string& outPath, PlotFormat format, int width, int height, Raster raster);
  ~Page();
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;
  plstream* operator->() { return pls_.get(); }
  plstream& operator*() { return *pls_; }
  void close();

 private:
  output::ReplacingFile file_;
  std::unique_ptr<PngCanvas> canvas_;  // a PNG page's drawing
  std::unique_ptr<plstream> pls_;
};

// The colour (of colour map 0) of the k-th curve of a panel.
int curveColour(std::size_t k);

// Text for PLplot, which reads '#' as the start of an escape sequence.
std::string plText(const std::string& text);

// The sequential colour map of every contour and heat map, from dark blue through green to yellow:
// red, green and blue (0 to 1) at evenly spaced stops from the low end to the high end.
inline constexpr double sequentialColourStops[5][3] = {{0.267, 0.005, 0.329},
                                                       {0.231, 0.322, 0.545},
                                                       {0.129, 0.569, 0.549},
                                                       {0.369, 0.788, 0.384},
                                                       {0.992, 0.906, 0.145}};

// That map as PLplot's colour map 1.
void useSequentialColourMap(plstream& pls);

// A colour bar right of the current viewport, one shaded band between each two of `levels`, with
// the level values as labels when `labelled`.
void drawColourBar(plstream& pls, const std::vector<double>& levels, bool labelled);
// PLplot colours band i of a shaded map or colour bar of n levels as i / (n - 2): it takes three
// levels at the least (two bands), else its colour is 0 / 0.
inline constexpr std::size_t fewestShadeLevels = 3;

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

// A panel below the time panels that is no time plot (the overview's energy flow): its height in
// pixels, its title, and how it is drawn once the viewport is set to it, given the page's text
// scale.
struct ExtraPanel {
  int height;
  std::string title;
  std::function<void(plstream& pls, double textScale)> draw;
};

// The page of `panels` stacked time panels, and an extra panel of `extraHeight` pixels below them.
PageSize timePageSize(std::size_t panels, int extraHeight = 0);

// The title of a run's page of time panels: "Travon run: <scenario>", the scenario as the run's
// summary.json beside the table names it (a table without one is named after its folder).
std::string runPageTitle(const std::string& csvPath);

// Draws `panels` top to bottom on one page of timePageSize(panels.size()), and `extra` below them.
void drawTimePanels(const std::string& pageTitle, const std::vector<TimePanel>& panels,
                    const std::string& outPath, PlotFormat format,
                    const ExtraPanel* extra = nullptr);

// The page of `maps` contour maps side by side.
PageSize contourPageSize(std::size_t maps);

}  // namespace travon::report
