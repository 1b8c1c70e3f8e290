// Reading signals.csv row by row.
#include "results_table.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <cmath>
#include <limits>
#include <set>
#include <string_view>

#include "travon/header_cell.h"
#include "travon/report.h"
#include "travon/user_files.h"
#include "travon/user_text.h"

namespace travon::report {

namespace {

bool isCommentOrBlank(const std::string& line) {
  const auto first = line.find_first_not_of(" \t\r");
  return first == std::string::npos || line[first] == '#';
}

// One numeric cell; "nan", "inf" and "-inf" are accepted, an empty cell is NaN.
bool parseNumber(const char* first, const char* last, double& value) {
  while (first < last && (*first == ' ' || *first == '\t')) ++first;
  while (last > first && (last[-1] == ' ' || last[-1] == '\t' || last[-1] == '\r')) --last;
  if (first == last) {
    value = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  if (*first == '+') ++first;
  const auto result = std::from_chars(first, last, value);
  return result.ec == std::errc() && result.ptr == last;
}

}  // namespace

ResultsTable::ResultsTable(const std::string& path) : path_(path), in_(path, std::ios::binary) {
  if (!in_) throw ReportError("cannot open results table '" + path + "': " + std::strerror(errno));
  std::string header;
  // A spreadsheet program may start the file with a byte-order mark.
  if (std::getline(in_, header)) input::dropByteOrderMark(header);
  while (in_ && isCommentOrBlank(header) && std::getline(in_, header)) ++line_;
  if (isCommentOrBlank(header)) throw ReportError("results table '" + path + "' has no header line");
  std::set<std::string> seen;
  for (const auto& cell : input::splitCsvLine(header)) {
    input::HeaderCell cellParts = input::splitHeaderCell(cell);
    SignalInfo info{std::move(cellParts.name), std::move(cellParts.unit)};
    if (info.name.empty())
      throw ReportError("results table '" + path + "': a header cell has no name (line " +
                        std::to_string(line_) + ")");
    if (!seen.insert(info.name).second)
      throw ReportError("results table '" + path + "': column " + input::quote(info.name) +
                        " appears twice");
    signals_.push_back(std::move(info));
  }
  dataStart_ = in_.tellg();
  dataLine_ = ++line_;
}

ResultsTable::ResultsTable(const ResultsSource& source) : ResultsTable(source.csvPath) {
  if (source.values == nullptr || source.values->columns() != signals_.size()) return;
  store_ = source.values;
  in_.close();
}

int ResultsTable::find(const std::string& name) const {
  for (std::size_t i = 0; i < signals_.size(); ++i)
    if (signals_[i].name == name) return static_cast<int>(i);
  return -1;
}

std::string ResultsTable::knownNames() const {
  std::string names;
  for (const auto& s : signals_) names += (names.empty() ? "" : ", ") + input::shortened(s.name);
  return input::shortened(names, input::messageListLength);
}

bool ResultsTable::nextRow(std::vector<double>& values) {
  values.resize(signals_.size());
  if (store_ != nullptr) {
    if (valueRow_ == store_->rows()) return false;
    if (valueRow_ >= pieceFirst_ + pieceRows_ || valueRow_ < pieceFirst_) {
      constexpr std::size_t pieceRows = 1024;
      pieceFirst_ = valueRow_;
      pieceRows_ = std::min(pieceRows, store_->rows() - valueRow_);
      piece_.resize(pieceRows * values.size());
      for (std::size_t c = 0; c < values.size(); ++c)
        store_->read(c, pieceFirst_, pieceRows_, piece_.data() + c * pieceRows);
    }
    const std::size_t at = valueRow_ - pieceFirst_, stride = piece_.size() / values.size();
    for (std::size_t c = 0; c < values.size(); ++c) values[c] = piece_[c * stride + at];
    ++valueRow_;
    return true;
  }
  while (std::getline(in_, buffer_)) {
    const std::size_t line = line_++;
    if (isCommentOrBlank(buffer_)) continue;
    if (in_.eof()) {
      tornLine_ = line;
      return false;
    }
    const char* p = buffer_.data();
    const char* end = p + buffer_.size();
    std::size_t column = 0;
    while (true) {
      const char* comma = std::find(p, end, ',');
      if (column >= values.size() || !parseNumber(p, comma, values[column]))
        throw ReportError(
            "results table '" + path_ + "', line " + std::to_string(line) + ": " +
            (column >= values.size() ? "more cells than the header's " + std::to_string(values.size())
                                     : "column " + input::quote(signals_[column].name) + " is not a number"));
      ++column;
      if (comma == end) break;
      p = comma + 1;
    }
    if (column != values.size())
      throw ReportError("results table '" + path_ + "', line " + std::to_string(line) + ": " +
                        std::to_string(column) + " cells, the header has " +
                        std::to_string(values.size()));
    return true;
  }
  return false;
}

void ResultsTable::rewind() {
  valueRow_ = 0;
  if (store_ != nullptr) return;
  in_.clear();
  in_.seekg(dataStart_);
  line_ = dataLine_;
}

std::size_t ResultsTable::countRows() {
  rewind();
  if (store_ != nullptr) return store_->rows();
  std::size_t rows = 0;
  while (std::getline(in_, buffer_))
    if (!isCommentOrBlank(buffer_) && !in_.eof()) ++rows;
  rewind();
  return rows;
}

ResultsColumns readResultsTable(const std::string& csvPath) {
  ResultsTable table(csvPath);
  ResultsColumns columns;
  for (const SignalInfo& s : table.signals()) {
    columns.names.push_back(s.name);
    columns.units.push_back(s.unit);
  }
  columns.values.resize(table.signals().size());
  std::vector<double> row;
  while (table.nextRow(row)) {
    for (std::size_t c = 0; c < row.size(); ++c) columns.values[c].push_back(row[c]);
  }
  return columns;
}

bool endsInTornLine(const std::string& csvPath) {
  std::ifstream in(csvPath, std::ios::binary | std::ios::ate);
  std::streamoff end = in.tellg();
  if (!in || end <= 0) return false;
  // Back from the end to the last line end: what follows it is the last line.
  std::string tail;
  char chunk[4096];
  while (end > 0) {
    const std::streamoff size = std::min<std::streamoff>(end, sizeof chunk);
    in.seekg(end - size);
    in.read(chunk, size);
    if (!in) return false;
    const std::string_view text(chunk, static_cast<std::size_t>(size));
    const auto newline = text.rfind('\n');
    if (newline == std::string_view::npos) {
      tail.insert(0, text);
      end -= size;
      continue;
    }
    tail.insert(0, text.substr(newline + 1));
    // A line end before the last line: the header is whole, the last line is a row.
    return !isCommentOrBlank(tail);
  }
  return false;
}

}  // namespace travon::report
