// Kesmar's coefficient table (unit_model/tables/kesmar_table.cpp), compiled here for its header
// values.
#include "table_values.h"

namespace travon::catalogue {

namespace {
#include "tables/kesmar_table.cpp"
}  // namespace

TableNormalisations kesmarTableNormalisations() {
  // The loss flow's sets: every unit has them in the mode it runs in.
  const auto values = [](const auto& set) {
    return Normalisation{set[rowNormBt][0], set[rowNormN][0], set[rowNormDp][0]};
  };
  return {{values(coefTable[0][pumpMode][0]), values(coefTable[0][motorMode][0])}};
}

}  // namespace travon::catalogue
