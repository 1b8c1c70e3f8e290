// sweep.csv and sweep.json.
#include "table.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "case_record.h"
#include "travon/output.h"
#include "travon/sweep_metrics.h"
#include "travon/user_files.h"
#include "travon/user_text.h"

namespace travon::studies {
namespace {

namespace fs = std::filesystem;

std::string cell(const std::string& name, const std::string& unit) {
  return name + " [" + unit + "]";
}

const std::string caseCell = "case [-]";
// The cells after the axes, in the order of TableLayout.
const std::string recordCells[] = {"status [-]", "error [-]", "end_time [s]", "wall_time [s]",
                                   "steps [-]"};

}  // namespace

std::string csvLine(const std::vector<std::string>& cells) {
  std::string line;
  for (std::size_t k = 0; k < cells.size(); ++k) {
    if (k > 0) line += ',';
    const std::string& c = cells[k];
    if (c.find_first_of(",\"\n\r") == std::string::npos) {
      line += c;
      continue;
    }
    line += '"';
    for (char ch : c) line += ch == '"' ? std::string("\"\"") : std::string(1, ch == '\n' ? ' ' : ch);
    line += '"';
  }
  return line;
}

std::string numberCell(double v) {
  if (std::isnan(v)) return "";
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
  return std::string(buffer, result.ptr);
}

std::vector<std::size_t> chartedColumns(const TableLayout& layout, std::size_t columns) {
  std::vector<std::size_t> charted;
  for (std::size_t k = layout.firstMetric(); k < columns; ++k) charted.push_back(k);
  if (charted.empty()) charted.push_back(layout.wallTime());
  return charted;
}

std::vector<std::string> tableHeader(const Plan& plan) {
  std::vector<std::string> header = {caseCell};
  for (const auto& a : plan.axes) header.push_back(cell(a.key, a.unit));
  header.insert(header.end(), std::begin(recordCells), std::end(recordCells));
  for (const auto& m : metricColumns(plan.metrics, plan.columns)) header.push_back(cell(m.name, m.unit));
  return header;
}

std::vector<std::string> tableRow(const Plan& plan, const CaseRecord& r) {
  std::vector<std::string> row = {std::to_string(r.id)};
  for (const auto& v : plan.cases.at(r.id).values) row.push_back(v.toml);
  row.emplace_back(statusName(r.status));
  row.push_back(r.error);
  row.push_back(numberCell(r.endTime));
  row.push_back(numberCell(r.wallTime));
  row.push_back(r.steps >= 0 ? std::to_string(r.steps) : "");
  const std::size_t metrics = metricColumns(plan.metrics, plan.columns).size();
  for (std::size_t k = 0; k < metrics; ++k) {
    row.push_back(k < r.metrics.size() ? numberCell(r.metrics[k]) : "");
  }
  return row;
}

SweepTable readSweepTable(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + file.string());
  SweepTable table;
  std::string line;
  std::size_t lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    if (line.empty() || line == "\r") continue;
    auto fields = input::splitCsvLine(line);
    if (table.header.empty()) {
      table.header = std::move(fields);
      continue;
    }
    std::size_t id = 0;
    const auto parsed = std::from_chars(fields[0].data(), fields[0].data() + fields[0].size(), id);
    if (fields.size() != table.header.size() || parsed.ec != std::errc() ||
        parsed.ptr != fields[0].data() + fields[0].size()) {
      throw std::runtime_error(file.string() + ":" + std::to_string(lineNo) +
                               ": a row must hold a case number and one cell per column");
    }
    table.rows.push_back(std::move(fields));
  }
  if (table.header.empty()) throw std::runtime_error(file.string() + ": no header row");
  return table;
}

SweepFolder readSweepFolder(const fs::path& dir) {
  const fs::path jsonFile = dir / "sweep.json", csvFile = dir / "sweep.csv";
  std::error_code ec;
  if (!fs::exists(jsonFile, ec)) throw std::runtime_error(dir.string() + " holds no sweep (no sweep.json)");
  SweepFolder folder;
  folder.sweep = readJsonFile(jsonFile);
  try {
    const nlohmann::json& plan = folder.sweep.at("plan");
    folder.planHash = plan.at("hash").get<std::string>();
    folder.cases = plan.at("cases").get<std::size_t>();
    folder.layout.axes = plan.at("axes").size();
    if (!plan.at("axes").is_array()) throw std::runtime_error("axes: not a list");
  } catch (const std::exception& e) {
    throw std::runtime_error(jsonFile.string() + ": not the summary of a sweep (" + e.what() + ")");
  }
  folder.table = readSweepTable(csvFile);
  const auto& header = folder.table.header;
  bool fits = header.size() >= folder.layout.firstMetric() && header[0] == caseCell;
  for (std::size_t k = 0; fits && k < std::size(recordCells); ++k) {
    fits = header[folder.layout.status() + k] == recordCells[k];
  }
  if (!fits) {
    throw std::runtime_error(csvFile.string() + ": the header does not hold the case, the " +
                             std::to_string(folder.layout.axes) + " axes and the record columns of " +
                             jsonFile.string());
  }
  for (const auto& row : folder.table.rows) {
    const std::size_t id = std::stoull(row[0]);
    if (id >= folder.cases) {
      throw std::runtime_error(csvFile.string() + ": case " + row[0] + " is not one of the plan's " +
                               std::to_string(folder.cases) + " cases");
    }
    if (!parseStatus(row[folder.layout.status()])) {
      throw std::runtime_error(csvFile.string() + ": case " + row[0] + ": " +
                               input::quote(row[folder.layout.status()]) + " is no status");
    }
  }
  return folder;
}

void writeSweepTable(const fs::path& file, SweepTable table) {
  std::stable_sort(table.rows.begin(), table.rows.end(), [](const auto& a, const auto& b) {
    return std::stoull(a[0]) < std::stoull(b[0]);
  });
  std::string text = csvLine(table.header) + "\n";
  for (const auto& row : table.rows) text += csvLine(row) + "\n";
  output::replaceFile(file, text);
}

nlohmann::json planJson(const Plan& plan) {
  nlohmann::json axes = nlohmann::json::array();
  for (const auto& a : plan.axes) {
    nlohmann::json values = nlohmann::json::array();
    for (const auto& v : a.values) values.push_back(v.toml);
    axes.push_back({{"key", a.key}, {"unit", a.unit}, {"log", a.log}, {"values", values}});
  }
  nlohmann::json plan_;
  plan_["file"] = plan.file.string();
  plan_["base"] = plan.baseLabel;
  plan_["cases_file"] = plan.casesFile.empty() ? nlohmann::json() : nlohmann::json(plan.casesFile);
  plan_["axes"] = axes;
  plan_["product"] = plan.casesFile.empty();
  plan_["metrics"] = metricsJson(plan.metrics);
  plan_["keep"] = keepName(plan.keep);
  plan_["timeout"] = plan.timeout ? nlohmann::json(*plan.timeout) : nlohmann::json();
  plan_["hash"] = plan.hash;
  plan_["cases"] = plan.cases.size();
  return plan_;
}

void writeJsonFile(const fs::path& file, const nlohmann::json& json) {
  output::replaceFile(file, json.dump(2) + "\n");
}

nlohmann::json readJsonFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + file.string());
  try {
    return nlohmann::json::parse(in);
  } catch (const nlohmann::json::exception& e) {
    throw std::runtime_error(file.string() + ": " + e.what());
  }
}

report::SweepPlot sweepPlotFrame(const nlohmann::json& sweep) {
  const nlohmann::json& plan = sweep.at("plan");
  const std::size_t cases = plan.at("cases").get<std::size_t>();
  const auto& axesJson = plan.at("axes");
  report::SweepPlot plot;
  plot.title = "Sweep of " + fs::path(plan.at("base").get<std::string>()).filename().string() +
               " (" + std::to_string(cases) + " cases)";
  plot.product = plan.at("product").get<bool>();
  for (const auto& a : axesJson) {
    report::SweepAxis axis;
    axis.label = a.at("key").get<std::string>() + " [" + a.at("unit").get<std::string>() + "]";
    axis.log = a.at("log").get<bool>();
    for (const auto& v : a.at("values")) axis.values.push_back(v.get<std::string>());
    plot.axes.push_back(std::move(axis));
  }
  return plot;
}

}  // namespace travon::studies
