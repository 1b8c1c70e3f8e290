// Sweep pictures: line plots and heat maps of the metrics over the axes of a plan.
#include "travon/study_plots.h"

#include <plplot/plstream.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "page.h"
#include "sweep_layout.h"

namespace travon::report {
namespace {

constexpr int panelWidth = 520, panelHeight = 420, titleHeight = 60;
// A heat map's panel widens with its columns of cells, up to this many, so that their labels fit.
constexpr int heatCellWidth = 48;
constexpr std::size_t widenedColumns = 16;
// The plot's part of a panel's width, the rest left for the labels and the colour bar.
constexpr double plotLeft = 0.22, plotRight = 0.80;
constexpr std::size_t maxMultiples = 8;  // values of a third axis drawn
constexpr double textScale = 0.6;
constexpr double textReferencePage = 2 * panelWidth + titleHeight + panelHeight;  // width + height
constexpr double cellTextScale = 0.8;    // of textScale
// The width of a digit of PLplot's sans-serif text, of the character height it reports.
constexpr double charWidthPerHeight = 0.8;
// Of the vertical axis, lines of text: its tick labels' distance, its title's beyond them.
constexpr double tickOffset = 0.8, titleOffset = 2.0;

struct Span {
  double low, high;
};

Span finiteSpan(const std::vector<double>& values) {
  double low = INFINITY, high = -INFINITY;
  for (double v : values)
    if (std::isfinite(v)) low = std::min(low, v), high = std::max(high, v);
  // With no finite value, or no value at all, low stays above high.
  if (!(low <= high)) return {0, 1};
  // A flat range is widened around its value: values all at 200 give 190 to 210, and all at 0 give
  // plus and minus 1e-9.
  if (high - low <= 1e-12 * std::max(std::fabs(low), std::fabs(high))) {
    const double half = std::max(1e-9, std::fabs(low) * 0.05);
    return {low - half, high + half};
  }
  return {low, high};
}

// The panel at (column, row) of a page of `columns` x `rows` panels, with room for labels.
void panelViewport(plstream& pls, int column, int row, int columns, int rows, int height) {
  const double top = 1.0 - static_cast<double>(titleHeight) / height;
  const double w = 1.0 / columns, h = top / rows;
  pls.vpor(column * w + plotLeft * w, column * w + plotRight * w, top - (row + 1) * h + 0.17 * h,
           top - row * h - 0.12 * h);
}

// The current viewport's size, mm.
struct Extent {
  double width, height;
};

Extent viewportSize(plstream& pls) {
  PLFLT sx0, sx1, sy0, sy1, vx0, vx1, vy0, vy1;
  pls.gspa(sx0, sx1, sy0, sy1);
  pls.gvpd(vx0, vx1, vy0, vy1);
  return {(vx1 - vx0) * (sx1 - sx0), (vy1 - vy0) * (sy1 - sy0)};
}

TextSize currentText(plstream& pls) {
  PLFLT defaultHeight = 0, height = 0;
  pls.gchr(defaultHeight, height);
  return {height, charWidthPerHeight * height};
}

// The tick labels of values `pitch` mm apart along a horizontal axis, thinned to fit.
std::vector<std::size_t> horizontalTicks(const std::vector<std::string>& labels, double pitch,
                                         const TextSize& text) {
  std::vector<double> widths;
  for (const auto& l : labels) widths.push_back(labelWidth(l, text));
  return thinnedTicks(widths, pitch, text.charWidth);
}

std::vector<std::string> tickLabels(const SweepAxis& axis) {
  std::vector<std::string> labels;
  for (const auto& v : axis.values) labels.push_back(sweepTickLabel(v));
  return labels;
}

void pageTitle(plstream& pls, const std::string& title) {
  pls.vpor(0.0, 1.0, 0.0, 1.0);
  pls.wind(0, 1, 0, 1);
  pls.col0(pageAxisColour);
  pls.schr(0, 1.3 * textScale);
  pls.mtex("t", -1.8, 0.5, 0.5, plText(title).c_str());
  pls.schr(0, textScale);
}

// Positions of the axis values on a line plot: by value when every one is a number, else in
// order with the values as labels.
struct Positions {
  std::vector<double> x;
  bool labelled = false;
  bool log = false;
};

Positions positions(const SweepAxis& axis) {
  Positions p;
  p.log = axis.log;
  for (std::size_t i = 0; i < axis.values.size(); ++i) {
    const auto v = sweepAxisNumber(axis.values[i]);
    if (!v || (axis.log && !(*v > 0))) {
      p.labelled = true;
      p.log = false;
      break;
    }
    p.x.push_back(axis.log ? std::log10(*v) : *v);
  }
  if (p.labelled) {
    p.x.clear();
    for (std::size_t i = 0; i < axis.values.size(); ++i) p.x.push_back(static_cast<double>(i));
  }
  return p;
}

void linePanel(plstream& pls, const std::string& xLabel, const Positions& p,
               const std::vector<std::string>& labels, const SweepMetric& metric,
               const std::vector<double>& y) {
  Span xs = finiteSpan(p.x);
  const double pad = 0.04 * (xs.high - xs.low);
  xs = {xs.low - pad, xs.high + pad};
  Span ys = finiteSpan(y);
  const double ypad = 0.08 * (ys.high - ys.low);
  pls.wind(xs.low, xs.high, ys.low - ypad, ys.high + ypad);
  pls.col0(pageGridColour);
  pls.box(p.labelled ? "" : "g", 0, 0, "g", 0, 0);
  pls.col0(pageAxisColour);
  pls.syax(5, 0);
  pls.box(p.labelled ? "bc" : (p.log ? "bcnstl" : "bcnst"), 0, 0, "bcnstv", 0, 0);
  if (p.labelled) {
    const double pitch = viewportSize(pls).width / (xs.high - xs.low);
    for (std::size_t i : horizontalTicks(labels, pitch, currentText(pls))) {
      pls.mtex("b", 1.5, (p.x[i] - xs.low) / (xs.high - xs.low), 0.5, plText(labels[i]).c_str());
    }
  }
  pls.mtex("b", 3.2, 0.5, 0.5, plText(xLabel).c_str());
  pls.mtex("t", 1.0, 0.5, 0.5, plText(metric.label).c_str());
  pls.col0(3);
  pls.width(2.0);
  std::size_t start = 0;
  while (start < y.size()) {
    while (start < y.size() && !std::isfinite(y[start])) ++start;
    std::size_t end = start;
    while (end < y.size() && std::isfinite(y[end])) ++end;
    if (end - start >= 2) pls.line(static_cast<PLINT>(end - start), p.x.data() + start, y.data() + start);
    start = end;
  }
  for (std::size_t i = 0; i < y.size(); ++i) {
    if (std::isfinite(y[i])) pls.poin(1, &p.x[i], &y[i], 17);
  }
  pls.width(1.0);
}

// A heat map of z[i][j] (x index i, y index j) in the current viewport, its colour scale `scale`;
// with the colour bar, a note of the values the scale clips.
void heatPanel(plstream& pls, const SweepAxis& xAxis, const SweepAxis& yAxis,
               const std::vector<std::vector<double>>& z, const ColourScale& scale,
               const std::string& title, bool colourBar) {
  const std::size_t nx = xAxis.values.size(), ny = yAxis.values.size();
  pls.wind(0, static_cast<double>(nx), 0, static_cast<double>(ny));
  const Extent size = viewportSize(pls);
  const double cellWidth = size.width / static_cast<double>(nx);
  const double cellHeight = size.height / static_cast<double>(ny);
  pls.schr(0, cellTextScale * textScale);
  std::vector<double> values;
  for (const auto& column : z) values.insert(values.end(), column.begin(), column.end());
  const std::vector<std::string> labels = cellLabels(values, cellWidth, cellHeight, currentText(pls));
  for (std::size_t i = 0; i < nx; ++i) {
    for (std::size_t j = 0; j < ny; ++j) {
      const double v = z[i][j];
      PLFLT xs[] = {double(i), double(i + 1), double(i + 1), double(i)};
      PLFLT ys[] = {double(j), double(j), double(j + 1), double(j + 1)};
      const double shade = std::clamp((v - scale.low) / (scale.high - scale.low), 0.0, 1.0);
      if (std::isfinite(v)) {
        pls.col1(shade);
        pls.fill(4, xs, ys);
      }
      const std::string& label = labels[i * ny + j];
      if (!label.empty()) {
        // light text on the dark end of the colour map
        pls.col0(std::isfinite(v) && shade < 0.4 ? pageBackgroundColour : pageAxisColour);
        pls.ptex(i + 0.5, j + 0.5, 1, 0, 0.5, label.c_str());
      }
    }
  }
  pls.schr(0, textScale);
  pls.col0(pageAxisColour);
  pls.box("bc", 0, 0, "bc", 0, 0);
  const TextSize text = currentText(pls);
  const std::vector<std::string> xLabels = tickLabels(xAxis), yLabels = tickLabels(yAxis);
  for (std::size_t i : horizontalTicks(xLabels, cellWidth, text))
    pls.mtex("b", 1.5, (i + 0.5) / nx, 0.5, plText(xLabels[i]).c_str());
  // The labels of the vertical axis are written across it: each takes a line's height. Its
  // title stands clear of the widest.
  double widest = 0.0;
  for (std::size_t j : thinnedTicks(std::vector<double>(ny, text.height), cellHeight, 0.5 * text.height)) {
    pls.mtex("lv", tickOffset, (j + 0.5) / ny, 1.0, plText(yLabels[j]).c_str());
    widest = std::max(widest, labelWidth(yLabels[j], text));
  }
  pls.mtex("b", 3.2, 0.5, 0.5, plText(xAxis.label).c_str());
  pls.mtex("l", tickOffset + widest / text.height + titleOffset, 0.5, 0.5, plText(yAxis.label).c_str());
  pls.mtex("t", 1.0, 0.5, 0.5, plText(title).c_str());
  if (!colourBar) return;
  if (scale.clipped()) {
    pls.mtex("b", 4.6, 0.5, 0.5, plText(clippingNote(scale)).c_str());
  }
  // Shaded bands rather than a gradient: the cairo driver keeps every gradient it draws.
  constexpr int bands = 32;
  std::vector<PLFLT> levels;
  for (int b = 0; b <= bands; ++b) levels.push_back(scale.low + (scale.high - scale.low) * b / bands);
  drawColourBar(pls, levels, false);
}

}  // namespace

void plotSweep(const SweepPlot& whole, const std::string& outPath) {
  // Axes of a single value are the same in every case: the layout leaves them out.
  SweepPlot plot = whole;
  if (whole.product) {
    plot.axes.clear();
    for (const auto& a : whole.axes)
      if (a.values.size() > 1) plot.axes.push_back(a);
    if (plot.axes.empty() && !whole.axes.empty()) plot.axes.push_back(whole.axes.front());
  }
  const std::size_t metrics = std::max<std::size_t>(1, plot.metrics.size());
  const std::size_t axes = plot.axes.size();
  const bool lines = !plot.product || axes == 1 || axes > 3;
  const bool multiples = plot.product && axes == 3;
  const std::size_t thirdCount =
      multiples ? std::min(plot.axes[2].values.size(), maxMultiples) : 1;
  const int columns = static_cast<int>(multiples ? thirdCount : std::min<std::size_t>(metrics, 3));
  const int rows = static_cast<int>(multiples ? metrics : (metrics + columns - 1) / columns);
  // A heat map's cells keep room for their labels: its panel widens with the columns of cells.
  const std::size_t cellColumns = lines ? 0 : std::min(plot.axes[0].values.size(), widenedColumns);
  const int columnWidth = std::max(
      panelWidth, static_cast<int>(std::ceil(static_cast<double>(cellColumns * heatCellWidth) / (plotRight - plotLeft))));
  const int width = columns * columnWidth, height = titleHeight + rows * panelHeight;

  // Drawn on the canvas of the run's pages, rasterized in bands: written under a scratch name
  // and renamed into place once whole, at a fraction of the encoding work of the PNG driver.
  Page page(outPath, PlotFormat::Png, width, height, Raster::InBands);
  plstream* const pls = &*page;
  useSequentialColourMap(*pls);
  // PLplot sizes its text by the page's width and height; the panels have a size of their own,
  // and the text keeps that of a page of two panels side by side whatever the page holds.
  PLFLT defaultHeight = 0, scaledHeight = 0;
  pls->gchr(defaultHeight, scaledHeight);
  pls->schr(defaultHeight * textReferencePage / (width + height), textScale);
  pageTitle(*pls, plot.title);
  if (plot.metrics.empty()) {
    pls->mtex("t", -6.0, 0.5, 0.5, "no metrics in the plan");
    page.close();
    return;
  }

  if (lines) {
    SweepAxis caseAxis;
    const SweepAxis* axis = &caseAxis;
    if (plot.product && axes == 1) {
      axis = &plot.axes[0];
    } else {
      caseAxis.label = "case";
      for (std::size_t i = 0; i < plot.metrics.front().values.size(); ++i)
        caseAxis.values.push_back(std::to_string(i));
    }
    const Positions p = positions(*axis);
    for (std::size_t m = 0; m < plot.metrics.size(); ++m) {
      panelViewport(*pls, static_cast<int>(m % columns), static_cast<int>(m / columns), columns,
                    rows, height);
      linePanel(*pls, axis->label, p, tickLabels(*axis), plot.metrics[m], plot.metrics[m].values);
    }
    page.close();
    return;
  }

  const SweepAxis& xAxis = plot.axes[0];
  const SweepAxis& yAxis = plot.axes[1];
  const std::size_t nx = xAxis.values.size(), ny = yAxis.values.size();
  const std::size_t nz = multiples ? plot.axes[2].values.size() : 1;
  for (std::size_t m = 0; m < plot.metrics.size(); ++m) {
    const SweepMetric& metric = plot.metrics[m];
    const ColourScale scale = colourScale(metric.values);
    for (std::size_t k = 0; k < thirdCount; ++k) {
      std::vector<std::vector<double>> z(nx, std::vector<double>(ny, NAN));
      for (std::size_t i = 0; i < nx; ++i)
        for (std::size_t j = 0; j < ny; ++j) {
          const std::size_t id = (i * ny + j) * nz + k;
          if (id < metric.values.size()) z[i][j] = metric.values[id];
        }
      const int column = static_cast<int>(multiples ? k : m % columns);
      const int row = static_cast<int>(multiples ? m : m / columns);
      panelViewport(*pls, column, row, columns, rows, height);
      const std::string title =
          multiples ? metric.label + ", " + plot.axes[2].label + " = " +
                          sweepTickLabel(plot.axes[2].values[k])
                    : metric.label;
      heatPanel(*pls, xAxis, yAxis, z, scale, title, !multiples || k + 1 == thirdCount);
    }
  }
  page.close();
}

}  // namespace travon::report
