// The TOML plan of a fitted table: every text must give a checked plan or a std::invalid_argument.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "fit_plan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const travon::fit::TablePlan plan =
        travon::fit::readTablePlan(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.toml");
    if (plan.width <= 0 || plan.entries.empty()) __builtin_trap();
  } catch (const std::invalid_argument&) {
  }
  return 0;
}
