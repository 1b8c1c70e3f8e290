// The header cells of a results table (signals.csv) and of a measured series that replays one:
// "name [unit]", the unit in the last square brackets.
#pragma once

#include <string>
#include <string_view>

namespace travon::input {

struct HeaderCell {
  std::string name;
  std::string unit;  // empty when the cell carries none
};

// The cell's name and unit, each without the spaces around it: "pump_speed [rpm]" gives
// {"pump_speed", "rpm"}, "pump_speed" {"pump_speed", ""}.
HeaderCell splitHeaderCell(std::string_view cell);

}  // namespace travon::input
