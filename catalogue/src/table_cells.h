// The coefficient tables compiled into the unit modules, as flat arrays: one file per unit
// compiles its generated source (unit_model/tables/) with the row width its unit model is built
// with, inside a namespace of its own, so that the three tables do not meet.
#pragma once

namespace travon::catalogue {

struct CompiledTableCells {
  const double* cells;  // 400 * width doubles, coefficient_table.h's flat layout
  int width;            // the unit's TABLE_WIDTH
};

CompiledTableCells kesmarTableCells();
CompiledTableCells lundorTableCells();
CompiledTableCells pirselTableCells();

}  // namespace travon::catalogue
