// Reading the values of a TOML file a user wrote, with one set of messages for every file kind
// (scenarios, sweep plans, fit plans): each names the source, the line and the key,
// "ramp.toml:12: [time] stop: must be greater than 0, found -1".
//
// Owns: the checks of single values (numbers, ranges, whole numbers, strings, booleans, one of
// a few words), tables and their unknown keys, and the guarded parse of the text.
//
// May call: the C++ standard library, toml++, travon/user_text.h and travon/toml_guard.h.
#pragma once

#include <toml++/toml.h>

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace travon::input {

// The values a number may take, with the unit messages give it ("%" in "must not be greater than
// 100 %"). Each end is open (the value must differ from it) or closed.
struct Range {
  double low = -std::numeric_limits<double>::infinity();
  bool lowOpen = false;
  double high = std::numeric_limits<double>::infinity();
  bool highOpen = false;
  std::string_view unit = {};
};

inline constexpr Range anyNumber{};
inline constexpr Range positiveNumber{0.0, true};
inline constexpr Range nonNegativeNumber{0.0, false};

// What a value breaks of `range`, or nullopt when it lies inside: "must be greater than 0, found
// -1", "must not be greater than 100 %, found 150". Numbers read as %g.
std::optional<std::string> outsideRange(double value, const Range& range);

class TomlReader {
 public:
  // Throws the file kind's error (ScenarioError, PlanError, ...) with the whole message.
  using Raise = void (*)(const std::string& message);

  TomlReader(std::string source, Raise raise) : source_(std::move(source)), raise_(raise) {}

  const std::string& source() const { return source_; }

  // Parses text (after the guard of travon/toml_guard.h): "source:line: what toml++ says".
  toml::table parse(std::string_view text) const;

  // "source:line: key: message". A node parsed from other text (an override, named after itself)
  // carries that text's name instead of the source and line.
  [[noreturn]] void fail(const toml::node& node, std::string_view key, const std::string& message) const;
  // "source: key: message", for what has no line (a key that is missing).
  [[noreturn]] void fail(std::string_view key, const std::string& message) const;

  double number(const toml::node& node, std::string_view key, const Range& range = anyNumber) const;
  double positive(const toml::node& node, std::string_view key) const {
    return number(node, key, positiveNumber);
  }
  double nonNegative(const toml::node& node, std::string_view key) const {
    return number(node, key, nonNegativeNumber);
  }
  // A whole number from low to high: an integer, or with `wholeFloats` also a float without a
  // fraction (4.0).
  std::int64_t integer(const toml::node& node, std::string_view key, std::int64_t low,
                       std::int64_t high, bool wholeFloats = false) const;
  std::string string(const toml::node& node, std::string_view key) const;
  bool boolean(const toml::node& node, std::string_view key) const;
  // One of the words: "expected "error" or "step_over"".
  std::string word(const toml::node& node, std::string_view key,
                   std::initializer_list<std::string_view> words) const;

  // The table at `node`, or fail: "[key]: must be a table".
  const toml::table& table(const toml::node& node, std::string_view key) const;
  // The table `name` of `parent`: an empty table when it is missing.
  const toml::table& section(const toml::table& parent, std::string_view name) const;
  // The node of a key the table must have: "a vehicle needs its mass (kg)".
  const toml::node& required(const toml::table& table, std::string_view key,
                             std::string_view name, const std::string& message) const;

  // Fails at the first key of `table` that is not among `known`: "[time] stops: unknown key
  // (known: stop, output_interval)". `where` names the table in front of the key ("[time]").
  void rejectUnknownKeys(const toml::table& table, std::string_view where,
                         const std::vector<std::string_view>& known) const;

 private:
  std::string source_;
  Raise raise_;
};

// The type of a node as messages name it: "a string", "a number", "a table".
const char* typeName(const toml::node& node);

// "a, b, c" of the names (or "none").
std::string nameList(const std::vector<std::string_view>& names);

}  // namespace travon::input
