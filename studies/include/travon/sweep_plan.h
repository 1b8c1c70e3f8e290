// Sweep plans: a base scenario, what varies over the cases and what each case reports, read from
// a TOML file and checked whole before any case runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "travon/scenario.h"

namespace travon::studies {

// A plan that cannot be used: the message names the file, the line and the key, as in
// "plan.toml:4: [axes] inputs.pump_sped: unknown input of Travon_sf (...)".
class PlanError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One value of an axis: the TOML value expression that replaces the base scenario's value
// ("1500", "{ table = [[0, 0], [1, 80]] }", "\"esdirk\""), and the number when it is one.
struct AxisValue {
  std::string toml;
  std::optional<double> number;
};

// A scenario key by its TOML path ("inputs.pump_speed") and the values it takes.
struct Axis {
  std::string key;
  std::string unit;  // of the key's values (scenario::keyUnit of the first case), "-" when it has none
  std::vector<AxisValue> values;
  bool log = false;  // values spaced evenly on a log scale
};

// What each case reports over the last `window` seconds of its run.
struct MetricSet {
  double window = 2.0;  // s
  std::vector<std::string> mean, max, min, final;
  bool efficiency = false;
  // Terms of a transmission run's loss account (summary.json's energy keys) over the window,
  // from the account's integral at the window's ends.
  std::vector<std::string> energy;
};

// Which cases keep the full results of their run (signals.csv, signals.mat, the plot) beside
// their record: none, every case, the failed ones.
enum class Keep { Summary, All, Failed };

// "summary", "all", "failed": the name in a plan.
std::string_view keepName(Keep keep);
// The keep of a name; nullopt for any other text.
std::optional<Keep> parseKeep(std::string_view name);

// One case: the index in the plan, one value per axis (in axis order) and the hash that
// identifies it across runs of the sweep.
struct Case {
  std::size_t id = 0;
  std::vector<AxisValue> values;
  std::string hash;  // 16 hex digits (caseHash)
};

struct Plan {
  std::filesystem::path file;  // the plan file; empty for a built-in plan
  std::string baseLabel;       // the base scenario as the plan names it, or "built-in"
  std::string baseText;        // the base scenario's TOML text
  std::string baseSource;      // its name in messages
  std::filesystem::path baseDir;  // relative CSV paths of the base are taken from here
  std::string casesFile;       // the cases CSV as the plan names it; empty for axes
  // The axes in plan order; with a cases CSV, one per column. A product plan runs every
  // combination, the last axis varying fastest.
  std::vector<Axis> axes;
  std::vector<Case> cases;
  MetricSet metrics;
  Keep keep = Keep::Summary;
  std::optional<double> timeout;  // s per case; unset: 10 x the expected wall time
  std::vector<scenario::Channel> columns;  // the result signals of the base's module
  scenario::ModuleKind kind = scenario::ModuleKind::Transmission;  // the base's module
  std::string hash;  // identifies the plan's cases and metrics: shards of one plan share it
};

// The scenario overrides that make a case from the base.
std::vector<scenario::Override> caseOverrides(const Plan& plan, const Case& c);

// The scenario of a case, checked. Throws scenario::ScenarioError.
scenario::Scenario caseScenario(const Plan& plan, const Case& c);

// Reads a plan from TOML text; relative paths (base scenario, cases CSV) are taken from
// `baseDir`. Expands and checks every case (each case's scenario parsed with its overrides) and
// the metric signals. Throws PlanError.
Plan parsePlan(std::string_view text, const std::string& sourceName,
               const std::filesystem::path& baseDir);
Plan loadPlan(const std::filesystem::path& file);

// Completes a plan built in code (axes, metrics and base set): expands the cases, checks them and
// sets the hashes. Throws PlanError.
void finishPlan(Plan& plan);

// 64-bit FNV-1a of the text, as 16 hex digits.
std::string hashText(std::string_view text);

// The hash that identifies a case's result across runs of a sweep: of the base scenario's text and
// folder, the metrics, the case's overrides and the contents of the files its scenario reads
// (`inputHashes`: fileHash of each, in the order read). A change to any of them, a CSV series
// edited in place among them, makes the case run again.
std::string caseHash(std::string_view baseText, const std::filesystem::path& baseDir,
                     const MetricSet& metrics, const std::vector<scenario::Override>& overrides,
                     const std::vector<std::string>& inputHashes);

// The hash of a file's contents. Throws scenario::ScenarioError when it cannot be read.
std::string fileHash(const std::filesystem::path& file);

}  // namespace travon::studies
