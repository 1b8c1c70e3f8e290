// The check TOML text passes before toml++ reads it.
//
// Outside quoted strings and comments TOML text is ASCII: a bare key holds only A-Z, a-z, 0-9, _
// and -. toml++ 3.3 looks other characters up in tables of Unicode key characters, and for some
// of them (U+00A1 to U+0499, as in `ü = 1`) that lookup is undefined behaviour. So every byte of
// 0x80 or above outside strings and comments is refused here, before toml++ sees the text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace travon::input {

// nullopt for text whose non-ASCII bytes all lie in strings and comments (a leading UTF-8
// byte-order mark is allowed); else the message "source:line: ..." for the first one found.
std::optional<std::string> tomlTextError(std::string_view text, const std::string& source);

}  // namespace travon::input
