// Shards of one plan merged into one sweep folder.
#include <algorithm>
#include <map>
#include <optional>
#include <stdexcept>

#include "table.h"
#include "travon/output.h"
#include "travon/sweep.h"

namespace travon::studies {

namespace fs = std::filesystem;
using nlohmann::json;

std::string idRanges(const std::vector<std::size_t>& ids) {
  std::string text;
  for (std::size_t i = 0; i < ids.size();) {
    std::size_t j = i;
    while (j + 1 < ids.size() && ids[j + 1] == ids[j] + 1) ++j;
    if (!text.empty()) text += ", ";
    text += std::to_string(ids[i]);
    if (j > i) text.append("-").append(std::to_string(ids[j]));
    i = j + 1;
  }
  return text;
}

namespace {

// The row without its wall time, the one cell in which two runs of one case may differ.
std::vector<std::string> withoutWallTime(std::vector<std::string> row, const TableLayout& layout) {
  row.erase(row.begin() + static_cast<std::ptrdiff_t>(layout.wallTime()));
  return row;
}

}  // namespace

MergeOutcome mergeSweeps(const std::vector<fs::path>& dirs, const fs::path& outDir, bool plot) {
  if (dirs.empty()) throw std::runtime_error("nothing to merge: name the shard folders");
  // The merged folder is the merge's alone while it writes, as a sweep's folder is the sweep's.
  const output::FolderLock lock(outDir);
  std::optional<SweepFolder> first;
  std::map<std::size_t, std::vector<std::string>> rows;
  std::map<std::size_t, fs::path> from;
  double wall = 0.0;
  for (const auto& dir : dirs) {
    SweepFolder folder = readSweepFolder(dir);
    if (!first) {
      first = folder;
    } else if (folder.planHash != first->planHash || folder.table.header != first->table.header) {
      throw std::runtime_error(dir.string() + " holds a sweep of another plan than " +
                               dirs.front().string() + " (plan hash " + folder.planHash + ", not " +
                               first->planHash + ")");
    }
    const auto wallTime = folder.sweep.find("wall_time");
    if (wallTime != folder.sweep.end() && wallTime->is_number()) wall = std::max(wall, wallTime->get<double>());
    // Shards that overlap (a case run in two of them) agree on everything but the wall time.
    for (auto& row : folder.table.rows) {
      const std::size_t id = std::stoull(row[0]);
      const auto [it, added] = rows.emplace(id, row);
      if (!added && withoutWallTime(it->second, first->layout) != withoutWallTime(row, first->layout)) {
        throw std::runtime_error("case " + row[0] + " differs between " + from[id].string() +
                                 " and " + dir.string());
      }
      from.emplace(id, dir);
    }
  }
  MergeOutcome outcome;
  outcome.cases = first->cases;
  for (std::size_t id = 0; id < outcome.cases; ++id) {
    if (rows.count(id) == 0) outcome.missing.push_back(id);
  }
  SweepTable merged;
  merged.header = first->table.header;
  for (auto& [id, row] : rows) merged.rows.push_back(row);
  writeSweepTable(outDir / "sweep.csv", merged);

  std::map<std::string, std::size_t> counts;
  for (const auto& row : merged.rows) ++counts[row[first->layout.status()]];
  json j;
  j["plan"] = first->sweep.at("plan");
  j["merged_from"] = json::array();
  for (const auto& d : dirs) j["merged_from"].push_back(d.string());
  j["finished"] = merged.rows.size();
  for (const CaseStatus status : {CaseStatus::Ok, CaseStatus::Error, CaseStatus::Timeout, CaseStatus::Crashed}) {
    const std::string name(statusName(status));
    j[name] = counts[name];
  }
  j["missing"] = outcome.missing;
  j["wall_time"] = wall;  // of the slowest shard
  j["cases_per_second"] = wall > 0 ? static_cast<double>(merged.rows.size()) / wall : 0.0;
  writeJsonFile(outDir / "sweep.json", j);
  if (plot) plotSweepFolder(outDir);
  return outcome;
}

}  // namespace travon::studies
