// The numerical kernels: the three-variable polynomial, its evaluation per quadrant slot, and
// bilinear interpolation.
#include <cmath>

#include "travon/mex.h"
#include "unit_model.h"

namespace unit_model {

// Powers are formed by repeated multiplication, x^0 = 1 for every x (as the library's pow gives);
// for the whole-number powers 0 to 3 of the tables this agrees with pow to rounding.
//
// The loop counts and the check of the coefficient count are worked out once per call, and the
// product x^px y^py once per run of z powers: the same products in the same order as term by
// term, so the sum is the same to the bit. A list too short for the powers is refused before any
// term is summed (term by term it was refused on reaching the first missing coefficient; nothing
// of the partial sum was kept).
double Polyout(double x, double y, double z, const double* list, const double* powers) {
  const double count = list[0];
  const double* coefficients = list + 1;
  // Iterations of a loop "for (p = 0; e >= p; ++p)": floor(e) + 1 for e >= 0, none for e < 0 or
  // NaN; beyond the coefficient count the exact number no longer matters (the list is too short
  // either way).
  const auto iterations = [count](double e) -> double {
    if (!(e >= 0.0)) return 0.0;
    return e > count ? count + 1.0 : std::floor(e) + 1.0;
  };
  const double nx = iterations(powers[0]);
  const double ny = iterations(powers[1]);
  const double nz = iterations(powers[2]);
  if (ny == 0.0 || nz == 0.0) return 0.0;
  if (nx * ny * nz >= count + 1.0)
    mexErrMsgTxt("pocet koeficientu je mensi nez je potreba pro vypocet Polyoutu");
  const int kx = static_cast<int>(nx), ky = static_cast<int>(ny), kz = static_cast<int>(nz);

  double sum = 0.0;
  int i = 0;
  double xPower = 1.0;
  for (int px = 0; px < kx; ++px, xPower *= x) {
    double yPower = 1.0;
    for (int py = 0; py < ky; ++py, yPower *= y) {
      const double xy = xPower * yPower;
      double zPower = 1.0;
      for (int pz = 0; pz < kz; ++pz, zPower *= z) sum = sum + (xy * zPower) * coefficients[i++];
    }
  }
  return sum < 0.0 ? 0.0 : sum;
}

namespace {

double evaluateBlock(const CoefficientBlock* block, double bt, double n, double dp) {
  const double value = Polyout(bt / block[blockNormBt], n / block[blockNormN], dp / block[blockNormDp],
                               block + blockCountedList, block + blockPowers);
  return value * block[blockFactor];
}

}  // namespace

void evaluateQuadrants(const CoefficientBlock* const blocks[quadrantSlots], double bt, double n,
                       double dp, int which, double out[quadrantSlots]) {
  if (which == 0) {
    for (int slot = 0; slot < quadrantSlots; ++slot) out[slot] = evaluateBlock(blocks[slot], bt, n, dp);
  } else {
    out[which - 1] = evaluateBlock(blocks[which - 1], bt, n, dp);
  }
}

double interpolateBilinear(double x1, double x2, double x3, double x4, double y1, double y2,
                           double y3, double /*y4*/, double f1, double f2, double f3, double f4,
                           double x, double y) {
  const double upper = f4 + (x - x4) * (f3 - f4) / (x3 - x4);
  const double lower = f2 + (x - x2) * (f1 - f2) / (x1 - x2);
  return lower + (y - y2) * (upper - lower) / (y3 - y1);
}

}  // namespace unit_model
