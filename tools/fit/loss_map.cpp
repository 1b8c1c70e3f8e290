// Reading measured loss maps from CSV, with messages that point at the offending line and cell.
#include "loss_map.h"

#include <charconv>
#include <cmath>

#include "travon/user_text.h"

namespace travon::fit {

namespace {

// The order matters: the index in this array is also the index into pointIndex and coordinates,
// which fill the operating point in the order Bt, n, dp.
constexpr std::array<const char*, 3> pointColumns = {"Bt", "n", "dp"};

std::string trim(const std::string& s) {
  // The carriage return is included because getline leaves it at the end of lines from files with
  // Windows line endings.
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

// Every comma separates, even between quotation marks, and empty cells are kept so that positions
// match the header: "1, 2," gives "1", "2" and "".
std::vector<std::string> splitCells(const std::string& line) {
  std::vector<std::string> cells;
  std::string::size_type start = 0;
  while (true) {
    const auto comma = line.find(',', start);
    cells.push_back(trim(line.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return cells;
}

std::optional<double> parseNumber(const std::string& text) {
  double v = 0.0;
  const char* end = text.data() + text.size();
  const char* begin = text.data();
  // std::from_chars does not accept a leading plus sign, so it is stepped over here.
  if (begin != end && *begin == '+') ++begin;
  const auto result = std::from_chars(begin, end, v);
  // The end check refuses trailing text such as "12 rpm"; the isfinite check is needed because
  // from_chars reads "inf" and "nan" as numbers.
  if (result.ec != std::errc() || result.ptr != end || !std::isfinite(v)) return std::nullopt;
  return v;
}

bool skipped(const std::string& line) {
  const std::string t = trim(line);
  return t.empty() || t.front() == '#';
}

}  // namespace

LossMap readLossMap(std::istream& in, const std::string& source) {
  LossMap map;
  map.source = source;
  std::string line;
  int lineNumber = 0;
  while (std::getline(in, line)) {
    // A spreadsheet program may start the file with a byte-order mark.
    if (++lineNumber == 1) input::dropByteOrderMark(line);
    if (!skipped(line)) break;
  }
  // The loop also ends when the input does. The variable line is then empty or holds the last
  // skipped line, so this test covers an empty file and one made of comments only.
  if (skipped(line)) throw LossMapError(source + ": no header line (expected columns Bt, n, dp and any of Qs, Ms, Ps, Vi, QL)");

  const std::vector<std::string> names = splitCells(line);
  std::array<int, 3> pointIndex = {-1, -1, -1};
  std::array<int, quantityCount> quantityIndex;
  // -1 stands for "no such column", since 0 is a valid position.
  quantityIndex.fill(-1);
  for (int c = 0; c < static_cast<int>(names.size()); ++c) {
    int* slot = nullptr;
    for (int a = 0; a < 3; ++a)
      if (names[c] == pointColumns[a]) slot = &pointIndex[a];
    if (const auto q = quantityFromName(names[c])) slot = &quantityIndex[static_cast<int>(*q)];
    // Columns with unknown names leave slot null and are passed over, so they may also repeat,
    // unlike the known ones.
    if (slot == nullptr) continue;
    if (*slot >= 0)
      throw LossMapError(source + ":" + std::to_string(lineNumber) + ": column " + input::quote(names[c]) + " appears twice");
    *slot = c;
  }
  for (int a = 0; a < 3; ++a)
    if (pointIndex[a] < 0)
      throw LossMapError(source + ": missing column '" + pointColumns[a] + "' (header line " + std::to_string(lineNumber) + ")");
  for (int k = 0; k < quantityCount; ++k) map.hasColumn[k] = quantityIndex[k] >= 0;

  while (std::getline(in, line)) {
    ++lineNumber;
    if (skipped(line)) continue;
    const std::vector<std::string> cells = splitCells(line);
    const std::string where = source + ":" + std::to_string(lineNumber) + ": ";
    // Every row must match the header's width; this is what makes the column indices valid for
    // cells below.
    if (cells.size() != names.size())
      throw LossMapError(where + std::to_string(cells.size()) + " cells, the header has " + std::to_string(names.size()));
    std::array<double, 3> coordinates{};
    for (int a = 0; a < 3; ++a) {
      const std::string& cell = cells[pointIndex[a]];
      const auto v = parseNumber(cell);
      if (!v) throw LossMapError(where + "column '" + pointColumns[a] + "': " + input::quote(cell) + " is not a finite number");
      coordinates[a] = *v;
    }
    map.points.push_back({coordinates[0], coordinates[1], coordinates[2]});
    for (int k = 0; k < quantityCount; ++k) {
      if (quantityIndex[k] < 0) continue;
      const std::string& cell = cells[quantityIndex[k]];
      // An empty cell stays nullopt but is still pushed, so values[k][i] keeps belonging to
      // points[i]. Skipping it would shift all later values to the wrong points.
      std::optional<double> v;
      if (!cell.empty()) {
        v = parseNumber(cell);
        if (!v)
          throw LossMapError(where + "column '" + quantityName(static_cast<Quantity>(k)) + "': " + input::quote(cell) +
                             " is not a finite number");
      }
      map.values[k].push_back(v);
    }
  }
  return map;
}

std::vector<Sample> samplesOf(const LossMap& map, Quantity quantity) {
  const int k = static_cast<int>(quantity);
  // Without this check the loop below would index an empty vector, because values[k] gets no
  // elements when the column is absent.
  if (!map.hasColumn[k]) throw LossMapError(map.source + ": missing column '" + quantityName(quantity) + "'");
  std::vector<Sample> samples;
  for (std::size_t i = 0; i < map.points.size(); ++i)
    if (map.values[k][i]) samples.push_back({map.points[i], *map.values[k][i]});
  return samples;
}

MeasuredFit fitMeasuredSet(const LossMap& map, Quantity quantity, const SetHeader& header) {
  const std::vector<Sample> samples = samplesOf(map, quantity);
  // The fit and the residuals use the same samples, so rows without this quantity count in
  // neither.
  MeasuredFit result{fitCoefficientSet(header, samples), {}};
  result.residuals = residuals(result.set, samples);
  return result;
}

}  // namespace travon::fit
