// The pages around their data: everything before and after the JSON travon writes into them, with
// the chart library, the page's script and its style inline. Generated at build time from
// report/web/ by report/embed_page.cmake: the report page of a run (page.html) and the page of a
// sweep (sweep.html).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace travon::report {

extern const unsigned char reportPageHead[];
extern const std::size_t reportPageHeadSize;
extern const unsigned char reportPageTail[];
extern const std::size_t reportPageTailSize;

inline std::string_view reportPageHeadText() {
  return {reinterpret_cast<const char*>(reportPageHead), reportPageHeadSize};
}
inline std::string_view reportPageTailText() {
  return {reinterpret_cast<const char*>(reportPageTail), reportPageTailSize};
}

extern const unsigned char sweepPageHead[];
extern const std::size_t sweepPageHeadSize;
extern const unsigned char sweepPageTail[];
extern const std::size_t sweepPageTailSize;

inline std::string_view sweepPageHeadText() {
  return {reinterpret_cast<const char*>(sweepPageHead), sweepPageHeadSize};
}
inline std::string_view sweepPageTailText() {
  return {reinterpret_cast<const char*>(sweepPageTail), sweepPageTailSize};
}

// JSON text as the data of a page's script element: each '<' written as an escape, so that nothing
// in a name, a cell or an error text can close the element.
inline std::string scriptSafe(std::string_view json) {
  std::string safe;
  safe.reserve(json.size());
  for (char c : json) {
    if (c == '<') safe += "\\u003c";
    else safe += c;
  }
  return safe;
}

}  // namespace travon::report
