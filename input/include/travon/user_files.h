// Reading what a user's files hold: the whole text of a file, and the cells of a CSV line.
//
// May call: the C++ standard library and POSIX.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace travon::input {

// The whole text of `file`, which must be a regular file: a folder, a pipe or a device is refused
// before anything is read from it, so that a pipe with no writer cannot block the reader and a
// device cannot feed it without end. Throws std::runtime_error "cannot read WHAT FILE: reason".
std::string readTextFile(const std::filesystem::path& file, std::string_view what);

// The cells of one CSV line. A cell in double quotes may hold commas, and a doubled quote stands
// for one; a carriage return outside quotes (a CRLF line end) is dropped. Cells are not trimmed.
std::vector<std::string> splitCsvLine(std::string_view line);

}  // namespace travon::input
