// Numbers on the command line, read as the scenario and CSV readers read them: decimal and finite.
// CLI11 on its own takes "0x10" as 16 and "inf" as a number.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>

namespace travon::app {

// The finite decimal number the whole text spells ("+" allowed in front), or nullopt: no
// hexadecimal, no "inf" or "nan", nothing left over.
std::optional<double> finiteDecimal(const std::string& text);

// A check for options that take such a number.
CLI::Validator finiteNumber();

// Such a number greater than 0: "must be greater than 0, found 0".
CLI::Validator positiveNumber();

// A whole number greater than 0 that an int holds (a count of worker processes, say).
CLI::Validator positiveCount();

}  // namespace travon::app
