// The table data file: every text gives a table or a UnitTableError, and a table read is written
// and read back bit for bit.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "travon/unit_tables.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using travon::catalogue::UnitTable;
  try {
    const UnitTable t =
        travon::catalogue::unitTableFromText(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.toml");
    if (t.cells.size() != 400u * static_cast<std::size_t>(t.width)) __builtin_trap();
    const UnitTable back = travon::catalogue::unitTableFromText(travon::catalogue::unitTableText(t), "back.toml");
    if (back.cells.size() != t.cells.size() ||
        std::memcmp(back.cells.data(), t.cells.data(), t.cells.size() * sizeof(double)) != 0 ||
        back.speedMax != t.speedMax || back.pressureMin != t.pressureMin || back.settingMax != t.settingMax)
      __builtin_trap();
  } catch (const travon::catalogue::UnitTableError&) {
  }
  return 0;
}
