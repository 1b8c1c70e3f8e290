// Kesmar's coefficient table (unit_model/tables/kesmar_table.cpp), compiled here whole.
#include "table_cells.h"

namespace travon::catalogue {

namespace {
#include "tables/kesmar_table.cpp"
}  // namespace

CompiledTableCells kesmarTableCells() { return {&coefTable[0][0][0][0][0], TABLE_WIDTH}; }

}  // namespace travon::catalogue
