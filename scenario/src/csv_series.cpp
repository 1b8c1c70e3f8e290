// Measured series from CSV files.
#include "travon/scenario.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <fstream>
#include <stdexcept>
#include <string_view>

#include "travon/header_cell.h"
#include "travon/user_files.h"
#include "travon/user_text.h"

namespace travon::scenario {
namespace {

std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\"");
  if (first == std::string_view::npos) {
    return {};
  }
  const auto last = s.find_last_not_of(" \t\r\"");
  return s.substr(first, last - first + 1);
}

// The cells of a line, trimmed. A line with quotes is split as CSV (a quoted cell may hold commas);
// one without, the most common, without copying its cells.
std::vector<std::string_view> splitCells(std::string_view line, std::vector<std::string>& unquoted) {
  std::vector<std::string_view> cells;
  if (line.find('"') != std::string_view::npos) {
    unquoted = input::splitCsvLine(line);
    for (const std::string_view cell : unquoted) {
      const auto first = cell.find_first_not_of(" \t");
      cells.push_back(first == std::string_view::npos
                          ? std::string_view()
                          : cell.substr(first, cell.find_last_not_of(" \t") - first + 1));
    }
    return cells;
  }
  std::size_t start = 0;
  while (true) {
    const auto comma = line.find(',', start);
    cells.push_back(trim(line.substr(start, comma - start)));
    if (comma == std::string_view::npos) {
      return cells;
    }
    start = comma + 1;
  }
}

bool isSkipped(std::string_view line) {
  const auto body = trim(line);
  return body.empty() || body.front() == '#';
}

}  // namespace

Series readCsvSeries(const std::filesystem::path& file, const std::string& column,
                     std::string_view axis) {
  std::ifstream in(file);
  if (!in) {
    throw std::runtime_error("cannot open " + input::shortened(file.string(), input::messagePathLength));
  }
  const std::string where = input::shortened(file.string(), input::messagePathLength) + ":";
  std::string line;
  long lineNumber = 0;
  while (std::getline(in, line)) {
    if (++lineNumber == 1) {
      input::dropByteOrderMark(line);
    }
    if (!isSkipped(line)) {
      break;
    }
  }
  std::vector<std::string> headerCells, rowCells;
  const auto header = splitCells(line, headerCells);
  const auto matches = [&](std::size_t i) {
    return header[i] == column || input::splitHeaderCell(header[i]).name == column;
  };
  std::size_t index = 0;
  while (index < header.size() && !matches(index)) {
    ++index;
  }
  if (header.size() < 2 || index == header.size() || index == 0) {
    std::string known;
    for (std::size_t i = 1; i < header.size(); ++i) {
      known += (i > 1 ? ", " : "") + input::shortened(header[i]);
    }
    throw std::runtime_error(where + std::to_string(lineNumber) + ": no data column " +
                             input::quote(column) + " (columns after the " + std::string(axis) + ": " +
                             (known.empty() ? "none" : input::shortened(known, input::messageListLength)) + ")");
  }
  for (std::size_t i = index + 1; i < header.size(); ++i) {
    if (matches(i)) {
      throw std::runtime_error(where + std::to_string(lineNumber) + ": the column " +
                               input::quote(column) + " appears twice (cells " +
                               std::to_string(index + 1) + " and " + std::to_string(i + 1) + ")");
    }
  }

  Series series;
  while (std::getline(in, line)) {
    ++lineNumber;
    if (isSkipped(line)) {
      continue;
    }
    const auto cells = splitCells(line, rowCells);
    const std::string at = where + std::to_string(lineNumber) + ": ";
    if (cells.size() <= index) {
      throw std::runtime_error(at + "the row has no column " + input::quote(column));
    }
    double values[2];
    const std::size_t columns[2] = {0, index};
    for (int k = 0; k < 2; ++k) {
      const auto cell = cells[columns[k]];
      const auto [end, error] = std::from_chars(cell.data(), cell.data() + cell.size(), values[k]);
      if (error != std::errc() || end != cell.data() + cell.size() || !std::isfinite(values[k])) {
        throw std::runtime_error(at + "not a finite number: " + input::quote(cell));
      }
    }
    if (!series.times.empty() && !(values[0] > series.times.back())) {
      throw std::runtime_error(at + std::string(axis) + "s must increase");
    }
    series.times.push_back(values[0]);
    series.values.push_back(values[1]);
  }
  if (series.times.empty()) {
    throw std::runtime_error(where + " no data rows");
  }
  return series;
}

}  // namespace travon::scenario
