// Kesmar's shipped coefficient table (unit_model/tables/kesmar_table.cpp) as a flat vector.
#include "shipped_unit_tables.h"

namespace {
#include "tables/kesmar_table.cpp"
}  // namespace

std::vector<double> travon::test_support::shippedKesmarTable() {
  const double* cells = &coefTable[0][0][0][0][0];
  return std::vector<double>(cells, cells + sizeof coefTable / sizeof(double));
}
