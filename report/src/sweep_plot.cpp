// Sweep pictures: line plots and heat maps of the metrics over the axes of a plan.
#include "travon/study_plots.h"

#include <plplot/plstream.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

#include "page.h"

namespace travon::report {
namespace {

// Draws a parameter sweep as one PNG page with a title strip and a grid of panels. plotSweep first
// drops the axes of a product that do not vary, then picks the layout: line plots for one axis,
// for more than three or for cases that form no product, one heat map per metric for two axes, and
// a row of heat maps per metric for three. panelViewport has to place a panel before linePanel or
// heatPanel sets world coordinates in it and draws. finiteSpan supplies the ranges for both and
// widens flat ones, since the drawing code divides by their width.
constexpr int panelWidth = 520, panelHeight = 420, titleHeight = 60;
constexpr std::size_t maxMultiples = 8;  // values of a third axis drawn
constexpr std::size_t maxCellLabels = 150;
constexpr double textScale = 0.6;

// Accepts text only when the whole of it is a number, so "3 bar" or a leading space makes it a
// plain label.
std::optional<double> number(const std::string& text) {
  double v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
  return v;
}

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

std::string shortNumber(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4g", v);
  return text;
}

// An axis value as a label: a number as the cells are labelled (a stepped axis holds values such
// as 2.8333333333333333, too long for a tick), anything else as the plan writes it.
std::string valueLabel(const std::string& value) {
  const auto v = number(value);
  return v ? shortNumber(*v) : value;
}

// The panel at (column, row) of a page of `columns` x `rows` panels, with room for labels.
void panelViewport(plstream& pls, int column, int row, int columns, int rows, int height) {
  // Viewport coordinates grow upwards, so row 0 is placed just below the title strip. On a one-row
  // page of height 480 the strip takes 60 / 480, top is 0.875, and the viewport runs from about
  // 0.149 to 0.770.
  const double top = 1.0 - static_cast<double>(titleHeight) / height;
  const double w = 1.0 / columns, h = top / rows;
  pls.vpor(column * w + 0.22 * w, column * w + 0.80 * w, top - (row + 1) * h + 0.17 * h,
           top - row * h - 0.12 * h);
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
    const auto v = number(axis.values[i]);
    // One value that is no number, or one of zero or less on a log axis, turns the whole axis to
    // evenly spaced labels.
    if (!v || (axis.log && !(*v > 0))) {
      p.labelled = true;
      p.log = false;
      break;
    }
    // PLplot's log axes expect world coordinates already as log10: 1000 is placed at 3.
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
  // The grid goes first so that the frame and the curve lie over it; a labelled axis gets no
  // vertical grid lines.
  pls.box(p.labelled ? "" : "g", 0, 0, "g", 0, 0);
  pls.col0(pageAxisColour);
  pls.syax(5, 0);
  pls.box(p.labelled ? "bc" : (p.log ? "bcnstl" : "bcnst"), 0, 0, "bcnstv", 0, 0);
  if (p.labelled) {
    // Thins crowded labels: 30 of them give a step of 2 and 15 labels drawn, while 23 still give a
    // step of 1.
    const std::size_t every = std::max<std::size_t>(1, labels.size() / 12);
    for (std::size_t i = 0; i < labels.size(); i += every) {
      // mtex takes its position as a fraction of the viewport, not in world coordinates.
      pls.mtex("b", 1.5, (p.x[i] - xs.low) / (xs.high - xs.low), 0.5,
               plText(valueLabel(labels[i])).c_str());
    }
  }
  pls.mtex("b", 3.2, 0.5, 0.5, plText(xLabel).c_str());
  pls.mtex("t", 1.0, 0.5, 0.5, plText(metric.label).c_str());
  pls.col0(3);
  pls.width(2.0);
  // Draws each run of finite values as its own line, so gaps stay open: 1, 2, NaN, 4 gives one
  // line of two points, and the lone 4 shows only as a marker. p.x must have an entry for each y.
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

// A heat map of z[i][j] (x index i, y index j) in the current viewport, its colour scale `span`.
void heatPanel(plstream& pls, const SweepAxis& xAxis, const SweepAxis& yAxis,
               const std::vector<std::vector<double>>& z, Span span, const std::string& title,
               bool colourBar) {
  const std::size_t nx = xAxis.values.size(), ny = yAxis.values.size();
  pls.wind(0, static_cast<double>(nx), 0, static_cast<double>(ny));
  const bool labelCells = nx * ny <= maxCellLabels;
  for (std::size_t i = 0; i < nx; ++i) {
    for (std::size_t j = 0; j < ny; ++j) {
      const double v = z[i][j];
      PLFLT xs[] = {double(i), double(i + 1), double(i + 1), double(i)};
      PLFLT ys[] = {double(j), double(j), double(j + 1), double(j + 1)};
      // A NaN comes out of clamp as NaN, so shade is used only once v is known to be finite.
      const double shade = std::clamp((v - span.low) / (span.high - span.low), 0.0, 1.0);
      if (std::isfinite(v)) {
        pls.col1(shade);
        pls.fill(4, xs, ys);
      }
      if (labelCells) {
        // light text on the dark end of the colour map
        pls.col0(std::isfinite(v) && shade < 0.4 ? pageBackgroundColour : pageAxisColour);
        pls.schr(0, 0.8 * textScale);
        pls.ptex(i + 0.5, j + 0.5, 1, 0, 0.5, std::isfinite(v) ? shortNumber(v).c_str() : "-");
        pls.schr(0, textScale);
      }
    }
  }
  pls.col0(pageAxisColour);
  pls.box("bc", 0, 0, "bc", 0, 0);
  const std::size_t xEvery = std::max<std::size_t>(1, nx / 10), yEvery = std::max<std::size_t>(1, ny / 12);
  for (std::size_t i = 0; i < nx; i += xEvery)
    pls.mtex("b", 1.5, (i + 0.5) / nx, 0.5, plText(valueLabel(xAxis.values[i])).c_str());
  for (std::size_t j = 0; j < ny; j += yEvery)
    pls.mtex("lv", 0.8, (j + 0.5) / ny, 1.0, plText(valueLabel(yAxis.values[j])).c_str());
  pls.mtex("b", 3.2, 0.5, 0.5, plText(xAxis.label).c_str());
  pls.mtex("l", 5.5, 0.5, 0.5, plText(yAxis.label).c_str());
  pls.mtex("t", 1.0, 0.5, 0.5, plText(title).c_str());
  if (!colourBar) return;
  // Shaded bands rather than a gradient: the cairo driver keeps every gradient it draws.
  constexpr int bands = 32;
  std::vector<PLFLT> levels;
  for (int b = 0; b <= bands; ++b) levels.push_back(span.low + (span.high - span.low) * b / bands);
  drawColourBar(pls, levels, false);
}

}  // namespace

void plotSweep(const SweepPlot& whole, const std::string& outPath) {
  // Axes of a single value are the same in every case: the layout leaves them out.
  SweepPlot plot = whole;
  // The values of a product are indexed with the last axis running fastest. An axis of one value
  // multiplies the stride by 1, so dropping it leaves the indices unchanged. If no axis varies,
  // the first is kept so that one remains to plot against.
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
  // Three axes give a column per drawn value of the third and a row per metric. Otherwise panels
  // wrap after three: 5 metrics make 3 columns and (5 + 2) / 3 = 2 rows.
  const int columns = static_cast<int>(multiples ? thirdCount : std::min<std::size_t>(metrics, 3));
  const int rows = static_cast<int>(multiples ? metrics : (metrics + columns - 1) / columns);
  const int width = columns * panelWidth, height = titleHeight + rows * panelHeight;

  auto pls = openPage(outPath, PlotFormat::Png, width, height);
  useSequentialColourMap(*pls);
  pls->schr(0, textScale);
  pageTitle(*pls, plot.title);
  if (plot.metrics.empty()) {
    pls->mtex("t", -6.0, 0.5, 0.5, "no metrics in the plan");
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
      linePanel(*pls, axis->label, p, axis->values, plot.metrics[m], plot.metrics[m].values);
    }
    return;
  }

  const SweepAxis& xAxis = plot.axes[0];
  const SweepAxis& yAxis = plot.axes[1];
  const std::size_t nx = xAxis.values.size(), ny = yAxis.values.size();
  // The full length of the third axis, not thirdCount: it is the stride in the values even when
  // only the first eight are drawn.
  const std::size_t nz = multiples ? plot.axes[2].values.size() : 1;
  for (std::size_t m = 0; m < plot.metrics.size(); ++m) {
    const SweepMetric& metric = plot.metrics[m];
    // One scale for the metric's whole set of values, so colours compare between its panels and
    // one colour bar serves the row.
    const Span span = finiteSpan(metric.values);
    for (std::size_t k = 0; k < thirdCount; ++k) {
      std::vector<std::vector<double>> z(nx, std::vector<double>(ny, NAN));
      for (std::size_t i = 0; i < nx; ++i)
        for (std::size_t j = 0; j < ny; ++j) {
          // With ny = 3 and nz = 10, the cell i = 1, j = 2, k = 4 is value (3 + 2) * 10 + 4 = 54.
          // Cells beyond the end of the values keep their NAN and are drawn unpainted.
          const std::size_t id = (i * ny + j) * nz + k;
          if (id < metric.values.size()) z[i][j] = metric.values[id];
        }
      const int column = static_cast<int>(multiples ? k : m % columns);
      const int row = static_cast<int>(multiples ? m : m / columns);
      panelViewport(*pls, column, row, columns, rows, height);
      const std::string title =
          multiples ? metric.label + ", " + plot.axes[2].label + " = " +
                          valueLabel(plot.axes[2].values[k])
                    : metric.label;
      heatPanel(*pls, xAxis, yAxis, z, span, title, !multiples || k + 1 == thirdCount);
    }
  }
}

}  // namespace travon::report
