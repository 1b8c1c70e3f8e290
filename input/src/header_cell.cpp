// Header cells "name [unit]".
#include "travon/header_cell.h"

namespace travon::input {
namespace {

// Splits a header cell at its last opening bracket, trimming spaces, tabs and carriage returns
// from the whole cell first and then from both parts.
std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

}  // namespace

HeaderCell splitHeaderCell(std::string_view cell) {
  const std::string_view text = trim(cell);
  const auto open = text.rfind('[');
  // An empty cell has no '[', so the first test returns before back() would read an empty view.
  if (open == std::string_view::npos || text.back() != ']') return {std::string(text), ""};
  return {std::string(trim(text.substr(0, open))),
          std::string(trim(text.substr(open + 1, text.size() - open - 2)))};
}

}  // namespace travon::input
