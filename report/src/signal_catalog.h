// What the signals of a results table mean, for the MAT file's `description` field.
#pragma once

#include <string>

namespace travon::report {

// A one-line meaning of a known signal name; empty for a name this catalogue does not know.
std::string signalDescription(const std::string& name);

}  // namespace travon::report
