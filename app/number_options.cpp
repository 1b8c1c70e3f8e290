// Numbers on the command line.
#include "number_options.h"

#include <charconv>
#include <cmath>

namespace travon::app {

std::optional<double> finiteDecimal(const std::string& text) {
  const char* first = text.data();
  const char* last = first + text.size();
  if (first != last && *first == '+') ++first;
  double value = 0.0;
  const auto [end, error] = std::from_chars(first, last, value);
  if (first == last || error != std::errc() || end != last || !std::isfinite(value)) return std::nullopt;
  return value;
}

CLI::Validator finiteNumber() {
  return CLI::Validator(
      [](std::string& text) {
        return finiteDecimal(text) ? std::string() : "'" + text + "' is not a finite decimal number";
      },
      "NUMBER", "finite decimal number");
}

}  // namespace travon::app
