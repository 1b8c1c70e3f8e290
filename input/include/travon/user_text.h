// Reading what a user wrote: the pieces every reader of a user's file shares.
//
// Owns: user text quoted in messages at a readable length, the UTF-8 byte-order mark that
// spreadsheet programs put before a CSV file's first line, integers taken as doubles only when
// exact, and the guard that TOML text passes before toml++ reads it (travon/toml_guard.h).
//
// May call: the C++ standard library only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace travon::input {

// A number as messages write it (%g).
std::string numberText(double value);

// Longest piece of user text a message repeats, in bytes.
inline constexpr std::size_t messageTextLength = 80;
// Longest list of names (a table's columns, say) a message repeats.
inline constexpr std::size_t messageListLength = 1000;
// Longest path a message repeats: longer than any the system opens (PATH_MAX), so that only a
// path that cannot name a file is cut.
inline constexpr std::size_t messagePathLength = 4096;

// The text as it stands when it is at most `limit` bytes; else its first bytes (cut before a
// character, never inside one), "..." and its full length: "abc... (1073741824 bytes)".
std::string shortened(std::string_view text, std::size_t limit = messageTextLength);

// shortened(text, limit) in single quotes: 'abc', or 'abc...' (1073741824 bytes).
std::string quote(std::string_view text, std::size_t limit = messageTextLength);

// Removes a UTF-8 byte-order mark (EF BB BF) from the start of `line`, the first line of a file.
void dropByteOrderMark(std::string& line);

// The integer as a double when a double holds it exactly (every integer up to 2^53 in magnitude,
// and larger ones that are multiples of a high enough power of two); nullopt otherwise.
std::optional<double> exactDouble(std::int64_t value);

// The name among `known` that `given` most likely misspells, for a "did you mean" in a message:
// one that `given` (of three characters or more) begins (`stop` for `stop-time`), else the nearest by edits (insertions,
// deletions, substitutions, swaps of neighbours) within a third of the longer name's length.
// nullopt when none is that close.
std::optional<std::string> closestName(std::string_view given, const std::vector<std::string>& known);

}  // namespace travon::input
