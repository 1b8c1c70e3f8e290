// Drawing with PLplot. Every page is one plstream on a cairo driver.
#include "page.h"

#include <plplot/plstream.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include <cairo-tee.h>
#include <cairo.h>
#include <pango/pangocairo.h>

namespace travon::report {

namespace {

// Colour map 0: background, axes, grid, then one colour per curve.
constexpr int backgroundColour = 0, axisColour = 1, gridColour = 2, firstCurveColour = 3;
constexpr int palette[][3] = {{255, 255, 255}, {0, 0, 0},      {205, 205, 205}, {31, 119, 180},
                              {255, 127, 14},  {44, 160, 44},  {214, 39, 40},   {148, 103, 189},
                              {140, 86, 75},   {227, 119, 194}, {127, 127, 127}, {188, 189, 34},
                              {23, 190, 207}};
constexpr int paletteSize = sizeof(palette) / sizeof(palette[0]);


struct Range {
  double low = 0, high = 0;
};

// Whether an axis over [low, high] is too narrow to label. PLplot steps its ticks by adding the
// tick spacing to a value; over a span a few units in the last place wide the sum never moves and
// the drawing never ends. Narrower than this fraction of the values' magnitude is too narrow.
constexpr double narrowestAxisSpan = 1e-12;
bool tooNarrowToLabel(double low, double high) {
  return high - low <= narrowestAxisSpan * std::max(std::fabs(low), std::fabs(high));
}
// How far a span too narrow to label is opened: a tenth of its values, at least 1.
double openedSpan(double value) { return std::max(1.0, std::fabs(value) * 0.1); }

// The span of the finite values of the curves on one axis, widened a little so that no curve runs
// along the frame; a flat or empty span is opened around its value.
Range curveRange(const std::vector<Curve>& curves, bool rightAxis) {
  double low = INFINITY, high = -INFINITY;
  for (const auto& c : curves)
    if (c.rightAxis == rightAxis)
      for (double v : c.series.value)
        if (std::isfinite(v)) low = std::min(low, v), high = std::max(high, v);
  if (!(low <= high)) return {-1, 1};
  if (tooNarrowToLabel(low, high)) {
    const double half = openedSpan(low);
    return {low - half, high + half};
  }
  const double pad = 0.06 * (high - low);
  return {low - pad, high + pad};
}

// Draws a series as lines between its finite points; NaN breaks the line.
void drawSeries(plstream& pls, const Series& s) {
  std::size_t start = 0;
  const std::size_t n = s.value.size();
  while (start < n) {
    while (start < n && !std::isfinite(s.value[start])) ++start;
    std::size_t end = start;
    while (end < n && std::isfinite(s.value[end])) ++end;
    if (end - start >= 2)
      pls.line(static_cast<PLINT>(end - start), s.time.data() + start, s.value.data() + start);
    else if (end - start == 1)
      pls.poin(1, s.time.data() + start, s.value.data() + start, 1);
    start = end;
  }
}

// The legend of a panel, in one row at the right end of the strip above it; its text is
// `textScale` times PLplot's default character height.
void drawLegend(plstream& pls, const std::vector<Curve>& curves, double textScale) {
  std::vector<std::string> texts;
  std::vector<const char*> text;
  std::vector<PLINT> options, textColours, lineColours, lineStyles;
  std::vector<PLFLT> lineWidths;
  for (std::size_t k = 0; k < curves.size(); ++k) texts.push_back(plText(curves[k].label));
  for (std::size_t k = 0; k < curves.size(); ++k) {
    text.push_back(texts[k].c_str());
    options.push_back(PL_LEGEND_LINE);
    textColours.push_back(axisColour);
    lineColours.push_back(curveColour(k));
    lineStyles.push_back(1);
    lineWidths.push_back(2.5);
  }
  PLFLT legendWidth = 0, legendHeight = 0;
  const auto count = static_cast<PLINT>(curves.size());
  pls.legend(&legendWidth, &legendHeight, PL_LEGEND_ROW_MAJOR,
             PL_POSITION_RIGHT | PL_POSITION_INSIDE, 0.0, 0.0, 0.04,
             backgroundColour, axisColour, 1, 1, count, count, options.data(), 0.8, textScale, 1.5, 0.0,
             textColours.data(), text.data(), nullptr, nullptr, nullptr, nullptr,
             lineColours.data(), lineStyles.data(), lineWidths.data(), nullptr, nullptr, nullptr,
             nullptr);
}

// A pleasant spacing of about `span` / 10: 1, 2 or 5 times a power of ten.
double levelStep(double span) {
  const double raw = span / 10.0;
  const double decade = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0})
    if (m * decade >= raw) return m * decade;
  return 10.0 * decade;
}

double timeEnd(const std::vector<TimePanel>& panels, bool last) {
  double t = last ? -INFINITY : INFINITY;
  for (const auto& p : panels)
    for (const auto& c : p.curves)
      for (double v : c.series.time)
        if (std::isfinite(v)) t = last ? std::max(t, v) : std::min(t, v);
  return t;
}

}  // namespace

int curveColour(std::size_t k) {
  return firstCurveColour + static_cast<int>(k % (paletteSize - firstCurveColour));
}

// PLplot reads '#' as the start of an escape sequence.
std::string plText(const std::string& text) {
  std::string escaped;
  for (char c : text) escaped += c == '#' ? std::string("##") : std::string(1, c);
  return escaped;
}

void useSequentialColourMap(plstream& pls) {
  constexpr int stops = std::size(sequentialColourStops);
  PLFLT at[stops], red[stops], green[stops], blue[stops];
  for (int k = 0; k < stops; ++k) {
    at[k] = static_cast<PLFLT>(k) / (stops - 1);
    red[k] = sequentialColourStops[k][0];
    green[k] = sequentialColourStops[k][1];
    blue[k] = sequentialColourStops[k][2];
  }
  pls.scmap1n(256);
  pls.scmap1l(true, stops, at, red, green, blue, nullptr);
}

void drawColourBar(plstream& pls, const std::vector<double>& levels, bool labelled) {
  const char* axisOptions[] = {"bcvtm"};
  PLFLT ticks[] = {0.0};
  PLINT subTicks[] = {0};
  PLINT counts[] = {static_cast<PLINT>(levels.size())};
  const PLFLT* values[] = {levels.data()};
  PLFLT width = 0, height = 0;
  pls.colorbar(&width, &height, PL_COLORBAR_SHADE | (labelled ? PL_COLORBAR_SHADE_LABEL : 0),
               PL_POSITION_RIGHT | PL_POSITION_OUTSIDE, 0.03, 0.0, 0.04, 1.0, pageBackgroundColour,
               pageAxisColour, 1, 0.0, 0.0, 0, 0.0, 0, nullptr, nullptr, 1, axisOptions, ticks,
               subTicks, counts, values);
}

namespace {

// Colour map 0, then the first page.
void startPage(plstream& pls) {
  pls.scmap0n(paletteSize);
  for (int i = 0; i < paletteSize; ++i) pls.scol0(i, palette[i][0], palette[i][1], palette[i][2]);
  pls.init();
  pls.adv(0);
}

// The drivers end the process when they cannot write: find out first.
void checkWritable(const std::string& outPath) {
  if (!std::ofstream(outPath, std::ios::binary))
    throw ReportError("cannot write the plot '" + outPath + "'");
}

// Whether an SVG file ends with its closing tag.
bool endsAsAWholeSvg(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  const std::streamoff size = in.tellg();
  const std::streamoff tailSize = std::min<std::streamoff>(size, 64);
  if (!in || tailSize <= 0) return false;
  std::string tail(static_cast<std::size_t>(tailSize), '\0');
  in.seekg(size - tailSize);
  in.read(tail.data(), tailSize);
  return in && tail.find("</svg>") != std::string::npos;
}

}  // namespace

std::unique_ptr<plstream> openPage(const std::string& outPath, PlotFormat format, int width,
                                   int height) {
  checkWritable(outPath);
  auto pls = std::make_unique<plstream>();
  pls->sdev(format == PlotFormat::Png ? "pngcairo" : "svgcairo");
  pls->sfnam(outPath.c_str());
  pls->spage(0, 0, width, height, 0, 0);
  startPage(*pls);
  return pls;
}

// PLplot's stream on a new PNG page's canvas, colour map 0 set, the first page begun. The canvas
// is made once the stream has loaded the driver, and with it cairo.
std::unique_ptr<plstream> openCanvasStream(std::unique_ptr<PngCanvas>& canvas, int width,
                                           int height, Raster raster) {
  auto pls = std::make_unique<plstream>();
  pls->sdev("extcairo");
  pls->spage(0, 0, width, height, 0, 0);
  pls->scmap0n(paletteSize);
  for (int i = 0; i < paletteSize; ++i) pls->scol0(i, palette[i][0], palette[i][1], palette[i][2]);
  pls->init();
  canvas = std::make_unique<PngCanvas>(width, height, palette[backgroundColour], raster);
  pls->cmd(PLESC_DEVINIT, canvas->context());
  pls->adv(0);
  return pls;
}

// Text on a page of time panels: the characters' height relative to PLplot's default on a page of
// five panels, whatever the page's own size (drawTimePanels scales them back to it); the page
// title, the panels' titles and the legends are larger or smaller than the rest.
constexpr double timePageText = 0.6, pageTitleText = 1.4, panelTitleText = 1.15,
                 legendText = 0.55 / 0.6;

// A page of time panels kept open, so that the driver and its libraries stay loaded (PLplot
// unloads its drivers when its last stream ends), with text drawn in every size and direction of
// such a page to load the fonts. Pango keeps a font map per thread: the one that loaded them is
// handed to the thread that waits.
struct PlotPreparation::State {
  std::unique_ptr<PngCanvas> canvas;
  std::unique_ptr<plstream> pls;
  PangoFontMap* fonts = nullptr;
  std::thread thread;

  ~State() {
    pls.reset();
    if (fonts != nullptr) g_object_unref(fonts);
  }
};

PlotPreparation::PlotPreparation() : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.thread = std::thread([&s] {
    try {
      const PageSize page = timePageSize(5);
      std::unique_ptr<PngCanvas> canvas;
      auto pls = openCanvasStream(canvas, page.width, page.height, Raster::OnePass);
      pls->vpor(0.1, 0.9, 0.1, 0.9);
      pls->wind(0.0, 1.0, 0.0, 1.0);
      const char* sample =
          "0123456789 .,:-+[]()%/ abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ";
      for (double size : {pageTitleText, panelTitleText, 1.0, legendText}) {
        pls->schr(0, timePageText * size);
        pls->mtex("t", 1.0, 0.5, 0.5, sample);
      }
      pls->schr(0, timePageText);
      pls->mtex("l", 5.0, 0.5, 0.5, sample);
      pls->mtex("r", 5.0, 0.5, 0.5, sample);
      s.fonts = static_cast<PangoFontMap*>(g_object_ref(pango_cairo_font_map_get_default()));
      s.canvas = std::move(canvas);
      s.pls = std::move(pls);
    } catch (...) {
      // The first page then loads the driver itself and reports what fails.
    }
  });
}

void PlotPreparation::wait() {
  if (!state_->thread.joinable()) return;
  state_->thread.join();
  if (state_->fonts != nullptr)
    pango_cairo_font_map_set_default(reinterpret_cast<PangoCairoFontMap*>(state_->fonts));
}

PlotPreparation::~PlotPreparation() { wait(); }

Page::Page(const std::string& outPath, PlotFormat format, int width, int height, Raster raster)
    : file_(outPath) {
  const std::string path = file_.temporary().string();
  if (format != PlotFormat::Png) {
    pls_ = openPage(path, format, width, height);
    return;
  }
  checkWritable(path);
  pls_ = openCanvasStream(canvas_, width, height, raster);
}

Page::~Page() = default;

void Page::close() {
  pls_.reset();
  const std::string target = file_.target().string();
  if (canvas_ != nullptr) {
    std::FILE* file = std::fopen(file_.temporary().c_str(), "wb");
    const bool written = file != nullptr && canvas_->write(file);
    if (file == nullptr || std::fclose(file) != 0 || !written)
      throw ReportError("cannot write the plot '" + target + "'");
  } else if (!endsAsAWholeSvg(file_.temporary())) {
    // The SVG driver does not report a failed write (a full disk, say).
    throw ReportError("could not write the plot '" + target + "' whole (is the disk full?)");
  }
  file_.commit();
}

// Layout of a page of time panels, in pixels: the page title, above each panel a strip for its
// title and legend, below the last one the time axis.
constexpr int timePageWidth = 1400, titleSpace = 70, panelGap = 60, panelHeight = 330,
              axisSpace = 90;
// Layout of a page of contour maps.
constexpr int contourMapWidth = 640, contourPageHeight = 640;

PageSize timePageSize(std::size_t panels, int extraHeight) {
  return {timePageWidth,
          titleSpace + static_cast<int>(panels) * (panelGap + panelHeight) + axisSpace +
              (extraHeight > 0 ? panelGap + extraHeight + axisSpace : 0)};
}

PageSize contourPageSize(std::size_t maps) {
  return {contourMapWidth * static_cast<int>(maps), contourPageHeight};
}

void drawTimePanels(const std::string& pageTitle, const std::vector<TimePanel>& panels,
                    const std::string& outPath, PlotFormat format, const ExtraPanel* extra) {
  const int n = static_cast<int>(panels.size());
  // Named copies, not a structured binding: the lambda below captures `height` (clang 14 cannot
  // capture a binding).
  const PageSize page = timePageSize(panels.size(), extra != nullptr ? extra->height : 0);
  const int width = page.width, height = page.height;
  double t0 = timeEnd(panels, false), t1 = timeEnd(panels, true);
  const bool noRows = !std::isfinite(t0);
  if (noRows) t0 = 0.0, t1 = 1.0;
  if (tooNarrowToLabel(t0, t1)) t1 = t0 + openedSpan(t0);

  Page pls(outPath, format, width, height, Raster::InBands);
  // PLplot sizes characters in proportion to the page's mean side, but the strips and margins
  // above are pixels: the characters keep the size they have on a page of five panels, so that a
  // taller page's titles, legends and right-hand axis label still fit.
  const PageSize fivePanels = timePageSize(5);
  const double textScale =
      timePageText * double(fivePanels.width + fivePanels.height) / double(width + height);
  pls->schr(0, textScale);
  // Plain numbers up to five digits ("1500 rpm", not "1.5 x10^3"); larger ones take an exponent.
  pls->syax(5, 0);
  const double left = 0.1, right = 0.91;
  const auto yAt = [height](int pixelsFromTop) { return 1.0 - double(pixelsFromTop) / height; };

  pls->vpor(left, right, yAt(titleSpace), 1.0);
  pls->col0(axisColour);
  pls->schr(0, pageTitleText * textScale);
  pls->mtex("t", -1.6, 0.5, 0.5, plText(noRows ? pageTitle + " (no rows)" : pageTitle).c_str());
  pls->schr(0, textScale);

  for (int i = 0; i < n; ++i) {
    const TimePanel& panel = panels[static_cast<std::size_t>(i)];
    const int top = titleSpace + i * (panelGap + panelHeight) + panelGap;
    const bool bottom = i == n - 1;
    const Range y = curveRange(panel.curves, false);
    pls->vpor(left, right, yAt(top + panelHeight), yAt(top));
    pls->wind(t0, t1, y.low, y.high);
    pls->col0(gridColour);
    pls->width(1.0);
    pls->box("g", 0, 0, "g", 0, 0);
    pls->col0(axisColour);
    pls->box(bottom ? "bcnst" : "bcst", 0, 0, panel.rightAxisLabel.empty() ? "bcnstv" : "bnstv", 0,
             0);
    pls->mtex("l", 5.0, 0.5, 0.5, plText(panel.axisLabel).c_str());
    pls->schr(0, panelTitleText * textScale);
    pls->mtex("t", 1.2, 0.0, 0.0, plText(panel.title).c_str());
    pls->schr(0, textScale);
    pls->width(2.5);
    for (std::size_t k = 0; k < panel.curves.size(); ++k)
      if (!panel.curves[k].rightAxis) pls->col0(curveColour(k)), drawSeries(*pls, panel.curves[k].series);
    if (!panel.rightAxisLabel.empty()) {
      pls->wind(t0, t1, panel.rightMin, panel.rightMax);
      pls->width(1.0);
      pls->col0(axisColour);
      pls->box("", 0, 0, "cmstv", 0, 0);
      pls->mtex("r", 5.0, 0.5, 0.5, plText(panel.rightAxisLabel).c_str());
      pls->width(2.5);
      for (std::size_t k = 0; k < panel.curves.size(); ++k)
        if (panel.curves[k].rightAxis) pls->col0(curveColour(k)), drawSeries(*pls, panel.curves[k].series);
    }
    pls->width(1.0);
    if (bottom) {
      pls->col0(axisColour);
      pls->mtex("b", 3.2, 0.5, 0.5, "time [s]");
    }
    pls->vpor(left, right, yAt(top), yAt(top - panelGap));
    drawLegend(*pls, panel.curves, legendText * textScale);
  }
  if (extra != nullptr) {
    const int top = titleSpace + n * (panelGap + panelHeight) + axisSpace + panelGap;
    pls->vpor(left, right, yAt(top + extra->height), yAt(top));
    pls->col0(axisColour);
    pls->schr(0, panelTitleText * textScale);
    pls->mtex("t", 1.2, 0.0, 0.0, plText(extra->title).c_str());
    pls->schr(0, textScale);
    pls->width(1.0);
    extra->draw(*pls, textScale);
  }
  pls.close();
}

void drawContourMaps(const std::string& pageTitle, const std::string& xLabel,
                     const std::string& yLabel, const std::vector<ContourMap>& maps,
                     const std::string& outPath, PlotFormat format) {
  const auto [width, height] = contourPageSize(maps.size());
  Page pls(outPath, format, width, height, Raster::OnePass);
  const double textScale = 0.6;

  useSequentialColourMap(*pls);

  pls->vpor(0.0, 1.0, 0.9, 1.0);
  pls->col0(axisColour);
  pls->schr(0, 1.4 * textScale);
  pls->mtex("t", -1.6, 0.5, 0.5, plText(pageTitle).c_str());

  for (std::size_t m = 0; m < maps.size(); ++m) {
    const ContourMap& map = maps[m];
    const auto nx = static_cast<PLINT>(map.x.size()), ny = static_cast<PLINT>(map.y.size());

    // Contour levels at a pleasant spacing over the upper nine tenths of the values, where a unit
    // spends its useful life; the rest is shaded grey. Efficiencies below zero (a unit that
    // cannot overcome its own losses) and undefined ones are left white.
    std::vector<double> finite;
    for (const auto& column : map.z)
      for (double v : column)
        if (std::isfinite(v) && v >= 0.0) finite.push_back(v);
    std::sort(finite.begin(), finite.end());
    const double lowest = finite.empty() ? 0.0 : finite.front();
    const double high = finite.empty() ? 1.0 : finite.back();
    const double low = finite.empty() ? 0.0 : finite[finite.size() / 10];
    const double step = levelStep(std::max(high - low, 0.01));
    std::vector<PLFLT> levels;
    for (double level = std::floor(low / step) * step; level < high + step * 0.999; level += step)
      levels.push_back(level);
    while (levels.size() < fewestShadeLevels) levels.push_back(levels.back() + step);
    const bool greyBand = lowest < levels.front();

    // PLplot reads the values as z[x index][y index].
    const double blank = std::min(lowest, levels.front()) - 1.0;
    std::vector<std::vector<PLFLT>> values(map.z);
    std::vector<const PLFLT*> rows;
    for (auto& column : values) {
      for (double& v : column)
        if (!std::isfinite(v) || v < 0.0) v = blank;
      rows.push_back(column.data());
    }

    const double left = (static_cast<double>(m) + 0.16) / static_cast<double>(maps.size());
    const double right = (static_cast<double>(m) + 0.80) / static_cast<double>(maps.size());
    pls->vpor(left, right, 0.16, 0.84);
    pls->wind(map.x.front(), map.x.back(), map.y.front(), map.y.back());
    pls->schr(0, textScale);
    pls->shades(rows.data(), nx, ny, nullptr, map.x.front(), map.x.back(), map.y.front(),
                map.y.back(), levels.data(), static_cast<PLINT>(levels.size()), 1.0, 0, 0.0,
                plcallback::fill, true, nullptr, nullptr);
    if (greyBand)
      pls->shade(rows.data(), nx, ny, nullptr, map.x.front(), map.x.back(), map.y.front(),
                 map.y.back(), blank + 0.5, levels.front(), 0, gridColour, 1.0, 0, 0.0, 0, 0.0,
                 plcallback::fill, true, nullptr, nullptr);

    PLcGrid grid{const_cast<PLFLT*>(map.x.data()), const_cast<PLFLT*>(map.y.data()), nullptr, nx,
                 ny, 0};
    pls->col0(axisColour);
    pls->width(1.0);
    pls->setcontlabelformat(4, 3);
    pls->setcontlabelparam(0.006, 0.45, 0.35, 1);
    pls->cont(rows.data(), nx, ny, 1, nx, 1, ny, levels.data(), static_cast<PLINT>(levels.size()),
              plcallback::tr1, &grid);
    pls->setcontlabelparam(0.006, 0.45, 0.35, 0);

    pls->box("bcnst", 0, 0, "bcnstv", 0, 0);
    pls->mtex("b", 3.2, 0.5, 0.5, plText(xLabel).c_str());
    pls->mtex("l", 4.5, 0.5, 0.5, plText(yLabel).c_str());
    if (greyBand) {
      char note[64];
      std::snprintf(note, sizeof note, "grey: below %.3g", levels.front());
      pls->mtex("b", 4.6, 1.0, 1.0, note);
    }
    pls->schr(0, 1.15 * textScale);
    pls->mtex("t", 1.0, 0.5, 0.5, plText(map.title).c_str());
    pls->schr(0, textScale);

    drawColourBar(*pls, levels, true);
  }
  pls.close();
}

}  // namespace travon::report
