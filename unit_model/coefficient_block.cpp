// Assembly of a coefficient block from the unit's constant table.
#include "coefficient_table.h"
#include "travon/mex.h"
#include "unit_model.h"

namespace unit_model {

namespace {

// Number of coefficients in row 7 of a set: the cells before the first empty-cell mark.
int coefficientCount(const double* list) {
  int count = 0;
  while (count < TABLE_WIDTH && list[count] != EMPTY_CELL) ++count;
  return count;
}

}  // namespace

int tableCellCount() { return tableQuadrants * tableModes * tableQuantities * tableSetRows * TABLE_WIDTH; }

const double* builtInTable() { return &coefTable[0][0][0][0][0]; }

CoefficientBlock* buildCoefficientBlock(const double* table, int j, int m, int k) {
  // Row r of the set, counted in rows of TABLE_WIDTH cells.
  const double* set = table + (100 * j + 50 * m + 10 * k) * TABLE_WIDTH;
  const auto row = [set](int r) { return set + r * TABLE_WIDTH; };
  const int count = coefficientCount(row(rowCoefficients));
  if (count == 0) return nullptr;

  auto* block = static_cast<CoefficientBlock*>(mxCalloc(count + 8, sizeof(double)));
  if (block == nullptr) mexErrMsgTxt("Out of host memory while building a coefficient block");
  block[blockNormBt] = row(rowNormBt)[0];
  block[blockNormN] = row(rowNormN)[0];
  block[blockNormDp] = row(rowNormDp)[0];
  block[blockPowers + 0] = row(rowPowerBt)[0];
  block[blockPowers + 1] = row(rowPowerN)[0];
  block[blockPowers + 2] = row(rowPowerDp)[0];
  block[blockFactor] = row(rowFactor)[0];
  block[blockCountedList] = count;
  for (int i = 0; i < count; ++i) block[blockCountedList + 1 + i] = row(rowCoefficients)[i];
  return block;
}

CoefficientBlock* buildCoefficientBlock(int j, int m, int k) {
  return buildCoefficientBlock(builtInTable(), j, m, k);
}

}  // namespace unit_model
