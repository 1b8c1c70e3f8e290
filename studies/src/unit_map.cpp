// Efficiency maps of a unit module: the unit evaluated over a grid of speeds and pressure
// differences through its outputs method, written as map.csv and drawn as contours.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>

#include "travon/catalogue.h"
#include "travon/output.h"
#include "travon/study_plots.h"
#include "travon/unit_map.h"
#include "travon/unit_points.h"

namespace travon::studies {

namespace {

constexpr std::size_t maxGridValues = 1000;
constexpr int gridSteps = 40;  // intervals per axis of a default map

namespace out = catalogue::unit_output;

double ratio(double numerator, double denominator) {
  return denominator != 0.0 ? numerator / denominator : std::numeric_limits<double>::quiet_NaN();
}

bool parseNumber(const std::string& text, double& value) {
  const char* first = text.data();
  const char* last = first + text.size();
  if (first != last && *first == '+') ++first;
  const auto result = std::from_chars(first, last, value);
  return first != last && result.ec == std::errc() && result.ptr == last;
}

std::string format(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.17g", v);
  return buffer;
}

std::string rangeText(const GridRange& r) {
  return format(r.from) + ":" + format(r.to) + ":" + format(r.step);
}

void requirePositive(const GridRange& range, const char* what) {
  if (!(range.from > 0) || !(range.values().back() > 0))
    throw MapError(std::string("the ") + what + " range " + rangeText(range) +
                      " must hold positive values only: a map shows the unit in its own mode");
}

// PLplot steps an axis's ticks by repeated addition, which never ends over a span a few units in
// the last place wide: such a range is refused before anything is evaluated.
void requireLabelable(const GridRange& range, const char* what) {
  const std::vector<double> v = range.values();
  if (std::fabs(v.back() - v.front()) < 1e-12 * std::max(std::fabs(v.front()), std::fabs(v.back())))
    throw MapError(std::string("the ") + what + " range " + rangeText(range) +
                      " is too narrow for a plot axis to label: its values must span at least 1e-12 "
                      "of their size");
}

void requireTwoValues(const GridRange& range, const char* what) {
  if (range.values().size() < 2)
    throw MapError(std::string("the ") + what + " range " + rangeText(range) +
                      " has a single value; a map needs at least two");
}

}  // namespace

std::vector<double> GridRange::values() const {
  std::vector<double> v;
  const double count = std::floor((to - from) / step * (1.0 + 1e-12) + 1e-9);
  for (long i = 0; i <= static_cast<long>(count); ++i) v.push_back(from + static_cast<double>(i) * step);
  return v;
}

GridRange parseGridRange(const std::string& text, const std::string& option) {
  const auto first = text.find(':');
  const auto second = first == std::string::npos ? first : text.find(':', first + 1);
  GridRange range;
  if (second == std::string::npos || text.find(':', second + 1) != std::string::npos ||
      !parseNumber(text.substr(0, first), range.from) ||
      !parseNumber(text.substr(first + 1, second - first - 1), range.to) ||
      !parseNumber(text.substr(second + 1), range.step))
    throw MapError(option + " '" + text + "': expected FROM:TO:STEP, three numbers");
  if (!std::isfinite(range.from) || !std::isfinite(range.to) || !std::isfinite(range.step) ||
      range.step == 0.0)
    throw MapError(option + " '" + text + "': the numbers must be finite and the step non-zero");
  const double count = (range.to - range.from) / range.step;
  if (count < 0) throw MapError(option + " '" + text + "' is empty: no value from " +
                                   format(range.from) + " towards " + format(range.to) +
                                   " in steps of " + format(range.step));
  if (count + 1 > static_cast<double>(maxGridValues))
    throw MapError(option + " '" + text + "' has more than " + std::to_string(maxGridValues) +
                      " values");
  return range;
}

UnitEfficiency unitEfficiency(const double* y, int configuration) {
  UnitEfficiency e{};
  if (configuration == catalogue::asPump) {
    e.volumetric = ratio(y[out::flowA], y[out::theoreticalFlow]);
    e.hydromechanical = ratio(y[out::theoreticalTorque], -y[out::shaftTorque]);
  } else {
    e.volumetric = ratio(y[out::theoreticalFlow], -y[out::flowA]);
    e.hydromechanical = ratio(y[out::shaftTorque], y[out::theoreticalTorque]);
  }
  e.total = e.volumetric * e.hydromechanical;
  return e;
}

UnitMapSettings defaultUnitMapSettings(const std::string& module, const catalogue::UnitTable* table) {
  const std::optional<catalogue::Normalisation> norm = catalogue::normalisation(module);
  if (!norm)
    throw MapError("no map defaults for the module '" + module + "' (known: " +
                   catalogue::moduleNames(catalogue::ModuleKind::Unit) +
                   "); give --config, --n and --dp");
  UnitMapSettings s;
  s.module = module;
  s.configuration = catalogue::transmissionConfiguration(module);
  const double speed = table ? table->speedMax : norm->n;
  const double pressure = table ? table->pressureMax : norm->dp;
  s.speed = {200.0, speed, (speed - 200.0) / gridSteps};
  s.pressure = {20.0, pressure, (pressure - 20.0) / gridSteps};
  if (table) s.table = *table;
  return s;
}

void writeUnitMap(const UnitMapSettings& settings, const std::string& outDir,
                  report::PlotFormat plotFormat) {
  namespace fs = std::filesystem;
  if (settings.configuration != 0 && settings.configuration != 1)
    throw MapError("the configuration must be 0 (asPUMP) or 1 (asMOTOR), not " +
                      std::to_string(settings.configuration));
  if (!(settings.displacement > 0) || !std::isfinite(settings.displacement))
    throw MapError("the displacement setting " + format(settings.displacement) +
                      " % must be positive and finite: a map shows the unit in its own mode");
  requirePositive(settings.speed, "speed");
  requirePositive(settings.pressure, "pressure difference");
  requireTwoValues(settings.speed, "speed");
  requireTwoValues(settings.pressure, "pressure difference");
  requireLabelable(settings.speed, "speed");
  requireLabelable(settings.pressure, "pressure difference");
  const std::vector<double> speeds = settings.speed.values();
  const std::vector<double> pressures = settings.pressure.values();

  scenario::UnitEvaluator unit(settings.module, settings.configuration,
                               settings.table ? &*settings.table : nullptr);

  // Made as every results folder is: a part of its path that is a file is named.
  const output::Folder folder{fs::path(outDir)};
  // The table is written whole when the map is done, replacing what stood under its name (never
  // written through a link).
  std::string csv;

  const bool pump = settings.configuration == catalogue::asPump;
  const double modeSign = catalogue::ownModeSign(settings.configuration);
  csv += "# Efficiency map of " + settings.module + " (" + (pump ? "asPUMP" : "asMOTOR") +
         "), displacement setting " + format(settings.displacement) + " %, mode sign " +
         format(modeSign) + ", bulk modulus " + format(settings.bulkModulus) + " Pa\n";
  csv += pump ? "# pump: eta_v = flow_a / theoretical_flow (flow delivered), eta_hm = "
               "theoretical_torque / -shaft_torque\n"
             : "# motor: eta_v = theoretical_flow / -flow_a (flow taken in), eta_hm = "
               "shaft_torque / theoretical_torque\n";
  csv += "# eta_total = eta_v * eta_hm\n";
  if (settings.table) csv += "# coefficient table: " + settings.table->source + "\n";
  std::string header;
  for (const auto& quantities : {catalogue::inputsOf(catalogue::ModuleKind::Unit),
                                 catalogue::outputsOf(catalogue::ModuleKind::Unit)}) {
    for (const catalogue::Quantity& q : quantities) {
      header.append(header.empty() ? "" : ",").append(q.name).append(" [").append(q.unit).append("]");
    }
  }
  csv += header + ",eta_v [-],eta_hm [-],eta_total [-]\n";

  std::vector<report::ContourMap> maps(3);
  maps[0].title = "volumetric efficiency";
  maps[1].title = "hydromechanical efficiency";
  maps[2].title = "total efficiency";
  for (auto& m : maps) {
    m.x = speeds;
    m.y = pressures;
    m.z.assign(speeds.size(), std::vector<double>(pressures.size()));
  }

  for (std::size_t i = 0; i < speeds.size(); ++i) {
    for (std::size_t j = 0; j < pressures.size(); ++j) {
      const double point[catalogue::unitInputCount] = {settings.displacement, speeds[i], pressures[j], modeSign,
                               settings.bulkModulus};
      double y[catalogue::unitOutputCount];
      unit.evaluate(point, y);
      const UnitEfficiency e = unitEfficiency(y, settings.configuration);
      std::vector<double> row(point, point + catalogue::unitInputCount);
      row.insert(row.end(), y, y + catalogue::unitOutputCount);
      row.insert(row.end(), {e.volumetric, e.hydromechanical, e.total});
      for (std::size_t k = 0; k < row.size(); ++k) {
        char cell[32];
        std::snprintf(cell, sizeof cell, k == 0 ? "%.17g" : ",%.17g", row[k]);
        csv += cell;
      }
      csv += '\n';
      maps[0].z[i][j] = e.volumetric;
      maps[1].z[i][j] = e.hydromechanical;
      maps[2].z[i][j] = e.total;
    }
  }
  unit.terminate();
  output::replaceFile(fs::path(outDir) / "map.csv", csv);

  const std::string title = settings.module + " (" + (pump ? "asPUMP" : "asMOTOR") +
                            ") at displacement setting " + format(settings.displacement) + " %";
  report::drawContourMaps(
      title, "speed [rpm]", "pressure difference [bar]", maps,
      (fs::path(outDir) / (plotFormat == report::PlotFormat::Svg ? "map.svg" : "map.png")).string(),
      plotFormat);
}

}  // namespace travon::studies
