// tools/fit: turns loss data of a hydraulic unit into the coefficient sets of its table.
//
// Owns the coefficient-set record (header values and monomial coefficients) with its evaluation,
// the least-squares fit in the tensor basis that the highest powers define, the rounding of
// coefficients to table precision and the residual report. The rest of the folder: loss models of
// the three units (loss_models.h), measured loss maps read from CSV (loss_map.h), whole tables
// fitted from a TOML plan (fit_plan.h) and the writer of table sources (table_source.h). Uses
// Eigen, toml++ and the standard library; knows nothing of the modules, the host or the engine.
//
// Variables of a set: x = |Bt| / Bt_norm, y = |n| / n_norm, z = |dp| / dp_norm. Coefficient i
// belongs to the term x^px * y^py * z^pz with i = px*(ey+1)*(ez+1) + py*(ez+1) + pz: the power of
// x changes slowest, that of z fastest. The set's value is the polynomial times the output factor.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace travon::fit {

// The five characteristic quantities, in table order.
enum class Quantity { Qs = 0, Ms = 1, Ps = 2, Vi = 3, QL = 4 };
inline constexpr int quantityCount = 5;

const char* quantityName(Quantity quantity);  // "Qs", "Ms", ...
const char* quantityUnit(Quantity quantity);  // "l/min", "N*m", "kW", "cm3/rev"
std::optional<Quantity> quantityFromName(std::string_view name);

// Highest power of each variable.
struct Powers {
  int bt = 0;
  int n = 0;
  int dp = 0;
  int termCount() const { return (bt + 1) * (n + 1) * (dp + 1); }
};

// Normalising values: Bt in %, n in rpm, dp in bar.
struct Normalisation {
  double bt_percent = 100.0;
  double n_rpm = 1.0;
  double dp_bar = 1.0;
};

struct SetHeader {
  Powers powers;
  Normalisation norm;
  double factor = 1.0;  // the polynomial times this gives the quantity in its unit
};

struct CoefficientSet {
  SetHeader header;
  std::vector<double> coefficients;  // monomial coefficients in term order
};

struct OperatingPoint {
  double bt_percent = 0.0;
  double n_rpm = 0.0;
  double dp_bar = 0.0;
};

struct Sample {
  OperatingPoint point;
  double value = 0.0;  // the quantity in its unit
};

// A fit that cannot be made from the data given (too few points, points that do not determine
// every coefficient); the message says which.
class FitError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The set's value at a point: factor times the polynomial in |Bt|, |n|, |dp| normalised. Negative
// polynomial values are returned as they are (no clipping), so that checks see the raw fit.
double evaluateSet(const CoefficientSet& set, const OperatingPoint& point);

// A regular grid over the normalised box [0, 1]^3, pointsPerAxis >= 2 per axis, in physical units.
std::vector<OperatingPoint> boxGrid(const Normalisation& norm, int pointsPerAxis);

// Table precision: coefficients keep this many significant digits.
inline constexpr int tableSignificantDigits = 5;

// v rounded to `digits` significant digits; the result prints back as the same short text.
double roundToSignificant(double v, int digits);

// The shortest text of a rounded coefficient, as it is written into a table source.
std::string formatCoefficient(double v);

// Least-squares fit of the samples (values divided by the header's factor) in the tensor basis of
// shifted Legendre polynomials up to the header's powers, converted to monomial coefficients and
// rounded to table precision. Throws FitError when the samples cannot determine the coefficients.
CoefficientSet fitCoefficientSet(const SetHeader& header, const std::vector<Sample>& samples);

// Differences between a set and samples, in the quantity's unit.
struct Residuals {
  double rms = 0.0;
  double max = 0.0;  // largest absolute difference
  OperatingPoint worstPoint;
  std::size_t points = 0;
};
Residuals residuals(const CoefficientSet& set, const std::vector<Sample>& samples);

}  // namespace travon::fit
