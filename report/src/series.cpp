// Reading and thinning curves.
#include "series.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "travon/report.h"

namespace travon::report {

namespace {

// The extremes of one curve within one bucket of rows.
struct Bucket {
  double minValue = 0, minTime = 0, maxValue = 0, maxTime = 0;
  bool anyFinite = false, anyGap = false;

  // Strict comparisons keep the earliest row of a repeated extreme, so a constant bucket ends with
  // minTime equal to maxTime and emits one point.
  void add(double t, double v) {
    if (!std::isfinite(v)) {
      anyGap = true;
      return;
    }
    if (!anyFinite || v < minValue) minValue = v, minTime = t;
    if (!anyFinite || v > maxValue) maxValue = v, maxTime = t;
    anyFinite = true;
  }

  // Writes the extremes in time order, then clears the bucket for the next rows.
  void emit(Series& s) {
    if (anyFinite) {
      const bool minFirst = minTime <= maxTime;
      s.time.push_back(minFirst ? minTime : maxTime);
      s.value.push_back(minFirst ? minValue : maxValue);
      if (minTime != maxTime) {
        s.time.push_back(minFirst ? maxTime : minTime);
        s.value.push_back(minFirst ? maxValue : minValue);
      }
    }
    // A single NaN point, at the last written time, breaks the line after the bucket, wherever in
    // it the gap lay.
    if (anyGap) {
      s.time.push_back(s.time.empty() ? 0.0 : s.time.back());
      s.value.push_back(std::numeric_limits<double>::quiet_NaN());
    }
    *this = Bucket{};
  }
};

}  // namespace

RowValue columnValue(const ResultsTable& table, const std::string& name) {
  const auto column = static_cast<std::size_t>(table.find(name));
  return [column](const std::vector<double>& row) { return row[column]; };
}

std::vector<Series> readSeries(ResultsTable& table, const std::vector<RowValue>& values,
                               std::size_t maxPoints) {
  const int timeColumn = table.find("time");
  if (timeColumn < 0)
    throw ReportError("results table '" + table.path() + "' has no 'time' column");
  const std::size_t rows = table.countRows();
  // A bucket gives up to two finite points, so the rows are spread over maxPoints / 2 buckets,
  // rounding the bucket size up: 10000 rows at 3000 points give 11499 / 1500 = 7 rows. maxPoints
  // must be at least 2, as its half is the divisor.
  const std::size_t bucketRows = std::max<std::size_t>(1, (rows + maxPoints / 2 - 1) / (maxPoints / 2));

  std::vector<Series> series(values.size());
  std::vector<Bucket> buckets(values.size());
  std::vector<double> row;
  std::size_t inBucket = 0;
  while (table.nextRow(row)) {
    const double t = row[static_cast<std::size_t>(timeColumn)];
    for (std::size_t i = 0; i < values.size(); ++i) buckets[i].add(t, values[i](row));
    if (++inBucket == bucketRows) {
      for (std::size_t i = 0; i < values.size(); ++i) buckets[i].emit(series[i]);
      inBucket = 0;
    }
  }
  // The rows left over at the end form a smaller bucket.
  if (inBucket > 0)
    for (std::size_t i = 0; i < values.size(); ++i) buckets[i].emit(series[i]);
  return series;
}

}  // namespace travon::report
