// The interactive report page: the run's summary and signals written as JSON into the page that
// report/web/ makes (see page_template.h). Every column is packed on its own: the values as
// little-endian floats (time as doubles), bytes regrouped by significance so that the slowly
// changing high bytes of neighbouring values sit together, deflated (zlib format, which browsers
// inflate natively) and base64-encoded. A column holding one value throughout is written as that
// value.
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "overall_efficiency.h"
#include "page_template.h"
#include "results_table.h"
#include "series.h"
#include "signal_catalog.h"
#include "travon/output.h"
#include "travon/report.h"

namespace travon::report {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

static_assert(std::endian::native == std::endian::little,
              "the page reads its numbers as little-endian floats");

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

std::string base64(const std::vector<unsigned char>& bytes) {
  static constexpr char digits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned v = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
    text += digits[v >> 18], text += digits[(v >> 12) & 63], text += digits[(v >> 6) & 63],
        text += digits[v & 63];
  }
  if (i + 1 == bytes.size()) {
    const unsigned v = bytes[i] << 16;
    text += digits[v >> 18], text += digits[(v >> 12) & 63], text += "==";
  } else if (i + 2 == bytes.size()) {
    const unsigned v = bytes[i] << 16 | bytes[i + 1] << 8;
    text += digits[v >> 18], text += digits[(v >> 12) & 63], text += digits[(v >> 6) & 63],
        text += '=';
  }
  return text;
}

// The values' bytes regrouped (all first bytes, then all second bytes, ...), deflated, in base64.
template <typename T>
std::string packed(const std::vector<T>& values) {
  const std::size_t n = values.size();
  std::vector<unsigned char> planes(n * sizeof(T));
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &values[i], sizeof(T));
    for (std::size_t k = 0; k < sizeof(T); ++k) planes[k * n + i] = bytes[k];
  }
  uLongf size = compressBound(static_cast<uLong>(planes.size()));
  std::vector<unsigned char> deflated(size);
  if (compress2(deflated.data(), &size, planes.data(), static_cast<uLong>(planes.size()), 6) != Z_OK)
    throw std::runtime_error("the report page's data could not be compressed");
  deflated.resize(size);
  return base64(deflated);
}

// Whether a column holds one value throughout (NaN counting as equal to NaN).
struct Sameness {
  bool any = false, same = true;
  double value = nan;
  void add(double v) {
    if (!any) value = v, any = true;
    else if (same && !(v == value || (std::isnan(v) && std::isnan(value)))) same = false;
  }
};

// The smallest and largest finite value of one signal within a bucket of rows, and which came
// first.
struct Extremes {
  double min = nan, max = nan;
  std::size_t minAt = 0, maxAt = 0;
  void add(double v, std::size_t at) {
    if (!std::isfinite(v)) return;
    if (std::isnan(min) || v < min) min = v, minAt = at;
    if (std::isnan(max) || v > max) max = v, maxAt = at;
  }
};

// The page's columns, filled row by row, or bucket by bucket for a long table.
class PageColumns {
 public:
  PageColumns(std::size_t signals, std::size_t rowsPerBucket)
      : rowsPerBucket_(rowsPerBucket), values_(signals), sameness_(signals), bucket_(signals) {}

  void add(double t, const std::vector<double>& row) {
    for (std::size_t i = 0; i < row.size(); ++i) sameness_[i].add(row[i]);
    if (rowsPerBucket_ == 1) {
      time_.push_back(t);
      for (std::size_t i = 0; i < row.size(); ++i) values_[i].push_back(static_cast<float>(row[i]));
      return;
    }
    if (inBucket_ == 0) firstTime_ = t;
    lastTime_ = t;
    for (std::size_t i = 0; i < row.size(); ++i) bucket_[i].add(row[i], inBucket_);
    if (++inBucket_ == rowsPerBucket_) closeBucket();
  }

  // Closes the last, partly filled bucket.
  void finish() {
    if (inBucket_ > 0) closeBucket();
  }

  const std::vector<double>& time() const { return time_; }
  const std::vector<float>& values(std::size_t i) const { return values_[i]; }
  const Sameness& sameness(std::size_t i) const { return sameness_[i]; }

 private:
  // One bucket gives two points, at its first and its last time: each signal's extremes in the
  // order they occurred (a bucket of one row gives that row).
  void closeBucket() {
    const bool single = inBucket_ == 1;
    time_.push_back(firstTime_);
    if (!single) time_.push_back(lastTime_);
    for (std::size_t i = 0; i < bucket_.size(); ++i) {
      const Extremes& e = bucket_[i];
      const bool minFirst = e.minAt <= e.maxAt;
      values_[i].push_back(static_cast<float>(minFirst ? e.min : e.max));
      if (!single) values_[i].push_back(static_cast<float>(minFirst ? e.max : e.min));
      bucket_[i] = Extremes{};
    }
    inBucket_ = 0;
  }

  std::size_t rowsPerBucket_;
  std::vector<double> time_;
  std::vector<std::vector<float>> values_;
  std::vector<Sameness> sameness_;
  std::vector<Extremes> bucket_;
  std::size_t inBucket_ = 0;
  double firstTime_ = 0, lastTime_ = 0;
};

bool isConstant(const Sameness& s) { return s.any && s.same; }

// A signal's values in the page: its one value, or `packedValues`.
Json columnJson(const PageColumns& columns, std::size_t i, std::string packedValues) {
  const Sameness& s = columns.sameness(i);
  Json j;
  if (isConstant(s))
    j["constant"] = std::isfinite(s.value) ? Json(s.value) : Json(nullptr);
  else
    j["f32"] = std::move(packedValues);
  return j;
}

// Threads that pack the columns, this one included: packing is mostly deflating, the page's
// largest part of its work.
constexpr unsigned maxPackers = 4;

// The time column packed (first), then each signal's, empty for a signal of one value. Each
// thread takes the next column not yet taken.
std::vector<std::string> packColumns(const PageColumns& columns, std::size_t signals) {
  std::vector<std::string> packedColumns(signals + 1);
  std::atomic<std::size_t> next{0};
  std::mutex failureMutex;
  std::exception_ptr failure;
  const auto packer = [&] {
    for (std::size_t i = next++; i <= signals; i = next++) {
      try {
        if (i == 0)
          packedColumns[0] = packed(columns.time());
        else if (!isConstant(columns.sameness(i - 1)))
          packedColumns[i] = packed(columns.values(i - 1));
      } catch (...) {
        const std::lock_guard lock(failureMutex);
        if (!failure) failure = std::current_exception();
      }
    }
  };
  {
    std::vector<std::jthread> threads;
    const unsigned helpers = std::clamp(std::thread::hardware_concurrency(), 1u, maxPackers) - 1;
    try {
      for (unsigned t = 0; t < helpers; ++t) threads.emplace_back(packer);
    } catch (const std::system_error&) {
      // Fewer threads: the ones running, and this one, pack every column.
    }
    packer();
  }
  if (failure) std::rethrow_exception(failure);
  return packedColumns;
}

// summary.json without its last row (the page has every row), or why there is none.
void addSummary(Json& page, const fs::path& dir) {
  const fs::path file = dir / "summary.json";
  page["summary"] = nullptr;
  page["summary_problem"] = nullptr;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    page["summary_problem"] = "The results folder holds no summary.json.";
    return;
  }
  try {
    Json summary = Json::parse(in);
    if (!summary.is_object()) throw std::runtime_error("not a JSON object");
    summary.erase("final");
    page["summary"] = std::move(summary);
  } catch (const std::exception& e) {
    page["summary_problem"] = std::string("summary.json could not be read: ") + e.what();
  }
}

// The JSON as page text.
std::string scriptText(const Json& j) {
  return scriptSafe(j.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void writeAtomically(const fs::path& out, const std::string& data) {
  output::ReplacingFile replacing(out);
  std::ofstream file(replacing.temporary(), std::ios::binary | std::ios::trunc);
  file << reportPageHeadText() << data << reportPageTailText();
  file.close();
  if (!file) throw std::runtime_error("cannot write the report page '" + out.string() + "'");
  try {
    replacing.commit();
  } catch (const std::runtime_error& e) {
    throw std::runtime_error("cannot write the report page '" + out.string() + "': " + e.what());
  }
}

}  // namespace

void writeReportPage(const std::string& resultsDir, const std::string& outPath,
                     const ReportPageOptions& options) {
  const fs::path dir(resultsDir);
  const fs::path csv = dir / "signals.csv";
  if (!fs::is_regular_file(csv))
    throw ReportError("the folder '" + resultsDir + "' holds no signals.csv");
  ResultsTable table(ResultsSource(csv.string(), options.values));
  const int timeColumn = table.find("time");
  if (timeColumn < 0) throw ReportError("results table '" + csv.string() + "' has no 'time' column");

  // Every column but time, then the overall efficiency of a transmission run.
  std::vector<RowValue> values;
  for (const auto& s : table.signals())
    if (s.name != "time") values.push_back(columnValue(table, s.name));
  const bool efficiency = table.find("pump_power") >= 0 && table.find("motor_power") >= 0;
  if (efficiency) values.push_back(overallEfficiency(table));

  const std::size_t rows = table.countRows();
  const std::size_t buckets = std::max<std::size_t>(1, options.maxRows / 2);
  const bool reduced = rows > options.maxRows;
  const std::size_t rowsPerBucket = reduced ? (rows + buckets - 1) / buckets : 1;
  PageColumns columns(values.size(), rowsPerBucket);
  std::vector<double> row, pageRow(values.size());
  // A run that was stopped while writing may leave its last line cut short: the table leaves it
  // out (and the page says so); a malformed line anywhere else is an error.
  std::size_t read = 0;
  while (table.nextRow(row)) {
    ++read;
    for (std::size_t i = 0; i < values.size(); ++i) pageRow[i] = values[i](row);
    columns.add(row[static_cast<std::size_t>(timeColumn)], pageRow);
  }
  columns.finish();
  const bool lastLineLeftOut = table.tornLine() != 0;

  Json page;
  page["folder"] = fs::absolute(dir).lexically_normal().string();
  page["rows"] = read;
  page["last_line_left_out"] = lastLineLeftOut;
  page["points"] = columns.time().size();
  page["reduction"] = reduced ? Json{{"rows_per_bucket", rowsPerBucket},
                                     {"buckets", (rows + rowsPerBucket - 1) / rowsPerBucket}}
                              : Json(nullptr);
  addSummary(page, dir);
  std::vector<std::string> packedColumns = packColumns(columns, values.size());
  page["time"] = {{"f64", std::move(packedColumns[0])}};
  Json signals = Json::array();
  std::size_t next = 0;
  for (const auto& s : table.signals()) {
    if (s.name == "time") continue;
    Json j{{"name", s.name}, {"unit", s.unit}, {"description", signalDescription(s.name)}};
    j.update(columnJson(columns, next, std::move(packedColumns[next + 1])));
    ++next;
    signals.push_back(std::move(j));
  }
  page["signals"] = std::move(signals);
  Json derived = Json::array();
  if (efficiency) {
    Json j{{"name", "overall_efficiency"},
           {"unit", "-"},
           {"description",
            "motor over pump power while driving, pump over motor power while braking; only where "
            "the pump's power is at least 5 % of its peak"}};
    j.update(columnJson(columns, next, std::move(packedColumns[next + 1])));
    ++next;
    derived.push_back(std::move(j));
  }
  page["derived"] = std::move(derived);
  writeAtomically(fs::path(outPath), scriptText(page));
}

}  // namespace travon::report
