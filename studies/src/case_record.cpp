// case.json and result.json, and the names of a case's status and of what a plan keeps.
#include "case_record.h"

#include <cmath>
#include <fstream>
#include <system_error>

#include "table.h"
#include "travon/output.h"

namespace travon::studies {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::pair<CaseStatus, std::string_view> statusNames[] = {
    {CaseStatus::Ok, "ok"},
    {CaseStatus::Error, "error"},
    {CaseStatus::Timeout, "timeout"},
    {CaseStatus::Crashed, "crashed"}};

constexpr std::pair<Keep, std::string_view> keepNames[] = {
    {Keep::Summary, "summary"}, {Keep::All, "all"}, {Keep::Failed, "failed"}};

MetricSet metricsFromJson(const json& j) {
  MetricSet m;
  m.window = j.at("window").get<double>();
  m.mean = j.at("mean").get<std::vector<std::string>>();
  m.max = j.at("max").get<std::vector<std::string>>();
  m.min = j.at("min").get<std::vector<std::string>>();
  m.final = j.at("final").get<std::vector<std::string>>();
  m.efficiency = j.at("efficiency").get<bool>();
  if (j.contains("energy")) m.energy = j.at("energy").get<std::vector<std::string>>();
  return m;
}

// NaN (an unknown time, a metric without a value) is written as null.
json numberJson(double v) { return std::isfinite(v) ? json(v) : json(); }
double numberFromJson(const json& j) { return j.is_number() ? j.get<double>() : std::nan(""); }

}  // namespace

std::string_view statusName(CaseStatus status) {
  for (const auto& [s, name] : statusNames) {
    if (s == status) return name;
  }
  return "crashed";
}

std::optional<CaseStatus> parseStatus(std::string_view name) {
  for (const auto& [s, n] : statusNames) {
    if (n == name) return s;
  }
  return std::nullopt;
}

std::string_view keepName(Keep keep) {
  for (const auto& [k, name] : keepNames) {
    if (k == keep) return name;
  }
  return "summary";
}

std::optional<Keep> parseKeep(std::string_view name) {
  for (const auto& [k, n] : keepNames) {
    if (n == name) return k;
  }
  return std::nullopt;
}

json metricsJson(const MetricSet& m) {
  json j = {{"window", m.window}, {"mean", m.mean},   {"max", m.max},
            {"min", m.min},       {"final", m.final}, {"efficiency", m.efficiency}};
  if (!m.energy.empty()) j["energy"] = m.energy;
  return j;
}

CaseInput caseInput(const Plan& plan, const Case& c) {
  CaseInput input;
  input.id = c.id;
  input.hash = c.hash;
  input.baseText = plan.baseText;
  input.baseSource = plan.baseSource;
  input.baseDir = plan.baseDir;
  input.overrides = caseOverrides(plan, c);
  input.metrics = plan.metrics;
  input.keep = plan.keep;
  json axes = json::array();
  for (std::size_t a = 0; a < plan.axes.size(); ++a) {
    axes.push_back({{"key", plan.axes[a].key}, {"unit", plan.axes[a].unit}, {"value", c.values[a].toml}});
  }
  input.sweep = {{"plan", plan.file.empty() ? json() : json(plan.file.string())},
                 {"plan_hash", plan.hash},
                 {"case", c.id},
                 {"axes", axes}};
  return input;
}

void addSweepCase(const fs::path& summaryFile, const json& sweep) {
  std::ifstream in(summaryFile, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + summaryFile.string());
  nlohmann::ordered_json summary;
  try {
    summary = nlohmann::ordered_json::parse(in);
  } catch (const nlohmann::json::exception& e) {
    throw std::runtime_error(summaryFile.string() + ": " + e.what());
  }
  summary["sweep"] = nlohmann::ordered_json::parse(sweep.dump());
  output::replaceFile(summaryFile, summary.dump(2) + "\n");
}

void writeCaseInput(const fs::path& file, const CaseInput& input) {
  json j;
  j["case"] = input.id;
  j["hash"] = input.hash;
  j["base_text"] = input.baseText;
  j["base_source"] = input.baseSource;
  j["base_dir"] = input.baseDir.string();
  j["overrides"] = json::array();
  for (const auto& o : input.overrides) j["overrides"].push_back({o.key, o.value});
  j["metrics"] = metricsJson(input.metrics);
  j["keep"] = keepName(input.keep);
  j["sweep"] = input.sweep;
  writeJsonFile(file, j);
}

CaseInput readCaseInput(const fs::path& file) {
  const json j = readJsonFile(file);
  try {
    CaseInput input;
    input.id = j.at("case").get<std::size_t>();
    input.hash = j.at("hash").get<std::string>();
    input.baseText = j.at("base_text").get<std::string>();
    input.baseSource = j.at("base_source").get<std::string>();
    input.baseDir = j.at("base_dir").get<std::string>();
    for (const auto& o : j.at("overrides")) {
      input.overrides.push_back({o.at(0).get<std::string>(), o.at(1).get<std::string>()});
    }
    input.metrics = metricsFromJson(j.at("metrics"));
    const auto keep = parseKeep(j.at("keep").get<std::string>());
    if (!keep) throw std::runtime_error("unknown keep");
    input.keep = *keep;
    input.sweep = j.at("sweep");
    return input;
  } catch (const std::exception& e) {
    throw std::runtime_error(file.string() + ": not the input of a case: " + e.what());
  }
}

void writeRecord(const fs::path& file, const CaseRecord& r) {
  json metrics = json::array();
  for (double v : r.metrics) metrics.push_back(numberJson(v));
  writeJsonFile(file, {{"case", r.id},
                       {"hash", r.hash},
                       {"status", statusName(r.status)},
                       {"error", r.error},
                       {"end_time", numberJson(r.endTime)},
                       {"wall_time", numberJson(r.wallTime)},
                       {"steps", r.steps},
                       {"metrics", metrics}});
}

std::optional<CaseRecord> readRecord(const fs::path& file) {
  std::error_code ec;
  if (!fs::exists(file, ec)) return std::nullopt;
  try {
    const json j = readJsonFile(file);
    CaseRecord r;
    r.id = j.at("case").get<std::size_t>();
    r.hash = j.at("hash").get<std::string>();
    const auto status = parseStatus(j.at("status").get<std::string>());
    if (!status) return std::nullopt;
    r.status = *status;
    r.error = j.at("error").get<std::string>();
    r.endTime = numberFromJson(j.at("end_time"));
    r.wallTime = numberFromJson(j.at("wall_time"));
    r.steps = j.at("steps").get<long>();
    for (const auto& v : j.at("metrics")) r.metrics.push_back(numberFromJson(v));
    return r;
  } catch (const std::exception&) {
    return std::nullopt;  // a record cut short is no record: the case runs again
  }
}

}  // namespace travon::studies
