// Lundor's coefficient table (unit_model/tables/lundor_table.cpp), compiled here whole.
#include "table_cells.h"

namespace travon::catalogue {

namespace {
#include "tables/lundor_table.cpp"
}  // namespace

CompiledTableCells lundorTableCells() { return {&coefTable[0][0][0][0][0], TABLE_WIDTH}; }

}  // namespace travon::catalogue
