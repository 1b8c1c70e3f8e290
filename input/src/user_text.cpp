// User text in messages, byte-order marks, exact integers.
#include "travon/user_text.h"

namespace travon::input {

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

}  // namespace travon::input
