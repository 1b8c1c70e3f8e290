// Lundor's shipped coefficient table (unit_model/tables/lundor_table.cpp) as a flat vector.
#include "shipped_unit_tables.h"

namespace {
#include "tables/lundor_table.cpp"
}  // namespace

std::vector<double> travon::test_support::shippedLundorTable() {
  const double* cells = &coefTable[0][0][0][0][0];
  return std::vector<double>(cells, cells + sizeof coefTable / sizeof(double));
}
