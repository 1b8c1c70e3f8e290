// The page of a sweep: the sweep's table and what its charts need written as JSON into the page
// that report/web/sweep.html makes (see page_template.h). The cells go in as sweep.csv holds them;
// the colour scale of each heat map, its note and the colour map are the ones sweep.png uses.
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "page.h"
#include "page_template.h"
#include "sweep_layout.h"
#include "travon/output.h"
#include "travon/study_plots.h"

namespace travon::report {

namespace {

using Json = nlohmann::ordered_json;

Json numberOrNull(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

// The values of a column by case id; NaN for a case without a row or a number there.
std::vector<double> valuesByCase(const SweepPage& page, std::size_t column) {
  std::vector<double> values(page.cases, std::numeric_limits<double>::quiet_NaN());
  for (const auto& row : page.rows) {
    std::size_t id = 0;
    const std::string& key = row.at(0);
    const auto r = std::from_chars(key.data(), key.data() + key.size(), id);
    if (r.ec != std::errc() || id >= page.cases || column >= row.size()) continue;
    if (const auto v = sweepAxisNumber(row[column])) values[id] = *v;
  }
  return values;
}

Json axesJson(const SweepPage& page) {
  Json axes = Json::array();
  for (const auto& a : page.axes) {
    Json values = Json::array(), labels = Json::array(), numbers = Json::array();
    for (const auto& v : a.values) {
      values.push_back(v);
      labels.push_back(sweepTickLabel(v));
      const auto number = sweepAxisNumber(v);
      numbers.push_back(number ? numberOrNull(*number) : Json(nullptr));
    }
    axes.push_back({{"label", a.label}, {"log", a.log}, {"values", std::move(values)},
                    {"labels", std::move(labels)}, {"numbers", std::move(numbers)}});
  }
  return axes;
}

// Each charted column with its colour scale.
Json chartsJson(const SweepPage& page) {
  Json charts = Json::array();
  for (std::size_t column : page.charted) {
    const ColourScale scale = colourScale(valuesByCase(page, column));
    charts.push_back({{"column", column},
                      {"label", page.header.at(column)},
                      {"scale", {{"low", scale.low},
                                 {"high", scale.high},
                                 {"below", scale.below},
                                 {"above", scale.above},
                                 {"note", clippingNote(scale)},
                                 {"rule", colourScaleRule()}}}});
  }
  return charts;
}

// The JSON as page text.
std::string scriptText(const Json& j) {
  return scriptSafe(j.dump(-1, ' ', false, Json::error_handler_t::replace));
}

}  // namespace

void writeSweepPage(const SweepPage& page, const std::string& outPath) {
  Json j;
  j["title"] = page.title;
  j["folder"] = page.folder;
  Json facts = Json::array();
  for (const auto& [label, value] : page.facts) facts.push_back({label, value});
  j["facts"] = std::move(facts);
  j["product"] = page.product;
  j["cases"] = page.cases;
  j["axes"] = axesJson(page);
  j["header"] = page.header;
  j["rows"] = page.rows;
  j["status_column"] = page.statusColumn;
  j["error_column"] = page.errorColumn;
  Json links = Json::array();
  for (const auto& link : page.casePages) links.push_back(link.empty() ? Json(nullptr) : Json(link));
  j["case_pages"] = std::move(links);
  j["charts"] = chartsJson(page);
  Json colours = Json::array();
  for (const auto& stop : sequentialColourStops) colours.push_back({stop[0], stop[1], stop[2]});
  j["colour_map"] = std::move(colours);

  std::string text(sweepPageHeadText());
  text += scriptText(j);
  text += sweepPageTailText();
  output::replaceFile(outPath, text);
}

}  // namespace travon::report
