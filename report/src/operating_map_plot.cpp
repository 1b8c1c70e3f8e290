// Contours over a curvilinear grid of operating points: the transmission's efficiency map.
#include <plplot/plstream.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "page.h"
#include "travon/study_plots.h"

namespace travon::report {
namespace {

constexpr int panelWidth = 620, pageHeight = 640;
constexpr double textScale = 0.6;
constexpr int ringColour = 6;  // red in colour map 0

double levelStep(double span) {
  if (span > 0.4) return 0.1;
  if (span > 0.2) return 0.05;
  if (span > 0.08) return 0.02;
  return 0.01;
}

}  // namespace

void plotOperatingMap(const OperatingMap& map, const std::string& outPath) {
  const std::size_t nx = map.speed.size(), ny = nx > 0 ? map.speed[0].size() : 0;
  const int width = panelWidth * static_cast<int>(std::max<std::size_t>(1, map.panels.size()));
  // The canvas of the run's pages, in one pass (the contours carry labels): written under a
  // scratch name and renamed into place once whole, at a fraction of the PNG driver's work.
  Page page(outPath, PlotFormat::Png, width, pageHeight, Raster::OnePass);
  plstream* const pls = &*page;
  useSequentialColourMap(*pls);
  pls->vpor(0.0, 1.0, 0.9, 1.0);
  pls->col0(pageAxisColour);
  pls->schr(0, 1.3 * textScale);
  pls->mtex("t", -1.6, 0.5, 0.5, plText(map.title).c_str());
  pls->schr(0, textScale);

  // The grid, with points that have no place (a failed case) put on their neighbour's, where
  // their blank value draws nothing.
  std::vector<std::vector<PLFLT>> xs(map.speed), ys(map.torque);
  double xMax = 1.0, yMax = 1.0;
  for (std::size_t i = 0; i < nx; ++i)
    for (std::size_t j = 0; j < ny; ++j) {
      if (!std::isfinite(xs[i][j]) || !std::isfinite(ys[i][j])) {
        xs[i][j] = j > 0 ? xs[i][j - 1] : 0.0;
        ys[i][j] = j > 0 ? ys[i][j - 1] : 0.0;
      }
      xMax = std::max(xMax, xs[i][j]);
      yMax = std::max(yMax, ys[i][j]);
    }
  for (double t : map.envelopeTorque)
    if (std::isfinite(t)) yMax = std::max(yMax, t);
  std::vector<PLFLT*> xRows, yRows;
  for (auto& r : xs) xRows.push_back(r.data());
  for (auto& r : ys) yRows.push_back(r.data());
  PLcGrid2 grid{xRows.data(), yRows.data(), nullptr, static_cast<PLINT>(nx), static_cast<PLINT>(ny)};

  for (std::size_t m = 0; m < map.panels.size(); ++m) {
    const OperatingMapPanel& panel = map.panels[m];
    double low = INFINITY, high = -INFINITY;
    for (const auto& r : panel.z)
      for (double v : r)
        if (std::isfinite(v)) low = std::min(low, v), high = std::max(high, v);
    if (!(low <= high)) low = 0, high = 1;
    const double step = levelStep(high - low);
    std::vector<PLFLT> levels;
    for (double l = std::floor(low / step) * step; l < high + 0.999 * step; l += step) levels.push_back(l);
    while (levels.size() < fewestShadeLevels) levels.push_back(levels.back() + step);
    const double blank = levels.front() - 1.0;
    std::vector<std::vector<PLFLT>> z(panel.z);
    std::vector<const PLFLT*> zRows;
    for (auto& r : z) {
      for (double& v : r)
        if (!std::isfinite(v)) v = blank;
      zRows.push_back(r.data());
    }

    const double left = (m + 0.14) / map.panels.size(), right = (m + 0.80) / map.panels.size();
    pls->vpor(left, right, 0.14, 0.84);
    pls->wind(0.0, 1.05 * xMax, 0.0, 1.05 * yMax);
    if (nx >= 2 && ny >= 2) {
      pls->shades(zRows.data(), static_cast<PLINT>(nx), static_cast<PLINT>(ny), nullptr, 0, 1, 0, 1,
                  levels.data(), static_cast<PLINT>(levels.size()), 1.0, 0, 0.0, plcallback::fill,
                  false, plcallback::tr2, &grid);
      pls->col0(pageAxisColour);
      pls->setcontlabelformat(4, 2);
      pls->setcontlabelparam(0.006, 0.45, 0.35, 1);
      pls->cont(zRows.data(), static_cast<PLINT>(nx), static_cast<PLINT>(ny), 1,
                static_cast<PLINT>(nx), 1, static_cast<PLINT>(ny), levels.data(),
                static_cast<PLINT>(levels.size()), plcallback::tr2, &grid);
      pls->setcontlabelparam(0.006, 0.45, 0.35, 0);
    }
    pls->col0(pageAxisColour);
    pls->box("bcnst", 0, 0, "bcnstv", 0, 0);
    for (std::size_t i = 0; i < nx; ++i)
      for (std::size_t j = 0; j < ny; ++j) {
        PLFLT x = xs[i][j], y = ys[i][j];
        pls->col0(map.settled[i][j] ? pageAxisColour : ringColour);
        pls->poin(1, &x, &y, map.settled[i][j] ? 17 : 4);
      }
    if (map.envelopeSpeed.size() >= 2) {
      pls->col0(ringColour);
      pls->width(2.5);
      pls->line(static_cast<PLINT>(map.envelopeSpeed.size()), map.envelopeSpeed.data(),
                map.envelopeTorque.data());
      pls->width(1.0);
      pls->ptex(map.envelopeSpeed.back(), map.envelopeTorque.back() * 1.02, 1, 0, 1.0,
                "relief setting");
    }
    pls->col0(pageAxisColour);
    pls->mtex("b", 3.2, 0.5, 0.5, "motor speed [rpm]");
    pls->mtex("l", 4.5, 0.5, 0.5, plText("motor torque [N·m]").c_str());
    pls->schr(0, 1.15 * textScale);
    pls->mtex("t", 1.0, 0.5, 0.5, plText(panel.title).c_str());
    pls->schr(0, textScale);
    pls->mtex("b", 4.6, 1.0, 1.0, "red rings: not settled");

    drawColourBar(*pls, levels, true);
  }
  page.close();
}

}  // namespace travon::report
