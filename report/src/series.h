// Time series picked from a results table and thinned for drawing.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "results_table.h"

namespace travon::report {

// One drawn curve: points in time order; a NaN value breaks the line.
struct Series {
  std::vector<double> time;
  std::vector<double> value;
};

// Computes one value of a curve from a full row of the table.
using RowValue = std::function<double(const std::vector<double>& row)>;

// Reads the table once and returns one series per entry of `values`. Tables longer than
// `maxPoints` rows are thinned bucket by bucket to the smallest and largest value of each bucket,
// so peaks survive. Throws ReportError when the table has no `time` column.
std::vector<Series> readSeries(ResultsTable& table, const std::vector<RowValue>& values,
                               std::size_t maxPoints = 3000);

// The column of the table named `name` (which must exist).
RowValue columnValue(const ResultsTable& table, const std::string& name);

}  // namespace travon::report
