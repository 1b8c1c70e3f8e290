// The report files of a run: the MAT file and the report page, each on a thread of its own, beside
// the plot.
#include <exception>
#include <filesystem>
#include <future>

#include "travon/report.h"

namespace travon::report {

std::vector<std::string> writeRunReport(const ResultsSource& table, const std::string& dir,
                                        bool transmission, MatVersion version,
                                        std::optional<PlotFormat> plot, bool page) {
  namespace fs = std::filesystem;
  auto mat = std::async(std::launch::async, [&] {
    writeMatFile(table, (fs::path(dir) / "signals.mat").string(), version);
  });
  // The page reads the table on its own too, and draws nothing with PLplot: it is written while
  // the plot is drawn.
  auto report = std::async(std::launch::async, [&] {
    ReportPageOptions options;
    options.values = table.values;
    if (page) writeReportPage(dir, (fs::path(dir) / "report.html").string(), options);
  });
  std::vector<std::string> failures;
  try {
    if (plot) {
      const std::string file =
          (fs::path(dir) / (*plot == PlotFormat::Svg ? "overview.svg" : "overview.png")).string();
      if (transmission) {
        plotOverview(table, file, *plot);
      } else {
        plotSignals(table, {"n", "dp", "flow_a", "flow_b", "shaft_torque"}, file, *plot);
      }
    }
  } catch (const std::exception& e) {
    failures.emplace_back(e.what());
  }
  try {
    report.get();
  } catch (const std::exception& e) {
    failures.emplace_back(e.what());
  }
  try {
    mat.get();
  } catch (const std::exception& e) {
    failures.emplace_back(e.what());
  }
  return failures;
}

}  // namespace travon::report
