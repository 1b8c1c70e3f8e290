// The layout of a sweep's pictures: tick labels, cell labels and colour scales.
#include "sweep_layout.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace travon::report {
namespace {

constexpr double farOut = 3.0;        // interquartile ranges beyond the quartiles
constexpr int mostDigits = 4, fewestDigits = 2;
constexpr double lineSpacing = 1.3;   // a label's height in a cell: of its text height

std::string formatted(const char* format, double v) {
  char text[32];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

std::string withDigits(double v, int digits) {
  char format[8];
  std::snprintf(format, sizeof format, "%%.%dg", digits);
  return formatted(format, v);
}

// Linear between the order statistics (sorted values, 0 <= p <= 1).
double quantile(const std::vector<double>& sorted, double p) {
  const double at = p * static_cast<double>(sorted.size() - 1);
  const auto i = static_cast<std::size_t>(at);
  if (i + 1 >= sorted.size()) return sorted.back();
  return sorted[i] + (at - static_cast<double>(i)) * (sorted[i + 1] - sorted[i]);
}

}  // namespace

std::optional<double> sweepAxisNumber(const std::string& value) {
  double v = 0;
  const auto r = std::from_chars(value.data(), value.data() + value.size(), v);
  if (value.empty() || r.ec != std::errc() || r.ptr != value.data() + value.size()) return std::nullopt;
  return v;
}

std::string sweepTickLabel(const std::string& value) {
  const auto v = sweepAxisNumber(value);
  return v ? formatted("%g", *v) : value;
}

double labelWidth(const std::string& label, const TextSize& text) {
  // Characters, not bytes: UTF-8 continuation bytes add none.
  const auto chars = std::count_if(label.begin(), label.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  });
  return static_cast<double>(chars) * text.charWidth;
}

std::vector<std::size_t> thinnedTicks(const std::vector<double>& extents, double pitch, double gap) {
  const std::size_t n = extents.size();
  for (std::size_t every = 1; every < n; ++every) {
    bool fits = true;
    for (std::size_t i = 0; fits && i + every < n; i += every) {
      fits = 0.5 * (extents[i] + extents[i + every]) + gap <= static_cast<double>(every) * pitch;
    }
    if (!fits) continue;
    std::vector<std::size_t> ticks;
    for (std::size_t i = 0; i < n; i += every) ticks.push_back(i);
    return ticks;
  }
  return n > 0 ? std::vector<std::size_t>{0} : std::vector<std::size_t>{};
}

ColourScale colourScale(const std::vector<double>& values) {
  std::vector<double> sorted;
  for (double v : values)
    if (std::isfinite(v)) sorted.push_back(v);
  std::sort(sorted.begin(), sorted.end());
  ColourScale scale;
  if (sorted.empty()) return scale;
  scale.low = sorted.front();
  scale.high = sorted.back();
  const double q1 = quantile(sorted, 0.25), q3 = quantile(sorted, 0.75);
  const double spread = q3 - q1;
  if (spread > 0.0) {
    const double lowFence = q1 - farOut * spread, highFence = q3 + farOut * spread;
    const auto first = std::lower_bound(sorted.begin(), sorted.end(), lowFence);
    const auto last = std::upper_bound(sorted.begin(), sorted.end(), highFence);
    scale.below = static_cast<std::size_t>(first - sorted.begin());
    scale.above = static_cast<std::size_t>(sorted.end() - last);
    scale.low = *first;        // the quartiles lie within the fences: first < last
    scale.high = *(last - 1);
  }
  if (scale.high - scale.low <= 1e-12 * std::max(std::fabs(scale.low), std::fabs(scale.high))) {
    const double half = std::max(1e-9, std::fabs(scale.low) * 0.05);
    scale.low -= half;
    scale.high += half;
  }
  return scale;
}

std::string colourScaleRule() {
  return "values farther than " + formatted("%g", farOut) +
         " interquartile ranges beyond the quartiles take the end colours of the scale";
}

std::string clippingNote(const ColourScale& scale) {
  if (!scale.clipped()) return "";
  const auto cases = [](std::size_t n) { return std::to_string(n) + (n == 1 ? " case" : " cases"); };
  std::string where;
  if (scale.below > 0) where = cases(scale.below) + " below";
  if (scale.above > 0) where += (where.empty() ? cases(scale.above) : ", " + std::to_string(scale.above)) + " above";
  char range[64];
  std::snprintf(range, sizeof range, "%g ... %g", scale.low, scale.high);
  return "colours clipped to " + std::string(range) + ": " + where;
}

std::vector<std::string> cellLabels(const std::vector<double>& values, double width, double height,
                                    const TextSize& text) {
  std::vector<std::string> labels(values.size());
  if (lineSpacing * text.height > height) return labels;
  // Half a character free on either side.
  const double room = width - text.charWidth;
  const auto fits = [&](const std::string& label) { return labelWidth(label, text) <= room; };
  int digits = mostDigits;
  for (; digits > fewestDigits; --digits) {
    const bool all = std::all_of(values.begin(), values.end(), [&](double v) {
      return !std::isfinite(v) || fits(withDigits(v, digits));
    });
    if (all) break;
  }
  for (std::size_t k = 0; k < values.size(); ++k) {
    const std::string label = std::isfinite(values[k]) ? withDigits(values[k], digits) : "-";
    if (fits(label)) labels[k] = label;
  }
  return labels;
}

}  // namespace travon::report
