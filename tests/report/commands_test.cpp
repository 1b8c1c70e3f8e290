// 'travon plot', 'travon report' and 'travon map' run as processes: default output names, exit status and the
// messages of bad input.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "report_fixtures.h"

namespace travon::report {
namespace {

using testing::pngSize;
using testing::readText;
using testing::ScratchFolder;

// A sweep folder of two cases over one axis, as `travon sweep` leaves it.
const std::string sweepJson =
    R"({"plan": {"axes": [{"key": "inputs.pump_speed", "unit": "rpm", "log": false,
                           "values": ["1000", "2000"]}],
                 "base": "bench.toml", "cases": 2, "cases_file": null, "file": "plan.toml",
                 "hash": "0123456789abcdef", "keep": "all", "product": true,
                 "metrics": {"window": 2}},
        "finished": 2, "ok": 2, "error": 0, "timeout": 0, "crashed": 0, "not_run": 0})";
const std::string sweepCsv =
    "case [-],inputs.pump_speed [rpm],status [-],error [-],end_time [s],wall_time [s],steps [-],"
    "mean_motor_speed [rpm]\n0,1000,ok,,2,0.1,400,950.5\n1,2000,ok,,2,0.1,420,1900.25\n";

// The data a sweep page holds.
nlohmann::json sweepPageData(const std::string& page) {
  const std::string start = "<script type=\"application/json\" id=\"travon-sweep\">";
  const auto from = page.find(start);
  const auto to = page.find("</script>", from);
  if (from == std::string::npos || to == std::string::npos) return nullptr;
  return nlohmann::json::parse(page.substr(from + start.size(), to - from - start.size()));
}

class CommandsTest : public ScratchFolder {
 protected:
  using Run = test_support::CommandOutcome;
  // `travon ARGUMENTS` in the test's folder.
  Run travon(const std::string& arguments) {
    return test_support::runIn(folder(), std::string("'") + TRAVON_APP + "' " + arguments);
  }
};

TEST_F(CommandsTest, WriteBesideTheResultsByDefault) {
  write("run/signals.csv",
        "time [s],line_a_pressure [bar],motor_speed [rpm]\n0,10,0\n0.1,20,100\n0.2,15,200\n");
  const Run overview = travon("plot '" + path("run") + "'");
  ASSERT_EQ(overview.status, 0) << overview.err;
  EXPECT_EQ(overview.out, path("run/overview.png") + "\n");
  EXPECT_NE(pngSize(path("run/overview.png")).first, 0);

  const Run chosen = travon("plot '" + path("run/signals.csv") + "' --signals motor_speed");
  ASSERT_EQ(chosen.status, 0) << chosen.err;
  EXPECT_EQ(chosen.out, path("run/plot.png") + "\n");

  const Run svg = travon("plot '" + path("run") + "' -o '" + path("o.svg") + "'");
  ASSERT_EQ(svg.status, 0) << svg.err;
  EXPECT_EQ(readText(path("o.svg")).rfind("<?xml", 0), 0u);

  const Run page = travon("report '" + path("run") + "'");
  ASSERT_EQ(page.status, 0) << page.err;
  EXPECT_EQ(page.out, path("run/report.html") + "\n");
  EXPECT_NE(readText(path("run/report.html")).find("id=\"travon-run\""), std::string::npos);
  const Run named = travon("report '" + path("run") + "' -o '" + path("page.html") + "'");
  ASSERT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(named.out, path("page.html") + "\n");

  const Run map = travon("map Pirsel --n 1000:2000:500 --dp 20:30:5 -o '" + path("map") + "'");
  ASSERT_EQ(map.status, 0) << map.err;
  EXPECT_NE(pngSize(path("map/map.png")).first, 0);
  EXPECT_NE(readText(path("map/map.csv")).find("eta_total [-]"), std::string::npos);
}

// The page of a sweep folder, beside its table or where -o names it, each kept case linked to
// its page relative to where the page is; a link under the page's name is replaced, never
// written through, and a link standing for a case's page is none of the sweep's own.
TEST_F(CommandsTest, ReportWritesTheSweepPageOfASweepFolder) {
  write("sweep/sweep.json", sweepJson);
  write("sweep/sweep.csv", sweepCsv);
  write("sweep/cases/0/report.html", "case 0");
  write("outside.html", "kept");
  std::filesystem::create_directories(path("sweep/cases/1"));
  std::filesystem::create_symlink(path("outside.html"), path("sweep/cases/1/report.html"));
  std::filesystem::create_symlink(path("outside.html"), path("sweep/sweep.html"));

  const Run page = travon("report '" + path("sweep") + "'");
  ASSERT_EQ(page.status, 0) << page.err;
  EXPECT_EQ(page.out, path("sweep/sweep.html") + "\n");
  EXPECT_FALSE(std::filesystem::is_symlink(path("sweep/sweep.html")));
  EXPECT_EQ(readText(path("outside.html")), "kept");
  const nlohmann::json data = sweepPageData(readText(path("sweep/sweep.html")));
  ASSERT_TRUE(data.is_object());
  EXPECT_EQ(data["rows"][1][7], "1900.25");
  EXPECT_EQ(data["header"][1], "inputs.pump_speed [rpm]");
  EXPECT_EQ(data["case_pages"], nlohmann::json::parse(R"(["cases/0/report.html", null])"));

  const Run elsewhere = travon("report '" + path("sweep") + "' -o '" + path("pages/sweep.html") + "'");
  ASSERT_NE(elsewhere.status, 0) << "a page written into a missing folder";
  std::filesystem::create_directories(path("pages"));
  ASSERT_EQ(travon("report '" + path("sweep") + "' -o '" + path("pages/sweep.html") + "'").status, 0);
  EXPECT_EQ(sweepPageData(readText(path("pages/sweep.html")))["case_pages"][0],
            "../sweep/cases/0/report.html");
}

TEST_F(CommandsTest, PlotReadsATableThatStartsWithAByteOrderMark) {
  // As a spreadsheet program saves it.
  write("run/signals.csv", "\xEF\xBB\xBFtime [s],line_a_pressure [bar]\r\n0,10\r\n0.1,20\r\n");
  const Run run = travon("plot '" + path("run") + "' --signals line_a_pressure");
  EXPECT_EQ(run.status, 0) << run.err;
}

// The table of a run that was killed while writing: the torn last line is left out, and said so.
TEST_F(CommandsTest, PlotLeavesOutATornLastLineAndSaysSo) {
  write("run/signals.csv", "time [s],line_a_pressure [bar]\n0,10\n0.1,20\n0.2,1");
  const Run plot = travon("plot '" + path("run") + "'");
  ASSERT_EQ(plot.status, 0) << plot.err;
  EXPECT_NE(plot.err.find("the last line of '" + path("run/signals.csv") + "' is incomplete"),
            std::string::npos)
      << plot.err;
  EXPECT_NE(pngSize(path("run/overview.png")).first, 0);
}

TEST_F(CommandsTest, BadInputExitsWithAMessage) {
  write("run/signals.csv", "time [s],line_a_pressure [bar]\n0,10\n0.1,20\n");
  write("not_a_sweep/sweep.json", "{\"cases\": 2}\n");
  write("no_table/sweep.json", sweepJson);
  write("sweep/sweep.json", sweepJson);
  write("sweep/sweep.csv", sweepCsv);
  struct Case {
    std::string arguments;
    std::string message;
  };
  const Case cases[] = {
      {"plot '" + path("nowhere") + "'", "no such file or folder"},
      {"plot '" + path(".") + "'", "holds no signals.csv"},
      {"plot '" + path("run") + "' --signals line_b_pressure",
       "unknown signal 'line_b_pressure'; the results table"},
      {"report '" + path("nowhere") + "'", "no such results folder"},
      {"report '" + path(".") + "'",
       "holds neither a run's results (signals.csv) nor a sweep's (sweep.json)"},
      {"report '" + path("not_a_sweep") + "'", "not_a_sweep/sweep.json: not the summary of a sweep"},
      {"report '" + path("no_table") + "'", "cannot open " + path("no_table/sweep.csv")},
      {"report '" + path("sweep") + "' -o '" + path("missing/sweep.html") + "'",
       "cannot write " + path("missing/sweep.html")},
      {"report '" + path("run/signals.csv") + "'", "is not a folder: give the results folder"},
      {"report '" + path("run") + "' -o '" + path("missing/page.html") + "'",
       "cannot write the report page"},
      {"map Kesmar --n 2000:1000:100 -o '" + path("map") + "'", "--n '2000:1000:100' is empty"},
      {"map Kesmar --dp 20-400 -o '" + path("map") + "'", "expected FROM:TO:STEP"},
      {"map Kesmar --config 3 -o '" + path("map") + "'", "--config '3'"},
      {"map NoOutputs --config 0 --n 100:200:100 --dp 20:40:20 -o '" + path("map") + "'",
       "has no outputs method"},
      {"map Kesmar --n 1e15:1.0000000000000002e15:0.125 -o '" + path("map") + "'", "too narrow"},
      {"plot '" + path("run") + "' -o '" + path("o.jpg") + "'",
       "a png image needs a .png name (the plot formats are png and svg)"},
      {"plot '" + path("run") + "' -o '" + path("o.png") + "' --plot-format svg", "needs a .svg name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Run run = travon(c.arguments);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  EXPECT_FALSE(std::filesystem::exists(path("o.jpg")));
  EXPECT_FALSE(std::filesystem::exists(path("map")));
  // Numbers as the scenario and CSV readers take them: no hexadecimal, nothing infinite.
  for (const char* arguments : {"map Kesmar --bt inf", "map Kesmar --bt 0x10", "map Kesmar --bt 1e400"}) {
    const Run run = travon(std::string(arguments) + " -o '" + path("map") + "'");
    EXPECT_NE(run.status, 0) << arguments;
    EXPECT_NE(run.err.find("is not a finite decimal number"), std::string::npos) << arguments << run.err;
  }
}

TEST_F(CommandsTest, PlotsATableWhoseTimesLieUnitsInTheLastPlaceApart) {
  // The time axis is opened around such times: the plot ends instead of stepping ticks for ever.
  for (const char* rows : {"1e15,1\n1000000000000000.125,2\n", "1e15,1\n"}) {
    write("run/signals.csv", std::string("time [s],a [bar]\n") + rows);
    const Run run = travon("plot '" + path("run") + "' --signals a");
    EXPECT_EQ(run.status, 0) << rows << run.err;
  }
}

}  // namespace
}  // namespace travon::report
