// Assembly of a coefficient block from the unit's constant table.
#include "coefficient_table.h"
#include "travon/mex.h"
#include "unit_model.h"

namespace unit_model {

namespace {

// Number of coefficients in row 7 of a set: the cells before the first empty-cell mark.
int coefficientCount(const double (&list)[TABLE_WIDTH]) {
  int count = 0;
  while (count < TABLE_WIDTH && list[count] != EMPTY_CELL) ++count;
  return count;
}

}  // namespace

CoefficientBlock* buildCoefficientBlock(int j, int m, int k) {
  const double (&set)[tableSetRows][TABLE_WIDTH] = coefTable[j][m][k];
  const int count = coefficientCount(set[rowCoefficients]);
  if (count == 0) return nullptr;

  auto* block = static_cast<CoefficientBlock*>(mxCalloc(count + 8, sizeof(double)));
  if (block == nullptr) mexErrMsgTxt("Out of host memory while building a coefficient block");
  block[blockNormBt] = set[rowNormBt][0];
  block[blockNormN] = set[rowNormN][0];
  block[blockNormDp] = set[rowNormDp][0];
  block[blockPowers + 0] = set[rowPowerBt][0];
  block[blockPowers + 1] = set[rowPowerN][0];
  block[blockPowers + 2] = set[rowPowerDp][0];
  block[blockFactor] = set[rowFactor][0];
  block[blockCountedList] = count;
  for (int i = 0; i < count; ++i) block[blockCountedList + 1 + i] = set[rowCoefficients][i];
  return block;
}

}  // namespace unit_model
