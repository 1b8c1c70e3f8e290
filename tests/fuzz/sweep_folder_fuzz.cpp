// A sweep folder as travon sweep merge reads it: the bytes up to the first NUL are sweep.json,
// those after it sweep.csv. Every folder must be refused with a std::runtime_error or give a table
// whose rows each hold one cell per column, a case of the plan and a status.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "fuzz_files.h"
#include "table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const travon::fuzz::FuzzFolder folder;
  const auto* nul = static_cast<const std::uint8_t*>(std::memchr(data, 0, size));
  const std::size_t jsonSize = nul != nullptr ? static_cast<std::size_t>(nul - data) : size;
  folder.write("sweep.json", data, jsonSize);
  folder.write("sweep.csv", nul != nullptr ? nul + 1 : data, nul != nullptr ? size - jsonSize - 1 : 0);
  try {
    const travon::studies::SweepFolder f = travon::studies::readSweepFolder(folder.path());
    if (f.table.header.size() < f.layout.firstMetric()) __builtin_trap();
    for (const auto& row : f.table.rows) {
      if (row.size() != f.table.header.size()) __builtin_trap();
      if (std::stoull(row[0]) >= f.cases) __builtin_trap();
      if (!travon::studies::parseStatus(row[f.layout.status()])) __builtin_trap();
    }
  } catch (const std::runtime_error&) {
  }
  return 0;
}
