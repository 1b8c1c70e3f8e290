// signals.mat from signals.csv.
#include "travon/report.h"

namespace travon::report {

void writeMatFile(const std::string&, const std::string&, MatVersion) {
  throw ReportError("writing MAT files is not available yet");
}

}  // namespace travon::report
