// Pirsel's shipped coefficient table (unit_model/tables/pirsel_table.cpp) as a flat vector.
#include "shipped_unit_tables.h"

namespace {
#include "tables/pirsel_table.cpp"
}  // namespace

std::vector<double> travon::test_support::shippedPirselTable() {
  const double* cells = &coefTable[0][0][0][0][0];
  return std::vector<double>(cells, cells + sizeof coefTable / sizeof(double));
}
