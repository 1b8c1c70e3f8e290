// A sweep plan, as a user might write it, with a cases file beside it: the bytes up to the first
// NUL are the plan, those after it the file cases.csv (and series.csv, a CSV series a base or an
// axis value may name, holds the columns time and speed). Every input must give a plan whose
// cases each hold one value per axis, or a PlanError.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_files.h"
#include "travon/sweep_plan.h"

namespace {

// Each case of a plan is checked as a scenario of its own (some 50 microseconds, more under the
// sanitizers): a range of thousands of steps is a slow input, not a fault. The limits of the plan
// reader are tested elsewhere.
bool slow(std::string_view plan) {
  std::size_t digits = 0;
  for (const char c : plan) {
    digits = c >= '0' && c <= '9' ? digits + 1 : 0;
    if (digits > 3) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const travon::fuzz::FuzzFolder& folder = travon::fuzz::folderWithSeries();
  const auto* nul = static_cast<const std::uint8_t*>(std::memchr(data, 0, size));
  const std::size_t planSize = nul != nullptr ? static_cast<std::size_t>(nul - data) : size;
  const std::string_view plan(reinterpret_cast<const char*>(data), planSize);
  if (slow(plan)) return 0;
  const std::size_t rest = nul != nullptr ? size - planSize - 1 : 0;
  folder.write("cases.csv", nul != nullptr ? nul + 1 : data, rest);
  try {
    const travon::studies::Plan p = travon::studies::parsePlan(plan, "fuzz.toml", folder.path());
    if (p.cases.empty() || p.hash.size() != 16) __builtin_trap();
    for (const auto& c : p.cases) {
      if (c.values.size() != p.axes.size() || c.hash.size() != 16) __builtin_trap();
    }
  } catch (const travon::studies::PlanError&) {
  }
  return 0;
}
