// Measured loss maps: CSV files with a header line naming the columns Bt (%), n (rpm), dp (bar)
// and any of Qs, Ms, Ps, Vi, QL (in their table units). Cells are separated by commas; blank lines
// and lines starting with '#' are skipped; columns with other names are ignored. Bt, n and dp must
// be numbers in every row; a quantity cell may be left empty where that quantity was not measured.
#pragma once

#include <array>
#include <istream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "coefficient_fit.h"

namespace travon::fit {

// A map that cannot be read; the message names the source and, for a bad cell, its line number.
class LossMapError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct LossMap {
  std::string source;                                  // file name, for messages
  std::vector<OperatingPoint> points;
  std::array<bool, quantityCount> hasColumn{};         // quantity column present
  std::array<std::vector<std::optional<double>>, quantityCount> values;  // per quantity, one per point
};

LossMap readLossMap(std::istream& in, const std::string& source);

// The measured points of one quantity; throws LossMapError when the map has no such column.
std::vector<Sample> samplesOf(const LossMap& map, Quantity quantity);

// A set fitted to the measured points of one quantity, with its residuals at those points.
struct MeasuredFit {
  CoefficientSet set;
  Residuals residuals;
};

// Throws LossMapError (no such column) or FitError (too few points for the header's powers).
MeasuredFit fitMeasuredSet(const LossMap& map, Quantity quantity, const SetHeader& header);

}  // namespace travon::fit
