// Values of a user's TOML file, checked with one set of messages.
#include "travon/toml_reader.h"

#include <cmath>
#include <stdexcept>

#include "travon/toml_guard.h"
#include "travon/user_text.h"

namespace travon::input {

// Turns nodes of a parsed TOML file into C++ values, or reports the first thing wrong with them.
// parse() runs the ASCII guard and then toml++, whose nodes keep the source name and line that
// fail() later puts in front of a message. The readers check a node's type first and then its
// value; their failures leave through fail(), which hands the message to raise_ and throws by
// itself should that return. A TomlReader holds just the source name and that function, so its
// methods may be called in any order.
std::optional<std::string> outsideRange(double value, const Range& range) {
  std::string unit;
  if (!range.unit.empty()) unit.append(" ").append(range.unit);
  const std::string found = ", found " + numberText(value);
  // Negating the comparison makes a NaN, for which both comparisons are false, count as outside
  // instead of slipping through.
  if (range.lowOpen ? !(value > range.low) : !(value >= range.low)) {
    if (range.low == 0.0) {
      return (range.lowOpen ? "must be greater than 0" : "must not be negative") + found;
    }
    return (range.lowOpen ? "must be greater than " : "must not be less than ") +
           numberText(range.low) + unit + found;
  }
  if (range.highOpen ? !(value < range.high) : !(value <= range.high)) {
    return (range.highOpen ? "must be less than " : "must not be greater than ") +
           numberText(range.high) + unit + found;
  }
  return std::nullopt;
}

const char* typeName(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::string: return "a string";
    case toml::node_type::integer:
    case toml::node_type::floating_point: return "a number";
    case toml::node_type::boolean: return "a boolean";
    case toml::node_type::array: return "an array";
    case toml::node_type::table: return "a table";
    default: return "a date or time";
  }
}

std::string nameList(const std::vector<std::string_view>& names) {
  std::string list;
  for (auto n : names) list += (list.empty() ? "" : ", ") + std::string(n);
  return list.empty() ? "none" : list;
}

toml::table TomlReader::parse(std::string_view text) const {
  if (const auto error = tomlTextError(text, source_)) raise_(*error);
  try {
    return toml::parse(text, source_);
  } catch (const toml::parse_error& e) {
    raise_(source_ + ":" + std::to_string(e.source().begin.line) + ": " + std::string(e.description()));
  }
  // Reached only when raise_ returns after a parse error, as there is then no table to give back.
  throw std::logic_error("unreachable");
}

void TomlReader::fail(const toml::node& node, std::string_view key, const std::string& message) const {
  // path is a shared pointer that may be null; such a node, like one from parse(), is named by
  // source_ and its line, while one with another path is named by that path alone.
  const auto& path = node.source().path;
  const std::string where =
      path && *path != source_ ? *path : source_ + ":" + std::to_string(node.source().begin.line);
  raise_(where + ": " + std::string(key) + ": " + message);
  throw std::runtime_error(message);  // a Raise that returns
}

void TomlReader::fail(std::string_view key, const std::string& message) const {
  raise_(source_ + ": " + std::string(key) + ": " + message);
  throw std::runtime_error(message);
}

double TomlReader::number(const toml::node& node, std::string_view key, const Range& range) const {
  if (!node.is_number()) fail(node, key, std::string("expected a number, found ") + typeName(node));
  // toml++ gives no double for an integer that a double cannot hold exactly.
  const std::optional<double> exact =
      node.is_integer() ? exactDouble(*node.value<std::int64_t>()) : node.value<double>();
  // 9007199254740993 (2^53 + 1) ends here: the double it converts to is 9007199254740992, so
  // exactDouble() gives nullopt.
  if (!exact) {
    fail(node, key,
         "the integer " + std::to_string(*node.value<std::int64_t>()) +
             " has no exact double; write it as a float (with an exponent) to take the nearest one");
  }
  // TOML can spell inf and nan, and anyNumber has closed infinite ends, so outsideRange() alone
  // would let inf through.
  if (!std::isfinite(*exact)) fail(node, key, "must be finite");
  if (const auto outside = outsideRange(*exact, range)) fail(node, key, *outside);
  return *exact;
}

std::int64_t TomlReader::integer(const toml::node& node, std::string_view key, std::int64_t low,
                                 std::int64_t high, bool wholeFloats) const {
  const std::string expected =
      "expected a whole number from " + std::to_string(low) + " to " + std::to_string(high);
  std::optional<std::int64_t> value = node.value_exact<std::int64_t>();
  // A float only when whole and well inside the int64 range: toml++'s own conversion of a float
  // beyond it is undefined.
  if (const auto f = wholeFloats && node.is_floating_point() ? node.value<double>() : std::nullopt) {
    // With wholeFloats 4.0 becomes 4, while 4.5 leaves value empty and is reported below. NaN
    // fails the first test and infinity the second; 9.2e18 lies just under 2^63 (about 9.223e18),
    // so the cast cannot overflow.
    if (*f == std::floor(*f) && std::fabs(*f) < 9.2e18) value = static_cast<std::int64_t>(*f);
  }
  if (!value) {
    fail(node, key, expected + ", found " + (node.is_floating_point() ? numberText(*node.value<double>()) : typeName(node)));
  }
  if (*value < low || *value > high) fail(node, key, expected + ", found " + std::to_string(*value));
  return *value;
}

std::string TomlReader::string(const toml::node& node, std::string_view key) const {
  if (!node.is_string()) fail(node, key, std::string("expected a string, found ") + typeName(node));
  return *node.value<std::string>();
}

bool TomlReader::boolean(const toml::node& node, std::string_view key) const {
  if (!node.is_boolean()) fail(node, key, std::string("expected true or false, found ") + typeName(node));
  return *node.value<bool>();
}

std::string TomlReader::word(const toml::node& node, std::string_view key,
                             std::initializer_list<std::string_view> words) const {
  const std::string given = string(node, key);
  std::string expected;
  std::size_t i = 0;
  for (auto w : words) {
    if (given == w) return given;
    // Three words a, b and c read "a", "b" or "c": the last is joined by " or ", the one between
    // by a comma.
    expected.append(i == 0 ? "" : i + 1 == words.size() ? " or " : ", ").append("\"").append(w).append("\"");
    ++i;
  }
  fail(node, key, "expected " + expected + ", found " + quote(given));
}

const toml::table& TomlReader::table(const toml::node& node, std::string_view key) const {
  if (!node.is_table()) fail(node, key, "must be a table");
  return *node.as_table();
}

const toml::table& TomlReader::section(const toml::table& parent, std::string_view name) const {
  // Static, so that the reference returned for a missing table stays valid after the call; its
  // keys then read as missing.
  static const toml::table empty;
  const toml::node* node = parent.get(name);
  if (node == nullptr) return empty;
  std::string key = "[";
  key.append(name).append("]");
  return table(*node, key);
}

const toml::node& TomlReader::required(const toml::table& table, std::string_view key,
                                       std::string_view name, const std::string& message) const {
  const toml::node* node = table.get(key);
  // A missing key has no node, so the message takes its line from the table that lacks it.
  if (node == nullptr) fail(table, name, message);
  return *node;
}

void TomlReader::rejectUnknownKeys(const toml::table& table, std::string_view where,
                                   const std::vector<std::string_view>& known) const {
  // toml++ keeps a table's keys sorted, so of several unknown ones the first in key order is
  // reported, not the first in the file.
  for (auto&& [key, node] : table) {
    bool found = false;
    for (auto k : known) found = found || key.str() == k;
    if (!found) {
      const std::string name = where.empty() ? shortened(key.str())
                                             : std::string(where) + " " + shortened(key.str());
      fail(node, name, "unknown key (known: " + nameList(known) + ")");
    }
  }
}

}  // namespace travon::input
