// A sweep's energy metrics: the loss account's terms over the metrics window, from the account's
// integral at the window's ends, whichever results a case keeps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"
#include "travon/loss_account.h"

namespace travon::studies {
namespace {

namespace fs = std::filesystem;

using test_support::ScratchFolder;
using test_support::readText;

// sweep.csv as a map per row from header name to cell.
std::vector<std::map<std::string, std::string>> sweepRows(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::vector<std::string> header;
  std::vector<std::map<std::string, std::string>> rows;
  while (std::getline(in, line)) {
    std::vector<std::string> cells(1);
    for (char c : line) {
      if (c == ',') cells.emplace_back();
      else cells.back() += c;
    }
    if (header.empty()) {
      header = cells;
      continue;
    }
    std::map<std::string, std::string>& row = rows.emplace_back();
    for (std::size_t k = 0; k < cells.size() && k < header.size(); ++k) row[header[k]] = cells[k];
  }
  return rows;
}

double number(const std::string& cell) { return std::strtod(cell.c_str(), nullptr); }

// Every term of the account but the efficiency, a ratio; checked on its own. The engine's terms
// only of a run with an engine.
std::vector<std::string> energyKeys(bool engine) {
  std::vector<std::string> keys;
  for (const auto& t : scenario::energyTerms())
    if (t.key != "efficiency" && (engine || !t.engineOnly)) keys.push_back(t.key);
  return keys;
}

std::string plan(const std::string& base, const std::string& stops, double window, const char* keep) {
  const bool engine = base != "default";
  std::ostringstream text;
  text.precision(17);
  text << "base = \"" << TRAVON_SCENARIOS_DIR << "/" << base << ".toml\"\n"
       // A largest step of its own: the auto one follows the stop time, and the runs to 3 s and to
       // 1.7997 s must take the same steps up to 1.7997 s.
       << "[axes]\n\"time.stop\" = [" << stops << "]\n\"solver.max_step\" = [0.01]\n"
       << "[metrics]\nwindow = " << window << "\nenergy = [";
  for (const auto& key : energyKeys(engine)) text << '"' << key << "\", ";
  text << "\"efficiency\"]\n[output]\nkeep = \"" << keep << "\"\n";
  return text.str();
}

nlohmann::json caseEnergy(const ScratchFolder& dir, const std::string& out, int id) {
  return nlohmann::json::parse(readText(dir.path() / out / "cases" / std::to_string(id) / "summary.json"))
      .at("energy");
}

// A window longer than the run gives summary.json's terms; one that opens between two rows (at
// 1.7997 s of a 3 s run) gives the 3 s run's terms less those of a run that stops there, which
// takes the same steps up to there. In memory (keep = "summary") and with the files ("all"); for
// an inertia load on a prescribed pump speed, and for a fan driven by an engine, whose energy
// terms the account has too (its inertia's change, most of the window's input as it speeds up).
TEST(SweepEnergyMetrics, AreTheAccountsTermsOverTheWindow) {
  for (const auto& [base, keep] : {std::pair{"default", "summary"}, std::pair{"default", "all"},
                                   std::pair{"fan_drive", "summary"}, std::pair{"fan_drive", "all"}}) {
    SCOPED_TRACE(std::string(base) + " " + keep);
    const std::vector<std::string> keys = energyKeys(std::string(base) != "default");
    ScratchFolder dir;
    dir.write("whole.toml", plan(base, "3.0, 1.7997", 100.0, keep));
    dir.write("window.toml", plan(base, "3.0", 3.0 - 1.7997, keep));
    for (const char* name : {"whole", "window"}) {
      const auto r = test_support::runIn(dir, std::string("'") + TRAVON_APP + "' sweep " + name +
                                                  ".toml -o " + name + " -j 2 --quiet");
      ASSERT_EQ(r.status, 0) << r.err;
    }
    const auto whole = sweepRows(dir.path() / "whole" / "sweep.csv");
    const auto window = sweepRows(dir.path() / "window" / "sweep.csv");
    ASSERT_EQ(whole.size(), 2u);
    ASSERT_EQ(window.size(), 1u);
    const nlohmann::json run = caseEnergy(dir, "whole", 0), before = caseEnergy(dir, "whole", 1);
    EXPECT_EQ(whole[0].at("steps [-]"), window[0].at("steps [-]"));
    // Every figure of the case's summary.json is a metric.
    std::set<std::string> figures;
    for (const auto& [key, value] : run.items())
      if (key != "unit") figures.insert(key);
    std::set<std::string> metrics(keys.begin(), keys.end());
    metrics.insert("efficiency");
    EXPECT_EQ(figures, metrics);

    for (int c = 0; c < 2; ++c) {
      const nlohmann::json e = caseEnergy(dir, "whole", c);
      for (const auto& key : keys) {
        const double metric = number(whole[c].at("energy_" + key + " [kJ]"));
        EXPECT_NEAR(metric, e.at(key).get<double>(), 1e-12 * e.at("input").get<double>())
            << "case " << c << " " << key;
      }
      EXPECT_EQ(number(whole[c].at("energy_efficiency [-]")), e.at("efficiency").get<double>());
    }

    // Over the window the drive puts in some 34 kJ (the inertia load takes half of it) or 36 kJ
    // (the engine's inertia takes most of it); the runs differ only in the last step to 1.7997 s,
    // where the window interpolates the step its start falls in.
    const double input = run.at("input").get<double>() - before.at("input").get<double>();
    ASSERT_GT(input, 10.0);
    for (const auto& key : keys) {
      const double metric = number(window[0].at("energy_" + key + " [kJ]"));
      EXPECT_NEAR(metric, run.at(key).get<double>() - before.at(key).get<double>(), 1e-6 * input)
          << key;
    }
    const double output = run.at("output").get<double>() - before.at("output").get<double>();
    EXPECT_NEAR(number(window[0].at("energy_efficiency [-]")), output / input, 1e-6);
  }
}

}  // namespace
}  // namespace travon::studies
