// A measured series from a CSV file: every file must give a series of increasing, finite times or
// a std::runtime_error. The column read is "v".
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "fuzz_files.h"
#include "travon/scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const travon::fuzz::FuzzFolder folder;
  try {
    const travon::scenario::Series s = travon::scenario::readCsvSeries(folder.write("series.csv", data, size), "v");
    if (s.times.empty() || s.times.size() != s.values.size()) __builtin_trap();
    for (std::size_t i = 1; i < s.times.size(); ++i)
      if (!(s.times[i] > s.times[i - 1])) __builtin_trap();
  } catch (const std::runtime_error&) {
  }
  return 0;
}
