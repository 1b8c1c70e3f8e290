// sweep.png, drawn from a sweep folder's sweep.json and sweep.csv. Apart from the table's other
// files, so that a case worker, which writes those, links none of the plots.
#include <charconv>
#include <cmath>

#include "table.h"
#include "travon/study_plots.h"

namespace travon::studies {

namespace fs = std::filesystem;

void plotSweepFolder(const fs::path& dir) {
  const nlohmann::json sweep = readJsonFile(dir / "sweep.json");
  const SweepTable table = readSweepTable(dir / "sweep.csv");
  const std::size_t cases = sweep.at("plan").at("cases").get<std::size_t>();
  report::SweepPlot plot = sweepPlotFrame(sweep);
  for (std::size_t k : chartedColumns(TableLayout{plot.axes.size()}, table.header.size())) {
    report::SweepMetric metric;
    metric.label = table.header[k];
    metric.values.assign(cases, std::nan(""));
    for (const auto& row : table.rows) {
      const std::size_t id = std::stoull(row[0]);
      double v = std::nan("");
      const std::string& c = row[k];
      if (id < cases && !c.empty() &&
          std::from_chars(c.data(), c.data() + c.size(), v).ec == std::errc()) {
        metric.values[id] = v;
      }
    }
    plot.metrics.push_back(std::move(metric));
  }
  report::plotSweep(plot, (dir / "sweep.png").string());
}

}  // namespace travon::studies
