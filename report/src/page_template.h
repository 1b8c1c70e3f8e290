// The report page around its data: everything before and after the run's JSON, with the chart
// library, the page's script and its style inline. Generated at build time from report/web/ by
// report/embed_page.cmake.
#pragma once

#include <cstddef>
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

}  // namespace travon::report
