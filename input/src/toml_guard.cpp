// Non-ASCII bytes outside TOML strings and comments.
#include "travon/toml_guard.h"

#include <algorithm>
#include <cstddef>

namespace travon::input {

std::optional<std::string> tomlTextError(std::string_view text, const std::string& source) {
  const std::size_t n = text.size();
  std::size_t i = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  long line = 1;
  const auto at = [&](std::size_t k, std::string_view s) { return text.substr(k, s.size()) == s; };
  while (i < n) {
    const char c = text[i];
    if (c == '\n') {
      ++line;
      ++i;
    } else if (c == '#') {
      while (i < n && text[i] != '\n') ++i;
    } else if (c == '"' || c == '\'') {
      // Basic strings ("...", """...""") have backslash escapes; literal ones ('...', '''...''')
      // none. A one-line string ends at its quote or, unterminated, at the end of the line.
      const bool basic = c == '"';
      const std::string_view triple = basic ? "\"\"\"" : "'''";
      if (at(i, triple)) {
        i += 3;
        while (i < n && !at(i, triple)) {
          if (basic && text[i] == '\\' && i + 1 < n) ++i;
          if (text[i] == '\n') ++line;
          ++i;
        }
        i = std::min(i + 3, n);
        // Up to two more quotes belong to the string: """a""""" holds a"".
        for (int k = 0; k < 2 && i < n && text[i] == c; ++k) ++i;
      } else {
        ++i;
        while (i < n && text[i] != c && text[i] != '\n') {
          if (basic && text[i] == '\\' && i + 1 < n && text[i + 1] != '\n') ++i;
          ++i;
        }
        if (i < n && text[i] == c) ++i;
      }
    } else if (static_cast<unsigned char>(c) >= 0x80U) {
      return source + ":" + std::to_string(line) +
             ": a character outside ASCII stands outside a quoted string or a comment (a bare "
             "key holds only A-Z, a-z, 0-9, _ and -; put any other key in quotes)";
    } else {
      ++i;
    }
  }
  return std::nullopt;
}

}  // namespace travon::input
