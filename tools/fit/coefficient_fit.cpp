// Least-squares fit of one coefficient set in the tensor basis of its highest powers.
//
// Monomials x^0..x^3 on [0, 1] are nearly collinear, so the fit is made in shifted Legendre
// polynomials P_k(2t - 1), which are orthogonal on [0, 1], and the solution is converted to the
// monomial coefficients the table stores.
#include "coefficient_fit.h"

#include <Eigen/Dense>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

namespace travon::fit {

namespace {

// Indexed by the numeric value of Quantity, so both arrays must keep the order of that enum.
constexpr std::array<const char*, quantityCount> names = {"Qs", "Ms", "Ps", "Vi", "QL"};
constexpr std::array<const char*, quantityCount> units = {"l/min", "N*m", "kW", "cm3/rev", "l/min"};

// Coefficients below this fraction of the largest one are solver noise, not data.
constexpr double noiseFraction = 1e-10;

// Power 0 gives 1 even for t = 0, so the constant term survives at zero displacement, speed or
// pressure.
double power(double t, int p) {
  double r = 1.0;
  for (int i = 0; i < p; ++i) r *= t;
  return r;
}

// Monomial coefficients of the shifted Legendre polynomial of degree d:
// P_d(2t - 1) = (-1)^d * sum_k C(d, k) C(d + k, k) (-t)^k.
std::vector<double> shiftedLegendreMonomials(int d) {
  // For d = 2 the loop yields 1, -6, 6, which is 6t^2 - 6t + 1. Entry k belongs to t^k.
  std::vector<double> c(d + 1);
  double binomDk = 1.0;   // C(d, k)
  double binomDkk = 1.0;  // C(d + k, k)
  for (int k = 0; k <= d; ++k) {
    const double sign = ((d + k) % 2 == 0) ? 1.0 : -1.0;
    c[k] = sign * binomDk * binomDkk;
    // Multiplying before dividing keeps each intermediate a whole number: for d = 2 the value goes
    // 1, 2, 1, and C(d + k, k) goes 1, 3, 6.
    binomDk = binomDk * (d - k) / (k + 1);
    binomDkk = binomDkk * (d + k + 1) / (k + 1);
  }
  return c;
}

// Values of the shifted Legendre polynomials of degree 0..maxDegree at t (three-term recurrence).
std::vector<double> shiftedLegendreValues(double t, int maxDegree) {
  std::vector<double> p(maxDegree + 1);
  const double s = 2.0 * t - 1.0;
  p[0] = 1.0;
  if (maxDegree >= 1) p[1] = s;
  // At t = 0.25, s is -0.5 and degree 2 gives (3 * 0.25 - 1) / 2 = -0.125, the same as the
  // monomial form.
  for (int k = 1; k < maxDegree; ++k) p[k + 1] = ((2.0 * k + 1.0) * s * p[k] - k * p[k - 1]) / (k + 1.0);
  return p;
}

struct Normalised {
  double x, y, z;
};

// The signs are dropped, so points at -50 % and 50 % displacement land on the same x and count as
// one value.
Normalised normalise(const Normalisation& norm, const OperatingPoint& p) {
  return {std::fabs(p.bt_percent) / norm.bt_percent, std::fabs(p.n_rpm) / norm.n_rpm,
          std::fabs(p.dp_bar) / norm.dp_bar};
}

// Used for the basis columns, the conversion and the evaluation alike, so all three must change
// together. With highest powers 1, 2, 3 the term (1, 0, 2) has index 1 * 3 * 4 + 0 + 2 = 14.
int termIndex(const Powers& powers, int px, int py, int pz) {
  return px * (powers.n + 1) * (powers.dp + 1) + py * (powers.dp + 1) + pz;
}

std::string powersText(const Powers& p) {
  return std::to_string(p.bt) + "," + std::to_string(p.n) + "," + std::to_string(p.dp);
}

// Rejects data that can't determine the fit, with a message naming the cause. These conditions are
// necessary but not sufficient; the rank test in fitCoefficientSet catches the rest.
void checkDetermined(const SetHeader& header, const std::vector<Sample>& samples) {
  const Powers& p = header.powers;
  // Must come before the term count, which would be zero or negative for some negative powers and
  // then be cast to an unsigned type.
  if (p.bt < 0 || p.n < 0 || p.dp < 0)
    throw FitError("highest powers " + powersText(p) + " must not be negative");
  const auto count = static_cast<std::size_t>(p.termCount());
  if (samples.size() < count)
    throw FitError("too few points for powers " + powersText(p) + ": " + std::to_string(count) +
                   " coefficients need at least " + std::to_string(count) + " points, the data have " +
                   std::to_string(samples.size()));
  const std::array<const char*, 3> axisNames = {"Bt", "n", "dp"};
  const std::array<int, 3> axisPowers = {p.bt, p.n, p.dp};
  for (int axis = 0; axis < 3; ++axis) {
    // Values are compared exactly, so two that differ only by rounding count as distinct.
    std::set<double> distinct;
    for (const Sample& s : samples) {
      const Normalised v = normalise(header.norm, s.point);
      distinct.insert(axis == 0 ? v.x : axis == 1 ? v.y : v.z);
    }
    // A polynomial of degree m along one axis needs m + 1 different values there: power 3 of n
    // needs four speeds, however many points there are in total.
    if (distinct.size() < static_cast<std::size_t>(axisPowers[axis] + 1))
      throw FitError("too few points for powers " + powersText(p) + ": power " +
                     std::to_string(axisPowers[axis]) + " of " + axisNames[axis] + " needs at least " +
                     std::to_string(axisPowers[axis] + 1) + " distinct values of |" + axisNames[axis] +
                     "|, the data have " + std::to_string(distinct.size()));
  }
}

}  // namespace

const char* quantityName(Quantity quantity) { return names[static_cast<int>(quantity)]; }

const char* quantityUnit(Quantity quantity) { return units[static_cast<int>(quantity)]; }

// The match is exact and case-sensitive; an unknown name gives an empty optional.
std::optional<Quantity> quantityFromName(std::string_view name) {
  for (int k = 0; k < quantityCount; ++k)
    if (name == names[k]) return static_cast<Quantity>(k);
  return std::nullopt;
}

// A set with fewer coefficients than its powers call for throws std::out_of_range through at(),
// and does not read past the end.
double evaluateSet(const CoefficientSet& set, const OperatingPoint& point) {
  const Powers& p = set.header.powers;
  const Normalised v = normalise(set.header.norm, point);
  double sum = 0.0;
  for (int px = 0; px <= p.bt; ++px)
    for (int py = 0; py <= p.n; ++py)
      for (int pz = 0; pz <= p.dp; ++pz)
        sum += set.coefficients.at(termIndex(p, px, py, pz)) * power(v.x, px) * power(v.y, py) * power(v.z, pz);
  return sum * set.header.factor;
}

std::vector<OperatingPoint> boxGrid(const Normalisation& norm, int pointsPerAxis) {
  std::vector<OperatingPoint> grid;
  // The cast on the first operand makes the whole product unsigned and wide, so it is not computed
  // in int.
  grid.reserve(static_cast<std::size_t>(pointsPerAxis) * pointsPerAxis * pointsPerAxis);
  // Both ends of the box are included: three points give a step of 0.5 and the values 0, 0.5 and
  // 1. One point would divide by zero.
  const double step = 1.0 / (pointsPerAxis - 1);
  for (int i = 0; i < pointsPerAxis; ++i)
    for (int j = 0; j < pointsPerAxis; ++j)
      for (int k = 0; k < pointsPerAxis; ++k)
        grid.push_back({i * step * norm.bt_percent, j * step * norm.n_rpm, k * step * norm.dp_bar});
  return grid;
}

// Rounding goes through decimal text, so the result is the double nearest to the short decimal:
// 112.2468 at five digits becomes 112.25.
double roundToSignificant(double v, int digits) {
  char text[40];
  std::snprintf(text, sizeof text, "%.*g", digits, v);
  return std::strtod(text, nullptr);
}

std::string formatCoefficient(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.*g", tableSignificantDigits, v);
  return text;
}

CoefficientSet fitCoefficientSet(const SetHeader& header, const std::vector<Sample>& samples) {
  checkDetermined(header, samples);
  const Powers& p = header.powers;
  const int terms = p.termCount();
  const auto rows = static_cast<Eigen::Index>(samples.size());

  // One row per sample and one column per term, with columns in termIndex order.
  Eigen::MatrixXd basis(rows, terms);
  Eigen::VectorXd target(rows);
  for (Eigen::Index r = 0; r < rows; ++r) {
    const Normalised v = normalise(header.norm, samples[r].point);
    const auto lx = shiftedLegendreValues(v.x, p.bt);
    const auto ly = shiftedLegendreValues(v.y, p.n);
    const auto lz = shiftedLegendreValues(v.z, p.dp);
    for (int px = 0; px <= p.bt; ++px)
      for (int py = 0; py <= p.n; ++py)
        for (int pz = 0; pz <= p.dp; ++pz) basis(r, termIndex(p, px, py, pz)) = lx[px] * ly[py] * lz[pz];
    // The factor is divided out here because evaluateSet multiplies it back in.
    target(r) = samples[r].value / header.factor;
  }

  // Column pivoting lets the factorisation report the rank. With powers 1, 1, 0 and points where x
  // always equals y, the columns for x and y are the same, so the rank is at most 3 of 4 although
  // each axis has enough distinct values.
  const Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(basis);
  if (qr.rank() < terms)
    throw FitError("the points do not determine all " + std::to_string(terms) + " coefficients of powers " +
                   powersText(p) + " (rank " + std::to_string(qr.rank()) + "); spread them over the range");
  const Eigen::VectorXd legendre = qr.solve(target);

  // Legendre tensor coefficients -> monomial tensor coefficients, one axis at a time.
  std::vector<std::vector<double>> mx, my, mz;
  for (int d = 0; d <= p.bt; ++d) mx.push_back(shiftedLegendreMonomials(d));
  for (int d = 0; d <= p.n; ++d) my.push_back(shiftedLegendreMonomials(d));
  for (int d = 0; d <= p.dp; ++d) mz.push_back(shiftedLegendreMonomials(d));
  std::vector<double> monomial(terms, 0.0);
  for (int a = 0; a <= p.bt; ++a)
    for (int b = 0; b <= p.n; ++b)
      for (int c = 0; c <= p.dp; ++c) {
        const double l = legendre(termIndex(p, a, b, c));
        // A polynomial of degree a reaches only the powers 0 to a, so the inner loops stop there.
        // Along one axis, a Legendre coefficient of 2 at degree 1 adds -2 to the constant and 4 to
        // the linear term.
        for (int px = 0; px <= a; ++px)
          for (int py = 0; py <= b; ++py)
            for (int pz = 0; pz <= c; ++pz)
              monomial[termIndex(p, px, py, pz)] += l * mx[a][px] * my[b][py] * mz[c][pz];
      }

  double largest = 0.0;
  // The maximum needs the finished sums, since contributions from several degrees add up and can
  // cancel.
  for (double c : monomial) largest = std::max(largest, std::fabs(c));
  CoefficientSet set{header, {}};
  set.coefficients.reserve(terms);
  // The threshold is relative: with a largest coefficient of 50, anything up to 5e-9 becomes 0. If
  // all are zero the threshold is 0 and the comparison still holds, so plain zeros are stored.
  for (double c : monomial)
    set.coefficients.push_back(std::fabs(c) <= noiseFraction * largest ? 0.0
                                                                        : roundToSignificant(c, tableSignificantDigits));
  return set;
}

// Measures the set as stored, so for a fitted set the differences include the rounding of its
// coefficients.
Residuals residuals(const CoefficientSet& set, const std::vector<Sample>& samples) {
  Residuals r;
  double sumSquares = 0.0;
  for (const Sample& s : samples) {
    const double d = std::fabs(evaluateSet(set, s.point) - s.value);
    sumSquares += d * d;
    // Because of >=, a tie keeps the last such point, and a perfect fit still reports a real
    // sample as the worst point.
    if (d >= r.max) {
      r.max = d;
      r.worstPoint = s.point;
    }
  }
  r.points = samples.size();
  // Without samples, rms keeps its default of 0 and there is no division by zero.
  if (!samples.empty()) r.rms = std::sqrt(sumSquares / static_cast<double>(samples.size()));
  return r;
}

}  // namespace travon::fit
