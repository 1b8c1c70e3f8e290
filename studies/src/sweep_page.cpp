// The page of a sweep folder: its table and summary handed to the report's page writer, each case
// linked to its own report page where it keeps one.
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "table.h"
#include "travon/study_plots.h"
#include "travon/sweep.h"
#include "travon/user_text.h"

namespace travon::studies {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A fact of sweep.json as the summary shows it; empty when it is missing.
std::string factText(const json& j) {
  if (j.is_string()) return j.get<std::string>();
  if (j.is_boolean()) return j.get<bool>() ? "yes" : "no";
  if (j.is_number_integer() || j.is_number_unsigned()) return j.dump();
  if (j.is_number()) return input::numberText(j.get<double>());
  return "";
}

std::vector<std::pair<std::string, std::string>> facts(const json& sweep) {
  const json& plan = sweep.at("plan");
  std::vector<std::pair<std::string, std::string>> list;
  const auto add = [&list](const std::string& label, const std::string& value) {
    if (!value.empty()) list.emplace_back(label, value);
  };
  const auto of = [](const json& j, const char* key) {
    const auto it = j.find(key);
    return it == j.end() ? std::string() : factText(*it);
  };
  add("plan", of(plan, "file").empty() ? "built in" : of(plan, "file"));
  add("base scenario", of(plan, "base"));
  add("cases file", of(plan, "cases_file"));
  add("cases in the plan", of(plan, "cases"));
  add("finished", of(sweep, "finished"));
  for (const char* status : {"ok", "error", "timeout", "crashed", "not_run"}) {
    std::string label = status;
    if (label == "not_run") label = "not run";
    add(label, of(sweep, status));
  }
  if (const auto missing = sweep.find("missing"); missing != sweep.end() && missing->is_array()) {
    std::vector<std::size_t> ids;
    for (const auto& id : *missing)
      if (id.is_number_unsigned()) ids.push_back(id.get<std::size_t>());
    if (!ids.empty()) add("missing", idRanges(ids));
  }
  if (of(sweep, "interrupted") == "yes") add("interrupted", "yes");
  if (const auto shard = sweep.find("shard"); shard != sweep.end() && shard->is_object() &&
                                               of(*shard, "count") != "1") {
    add("shard", of(*shard, "index") + "/" + of(*shard, "count"));
  }
  if (const auto from = sweep.find("merged_from"); from != sweep.end() && from->is_array())
    add("merged from", std::to_string(from->size()) + " folders");
  add("workers", of(sweep, "jobs"));
  if (const std::string wall = of(sweep, "wall_time"); !wall.empty()) add("wall time", wall + " s");
  add("cases per second", of(sweep, "cases_per_second"));
  if (const auto metrics = plan.find("metrics"); metrics != plan.end() && metrics->is_object()) {
    if (const std::string window = of(*metrics, "window"); !window.empty())
      add("metrics window", "last " + window + " s");
  }
  add("keep", of(plan, "keep"));
  add("plan hash", of(plan, "hash"));
  return list;
}

// The case's own report page, relative to the folder the page is in; empty when it has none. A
// link standing for the case's folder or its page is not one of the sweep's own: not linked.
std::string casePage(const fs::path& dir, const std::string& id, const fs::path& pageFolder) {
  std::error_code ec;
  const fs::path caseDir = dir / "cases" / id, page = caseDir / "report.html";
  if (fs::symlink_status(caseDir, ec).type() != fs::file_type::directory ||
      fs::symlink_status(page, ec).type() != fs::file_type::regular) {
    return "";
  }
  const fs::path absolute = fs::absolute(page, ec).lexically_normal();
  const fs::path relative = absolute.lexically_relative(pageFolder);
  return (relative.empty() ? absolute : relative).generic_string();
}

}  // namespace

fs::path writeSweepPage(const fs::path& dir, const fs::path& outPath) {
  const SweepFolder folder = readSweepFolder(dir);
  const fs::path out = outPath.empty() ? dir / "sweep.html" : outPath;
  std::error_code ec;
  const fs::path pageFolder = fs::absolute(out, ec).lexically_normal().parent_path();

  report::SweepPage page;
  try {
    const report::SweepPlot frame = sweepPlotFrame(folder.sweep);
    page.title = frame.title;
    page.product = frame.product;
    page.axes = frame.axes;
    page.facts = facts(folder.sweep);
  } catch (const json::exception& e) {
    throw std::runtime_error((dir / "sweep.json").string() + ": not the summary of a sweep (" +
                             e.what() + ")");
  }
  fs::path folderName = fs::absolute(dir, ec).lexically_normal();
  if (!folderName.has_filename()) folderName = folderName.parent_path();  // "out/" and "." as "out"
  page.folder = folderName.string();
  page.cases = folder.cases;
  page.header = folder.table.header;
  page.rows = folder.table.rows;
  page.statusColumn = folder.layout.status();
  page.errorColumn = folder.layout.error();
  page.charted = chartedColumns(folder.layout, page.header.size());
  for (const auto& row : page.rows) page.casePages.push_back(casePage(dir, row[0], pageFolder));
  report::writeSweepPage(page, out.string());
  return out;
}

}  // namespace travon::studies
