// Pirsel's coefficient table (unit_model/tables/pirsel_table.cpp), compiled here whole.
#include "table_cells.h"

namespace travon::catalogue {

namespace {
#include "tables/pirsel_table.cpp"
}  // namespace

CompiledTableCells pirselTableCells() { return {&coefTable[0][0][0][0][0], TABLE_WIDTH}; }

}  // namespace travon::catalogue
