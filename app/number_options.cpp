// Numbers on the command line.
#include "number_options.h"

#include <charconv>
#include <climits>
#include <cmath>

#include "travon/user_text.h"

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

namespace {

std::string notGreaterThanZero(double value) {
  return "must be greater than 0, found " + input::numberText(value);
}

}  // namespace

CLI::Validator positiveNumber() {
  return CLI::Validator(
      [](std::string& text) {
        const auto value = finiteDecimal(text);
        if (!value) return input::quote(text) + " is not a finite decimal number";
        return *value > 0.0 ? std::string() : notGreaterThanZero(*value);
      },
      "NUMBER > 0", "positive number");
}

CLI::Validator positiveCount() {
  return CLI::Validator(
      [](std::string& text) {
        const char* first = text.data();
        const char* last = first + text.size();
        if (first != last && *first == '+') ++first;
        long long value = 0;
        const auto [end, error] = std::from_chars(first, last, value);
        if (first == last || error != std::errc() || end != last) {
          return input::quote(text) + " is not a whole number";
        }
        if (value < 1) return notGreaterThanZero(static_cast<double>(value));
        if (value > INT_MAX) return std::string("must be at most ") + std::to_string(INT_MAX);
        return std::string();
      },
      "COUNT > 0", "positive whole number");
}

}  // namespace travon::app
