// The modules' warnings as the Python package and the Octave functions name them. A unit whose
// coefficient tables hold no data for a quantity it is asked for warns, once per run, with the
// quantity's name in brackets ahead of its text ("[QL]:Input DATA for your parameters are empty
// ..."): the charge pump Pirsel on every transmission run, for its leakage flow QL. Python gives
// such a warning the class MissingDataWarning; Octave the identifier "travon:module:QL", so that
// either can be silenced alone.
#pragma once

#include <string>
#include <string_view>

namespace travon::bindings {

// The quantity ("QL") of a missing-data warning; empty for any other text.
inline std::string missingDataQuantity(std::string_view text) {
  constexpr std::string_view missing = "Input DATA for your parameters are empty";
  if (text.empty() || text.front() != '[') return {};
  const std::size_t close = text.find("]:");
  if (close == std::string_view::npos || close < 2) return {};
  const std::string_view quantity = text.substr(1, close - 1);
  for (char c : quantity) {
    const bool word = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!word) return {};
  }
  if (text.substr(close + 2, missing.size()) != missing) return {};
  return std::string(quantity);
}

// The Octave identifier of a module's warning: "travon:module:<quantity>" for a missing-data
// warning, "travon:module:warning" for any other.
inline std::string octaveWarningId(std::string_view text) {
  const std::string quantity = missingDataQuantity(text);
  return "travon:module:" + (quantity.empty() ? std::string("warning") : quantity);
}

}  // namespace travon::bindings
