// The data the report page carries: read back out of the page as the page's script reads it
// (base64, inflate, bytes regrouped by significance), so that a fault in packing, reduction,
// escaping or the summary shows here rather than only in a browser.
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "report_fixtures.h"
#include "travon/report.h"

namespace travon::report {
namespace {

using testing::readText;
using testing::ScratchFolder;
using Json = nlohmann::json;

const std::string dataStart = "<script type=\"application/json\" id=\"travon-run\">";

// The JSON inside the page.
Json pageData(const std::string& page) {
  const auto start = page.find(dataStart);
  if (start == std::string::npos) return nullptr;
  const auto from = start + dataStart.size();
  return Json::parse(page.substr(from, page.find("</script>", from) - from));
}

std::vector<unsigned char> fromBase64(const std::string& text) {
  std::vector<unsigned char> bytes;
  unsigned value = 0;
  int bits = 0;
  for (char c : text) {
    const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const char* at = std::strchr(digits, c);
    if (c == '=' || at == nullptr) break;
    value = value << 6 | static_cast<unsigned>(at - digits);
    bits += 6;
    if (bits >= 8) bits -= 8, bytes.push_back(static_cast<unsigned char>(value >> bits & 255));
  }
  return bytes;
}

template <typename T>
std::vector<T> unpacked(const std::string& text, std::size_t count) {
  const std::vector<unsigned char> deflated = fromBase64(text);
  std::vector<unsigned char> planes(count * sizeof(T));
  uLongf size = static_cast<uLongf>(planes.size());
  EXPECT_EQ(uncompress(planes.data(), &size, deflated.data(), static_cast<uLong>(deflated.size())),
            Z_OK);
  EXPECT_EQ(size, planes.size());
  std::vector<T> values(count);
  for (std::size_t i = 0; i < count; ++i) {
    unsigned char bytes[sizeof(T)];
    for (std::size_t k = 0; k < sizeof(T); ++k) bytes[k] = planes[k * count + i];
    std::memcpy(&values[i], bytes, sizeof(T));
  }
  return values;
}

// The values of the signal `name` at the page's points, as doubles.
std::vector<double> signalValues(const Json& data, const std::string& name) {
  const std::size_t points = data["points"].get<std::size_t>();
  for (const auto& list : {data["signals"], data["derived"]})
    for (const auto& s : list) {
      if (s["name"] != name) continue;
      if (s.contains("constant"))
        return std::vector<double>(points, s["constant"].is_null()
                                               ? std::numeric_limits<double>::quiet_NaN()
                                               : s["constant"].get<double>());
      const auto floats = unpacked<float>(s["f32"].get<std::string>(), points);
      return {floats.begin(), floats.end()};
    }
  ADD_FAILURE() << "no signal " << name;
  return {};
}

std::vector<double> timeValues(const Json& data) {
  return unpacked<double>(data["time"]["f64"].get<std::string>(), data["points"].get<std::size_t>());
}

// Equal element by element, NaN equal to NaN.
void expectValues(const std::vector<double>& actual, const std::vector<double>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    if (!(std::isnan(actual[i]) && std::isnan(expected[i]))) {
      EXPECT_EQ(actual[i], expected[i]) << "at point " << i;
    }
  }
}

using ReportPageTest = ScratchFolder;

TEST_F(ReportPageTest, CarriesEveryRowWithItsValues) {
  write("run/signals.csv",
        "time [s],line_a_pressure [bar],pump_speed [rpm],mode [-]\n"
        "0,0.1,1500,1\n0.001,123.456789,1500,1\n0.002,,1500,1\n0.0030000000000000001,-7.25,1500,1\n");
  writeReportPage(path("run"), path("run/report.html"));
  const Json data = pageData(readText(path("run/report.html")));
  ASSERT_TRUE(data.is_object());
  EXPECT_EQ(data["rows"], 4);
  EXPECT_TRUE(data["reduction"].is_null());
  // Time in double precision, values in single precision; an empty cell stays a gap.
  expectValues(timeValues(data), {0, 0.001, 0.002, 0.0030000000000000001});
  expectValues(signalValues(data, "line_a_pressure"),
               {0.1f, 123.456789f, std::numeric_limits<double>::quiet_NaN(), -7.25f});
  // A column of one value is written as that value, exactly.
  EXPECT_EQ(data["signals"][1]["constant"], 1500);
  EXPECT_EQ(data["signals"][1]["unit"], "rpm");
  EXPECT_EQ(data["signals"][1]["description"], "pump shaft speed (the charge pump turns on the same shaft)");
  // Not a transmission run: no overall efficiency.
  EXPECT_TRUE(data["derived"].empty());
}

TEST_F(ReportPageTest, LongTablesKeepTheExtremesOfEachBucketInTheirOrder) {
  // Eleven rows, at most four on the page: two buckets, each giving its first and last time and
  // each signal's extremes in the order they occurred.
  write("run/signals.csv",
        "time [s],a [bar],b [bar],c [-]\n"
        "0,1,0,2\n1,5,0,2\n2,2,,2\n3,-3,0,2\n4,0,8,2\n"
        "5,4,,2\n6,4,,2\n7,9,,2\n8,1,,2\n9,2,,2\n"
        "10,3,1,2\n");
  ReportPageOptions options;
  options.maxRows = 4;
  writeReportPage(path("run"), path("page.html"), options);
  const Json data = pageData(readText(path("page.html")));
  EXPECT_EQ(data["rows"], 11);
  EXPECT_EQ(data["reduction"], (Json{{"rows_per_bucket", 6}, {"buckets", 2}}));
  EXPECT_EQ(data["points"], 4);
  // 11 rows in buckets of six: rows 0-5 and 6-10.
  expectValues(timeValues(data), {0, 5, 6, 10});
  expectValues(signalValues(data, "a"), {5, -3, 9, 1});
  // A bucket with only gaps stays a gap; gaps among values do not hide the values.
  const double gap = std::numeric_limits<double>::quiet_NaN();
  expectValues(signalValues(data, "b"), {0, 8, 1, 1});
  expectValues(signalValues(data, "c"), {2, 2, 2, 2});

  write("run/signals.csv", "time [s],b [bar]\n0,\n1,\n2,\n3,1\n4,2\n");
  writeReportPage(path("run"), path("page.html"), options);
  expectValues(signalValues(pageData(readText(path("page.html"))), "b"), {gap, gap, 1, 2});
}

TEST_F(ReportPageTest, TransmissionRunsCarryTheOverallEfficiency) {
  write("run/signals.csv",
        "time [s],pump_power [kW],motor_power [kW]\n0,0,0\n1,10,8\n2,-10,-12.5\n3,0.1,0\n");
  writeReportPage(path("run"), path("run/report.html"));
  const Json data = pageData(readText(path("run/report.html")));
  ASSERT_EQ(data["derived"].size(), 1u);
  EXPECT_EQ(data["derived"][0]["name"], "overall_efficiency");
  const double gap = std::numeric_limits<double>::quiet_NaN();
  expectValues(signalValues(data, "overall_efficiency"), {gap, 0.8f, 0.8f, gap});
}

TEST_F(ReportPageTest, SummaryTextCannotEndTheDataElement) {
  write("run/signals.csv", "time [s],x </script> [-]\n0,1\n");
  const std::string error = "mdlOutputs: </script><script>alert(1)</script> <!-- & \"quoted\"";
  write("run/summary.json",
        Json{{"status", "error"}, {"error", error}, {"final", {{"x", 1}}}}.dump());
  writeReportPage(path("run"), path("run/report.html"));
  const std::string page = readText(path("run/report.html"));
  const auto start = page.find(dataStart) + dataStart.size();
  const auto end = page.find("</script>", start);
  EXPECT_EQ(page.substr(start, end - start).find('<'), std::string::npos);
  const Json data = pageData(page);
  EXPECT_EQ(data["summary"]["error"], error);
  EXPECT_EQ(data["signals"][0]["name"], "x </script>");
  // The last row is in the data already.
  EXPECT_FALSE(data["summary"].contains("final"));
}

TEST_F(ReportPageTest, MissingOrBrokenSummaryIsSaidOnThePage) {
  struct Case {
    const char* what;
    const char* summary;  // nullptr: no summary.json
    const char* problem;
  };
  const Case cases[] = {
      {"missing", nullptr, "The results folder holds no summary.json."},
      {"cut short", "{\"status\": \"runn", "summary.json could not be read: "},
      {"not an object", "[1, 2]", "summary.json could not be read: not a JSON object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(path("run"));
    write("run/signals.csv", "time [s],a [bar]\n");
    if (c.summary) write("run/summary.json", c.summary);
    writeReportPage(path("run"), path("run/report.html"));
    const Json data = pageData(readText(path("run/report.html")));
    EXPECT_TRUE(data["summary"].is_null());
    EXPECT_EQ(data["summary_problem"].get<std::string>().rfind(c.problem, 0), 0u)
        << data["summary_problem"];
    EXPECT_EQ(data["rows"], 0);
    EXPECT_EQ(data["points"], 0);
  }
}

TEST_F(ReportPageTest, LastLineCutShortByAStoppedRunIsLeftOut) {
  write("run/signals.csv", "time [s],a [bar],b [bar]\n0,1,2\n1,3,4\n2,5");
  writeReportPage(path("run"), path("run/report.html"));
  const Json data = pageData(readText(path("run/report.html")));
  EXPECT_EQ(data["rows"], 2);
  EXPECT_EQ(data["last_line_left_out"], true);
  expectValues(signalValues(data, "a"), {1, 3});

  // Only the last line, and only when the file ends without a line break.
  write("run/signals.csv", "time [s],a [bar],b [bar]\n0,1,2\n1,3\n2,5,6");
  EXPECT_THROW(writeReportPage(path("run"), path("run/report.html")), ReportError);
  write("run/signals.csv", "time [s],a [bar],b [bar]\n0,1,2\n1,3\n");
  EXPECT_THROW(writeReportPage(path("run"), path("run/report.html")), ReportError);
}

TEST_F(ReportPageTest, BadInputAndUnwritablePages) {
  EXPECT_THROW(writeReportPage(path("nowhere"), path("page.html")), ReportError);
  write("notime/signals.csv", "t [s],a [bar]\n0,1\n");
  EXPECT_THROW(writeReportPage(path("notime"), path("page.html")), ReportError);
  write("bad/signals.csv", "time [s],a [bar]\n0,1\n1,x\n");
  EXPECT_THROW(writeReportPage(path("bad"), path("page.html")), ReportError);
  EXPECT_FALSE(std::filesystem::exists(path("page.html")));

  // A page that cannot be written leaves neither it nor its scratch file; an old page is replaced
  // whole.
  write("run/signals.csv", "time [s],a [bar]\n0,1\n");
  EXPECT_THROW(writeReportPage(path("run"), path("missing/page.html")), std::runtime_error);
  EXPECT_FALSE(std::filesystem::exists(path("missing")));
  write("run/report.html", "an old page");
  writeReportPage(path("run"), path("run/report.html"));
  EXPECT_TRUE(pageData(readText(path("run/report.html"))).is_object());
  for (const auto& entry : std::filesystem::directory_iterator(path("run")))
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
}

}  // namespace
}  // namespace travon::report
