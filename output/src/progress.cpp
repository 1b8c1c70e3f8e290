// The progress line of a run or a sweep.
#include "travon/progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace travon::output {

std::string formatDuration(double seconds) {
  // Beyond about a million years of hours a whole count no longer fits the formats below.
  if (!(seconds >= 0.0) || !(seconds < 3.6e13)) return "?";
  char text[48];
  const long long whole = std::llround(seconds);
  if (whole < 60) {
    std::snprintf(text, sizeof text, "%lld s", whole);
  } else if (whole < 3600) {
    std::snprintf(text, sizeof text, "%lld min %02lld s", whole / 60, whole % 60);
  } else {
    const long long minutes = std::llround(seconds / 60.0);
    std::snprintf(text, sizeof text, "%lld h %02lld min", minutes / 60, minutes % 60);
  }
  return text;
}

std::string progressBar(double fraction, int width) {
  const double done = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
  const auto cells = static_cast<std::size_t>(std::max(width, 0));
  const auto filled = std::min(cells, static_cast<std::size_t>(done * static_cast<double>(cells)));
  std::string bar(cells + 2, '.');
  bar.front() = '[';
  bar.back() = ']';
  std::fill_n(bar.begin() + 1, filled, '#');
  return bar;
}

}  // namespace travon::output
