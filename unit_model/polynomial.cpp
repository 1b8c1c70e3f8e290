// The numerical kernels: the three-variable polynomial, its evaluation per quadrant slot, and
// bilinear interpolation.
#include <cmath>
#include <cstring>

#include "travon/mex.h"
#include "unit_model.h"

namespace unit_model {

TermCounts termCounts(double count, const double* powers) {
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
  if (nx == 0.0 || ny == 0.0 || nz == 0.0) return {0, 0, 0, false};
  if (nx * ny * nz >= count + 1.0) return {0, 0, 0, true};
  return {static_cast<int>(nx), static_cast<int>(ny), static_cast<int>(nz), false};
}

// Powers are formed by repeated multiplication, x^0 = 1 for every x (as the library's pow gives);
// for the whole-number powers 0 to 3 of the tables this agrees with pow to rounding. The product
// x^px y^py is formed once per run of z powers.
double polynomialValue(double x, double y, double z, const double* coefficients,
                       const TermCounts& counts) {
  double sum = 0.0;
  int i = 0;
  double xPower = 1.0;
  for (int px = 0; px < counts.x; ++px, xPower *= x) {
    double yPower = 1.0;
    for (int py = 0; py < counts.y; ++py, yPower *= y) {
      const double xy = xPower * yPower;
      double zPower = 1.0;
      for (int pz = 0; pz < counts.z; ++pz, zPower *= z) sum = sum + (xy * zPower) * coefficients[i++];
    }
  }
  return sum < 0.0 ? 0.0 : sum;
}

// A list too short for the powers is refused before any term is summed (term by term it was
// refused on reaching the first missing coefficient; nothing of the partial sum was kept).
double Polyout(double x, double y, double z, const double* list, const double* powers) {
  const TermCounts counts = termCounts(list[0], powers);
  if (counts.tooShort) mexErrMsgTxt("pocet koeficientu je mensi nez je potreba pro vypocet Polyoutu");
  return polynomialValue(x, y, z, list + 1, counts);
}

namespace {

bool sameNumbers(const CoefficientBlock* a, const CoefficientBlock* b) {
  if (a == nullptr || b == nullptr || a[blockCountedList] != b[blockCountedList]) return false;
  const auto doubles = static_cast<std::size_t>(a[blockCountedList]) + blockCountedList + 1;
  return std::memcmp(a, b, doubles * sizeof(double)) == 0;
}

double evaluateBlock(const PreparedBlock& prepared, EvaluationPoint& point, int slot) {
  if (prepared.counts.tooShort)
    mexErrMsgTxt("pocet koeficientu je mensi nez je potreba pro vypocet Polyoutu");
  const CoefficientBlock* block = prepared.block;
  const double* v = point.variables(slot, block);
  const double value = polynomialValue(v[0], v[1], v[2], block + blockCountedList + 1, prepared.counts);
  return value * block[blockFactor];
}

}  // namespace

QuadrantBlocks prepareQuadrantBlocks(const CoefficientBlock* const blocks[quadrantSlots]) {
  QuadrantBlocks prepared{};
  for (int slot = 0; slot < quadrantSlots; ++slot) {
    const CoefficientBlock* block = blocks[slot];
    prepared.slots[slot].block = block;
    if (block != nullptr)
      prepared.slots[slot].counts = termCounts(block[blockCountedList], block + blockPowers);
    prepared.sameAs[slot] = slot;
    for (int earlier = 0; earlier < slot; ++earlier) {
      if (sameNumbers(blocks[earlier], block)) {
        prepared.sameAs[slot] = earlier;
        break;
      }
    }
  }
  return prepared;
}

EvaluationPoint::EvaluationPoint(double bt, double n, double dp) : point_{bt, n, dp}, slots_{} {}

const double* EvaluationPoint::variables(int slot, const CoefficientBlock* block) {
  SlotVariables& v = slots_[slot];
  const double* norms = block + blockNormBt;
  if (!v.known || v.norms[0] != norms[0] || v.norms[1] != norms[1] || v.norms[2] != norms[2]) {
    v.known = true;
    for (int i = 0; i < 3; ++i) {
      v.norms[i] = norms[i];
      v.xyz[i] = point_[i] / norms[i];
    }
  }
  return v.xyz;
}

void evaluateQuadrants(const QuadrantBlocks& blocks, EvaluationPoint& point, int which,
                       double out[quadrantSlots]) {
  if (which != 0) {
    out[which - 1] = evaluateBlock(blocks.slots[which - 1], point, which - 1);
    return;
  }
  for (int slot = 0; slot < quadrantSlots; ++slot) {
    const int same = blocks.sameAs[slot];
    out[slot] = same < slot ? out[same] : evaluateBlock(blocks.slots[slot], point, slot);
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
