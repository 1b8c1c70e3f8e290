// User text in messages, byte-order marks, exact integers.
#include "travon/user_text.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>

namespace travon::input {

std::string numberText(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

namespace {

// Where a text longer than `limit` is cut: before a character, never inside one (a UTF-8
// continuation byte is 10xxxxxx).
std::size_t cutAt(std::string_view text, std::size_t limit) {
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0U) == 0x80U) --cut;
  return cut;
}

std::string fullLength(std::string_view text) { return " (" + std::to_string(text.size()) + " bytes)"; }

}  // namespace

std::string shortened(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  std::string result(text.substr(0, cutAt(text, limit)));
  result.append("...").append(fullLength(text));
  return result;
}

std::string quote(std::string_view text, std::size_t limit) {
  std::string result(1, '\'');
  if (text.size() <= limit) return result.append(text).append(1, '\'');
  result.append(text.substr(0, cutAt(text, limit))).append("...'").append(fullLength(text));
  return result;
}

void dropByteOrderMark(std::string& line) {
  if (line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
}

std::optional<double> exactDouble(std::int64_t value) {
  const double d = static_cast<double>(value);
  // 2^63, the first double past the int64 range, is where a conversion back would overflow.
  if (d < 9223372036854775808.0 && static_cast<std::int64_t>(d) == value) return d;
  return std::nullopt;
}

namespace {

// Edits from a to b: insertions, deletions, substitutions and swaps of neighbouring characters.
std::size_t editDistance(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

std::optional<std::string> closestName(std::string_view given, const std::vector<std::string>& known) {
  // Names are short; a long text is no misspelling of one (and would cost a large table).
  if (given.empty() || given.size() > messageTextLength) return std::nullopt;
  for (const std::string& name : known) {
    if (given.size() >= 3 && name.size() > given.size() && name.starts_with(given)) return name;
  }
  std::optional<std::string> best;
  std::size_t bestDistance = 0;
  for (const std::string& name : known) {
    if (name.size() > messageTextLength) continue;
    const std::size_t distance = editDistance(given, name);
    const std::size_t limit = std::max(given.size(), name.size()) / 3;
    if (distance <= std::max<std::size_t>(limit, 1) && (!best || distance < bestDistance)) {
      best = name;
      bestDistance = distance;
    }
  }
  return best;
}

}  // namespace travon::input
