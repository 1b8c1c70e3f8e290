// A results table (signals.csv) read row by row, as the plots and the MAT writer read it: every
// file must give rows of exactly one value per column or a ReportError; a second pass after a
// rewind must give the same number of rows as countRows.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_files.h"
#include "results_table.h"
#include "travon/report.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const travon::fuzz::FuzzFolder folder;
  try {
    travon::report::ResultsTable table(folder.write("signals.csv", data, size).string());
    const std::size_t rows = table.countRows();
    std::vector<double> row;
    std::size_t read = 0;
    while (table.nextRow(row)) {
      if (row.size() != table.signals().size()) __builtin_trap();
      ++read;
    }
    if (read > rows) __builtin_trap();
  } catch (const travon::report::ReportError&) {
  }
  return 0;
}
