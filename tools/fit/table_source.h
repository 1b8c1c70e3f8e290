// Writer of coefficient-table sources in the unit modules' layout (see
// unit_model/coefficient_table.h): four table quadrants, two modes, five quantities, ten rows per
// set, TABLE_WIDTH cells per row, every cell without a value holding EMPTY_CELL.
#pragma once

#include <array>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "coefficient_fit.h"

namespace travon::fit {

using QuantitySets = std::array<std::optional<CoefficientSet>, quantityCount>;

struct TableSource {
  std::vector<std::string> comment;  // lines of the opening comment, without "// "
  int width = 0;                     // TABLE_WIDTH the table is built with
  std::array<std::array<QuantitySets, 2>, 4> sets;  // [table quadrant][mode][quantity]; empty: no data
};

// The whole source: opening comment, include, width check, the table definition.
// Throws std::invalid_argument when a set has more coefficients than the width.
void writeTableSource(std::ostream& out, const TableSource& table);

// The table's doubles in the flat layout (400 * width cells, EMPTY_CELL where no value is), as
// the compiled source holds them. Throws std::invalid_argument as writeTableSource does.
std::vector<double> tableCells(const TableSource& table);

// The ten rows of one set (an empty set when `set` is null), one brace-enclosed row per line.
void writeSetRows(std::ostream& out, const CoefficientSet* set, int width, const std::string& indent);

}  // namespace travon::fit
