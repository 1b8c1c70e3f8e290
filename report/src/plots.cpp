// Time plots of a results table.
#include "travon/report.h"

namespace travon::report {

void plotOverview(const std::string&, const std::string&, PlotFormat) {
  throw ReportError("plotting is not available yet");
}

void plotSignals(const std::string&, const std::vector<std::string>&, const std::string&,
                 PlotFormat) {
  throw ReportError("plotting is not available yet");
}

}  // namespace travon::report
