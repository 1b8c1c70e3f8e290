// Writes table sources cell by cell: header values and coefficients as their shortest text at table
// precision, empty cells as EMPTY_CELL, so that the compiled doubles are exactly the fitted ones.
#include "table_source.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace travon::fit {

namespace {

constexpr int setRows = 10;
constexpr int coefficientRow = 7;
constexpr const char* emptyCell = "EMPTY_CELL";

// Header values are written in full: the shortest text that reads back as the same double.
std::string shortestText(double v) {
  char text[40];
  const auto result = std::to_chars(text, text + sizeof text, v);
  return std::string(text, result.ptr);
}

std::vector<std::string> headerValues(const SetHeader& h) {
  return {std::to_string(h.powers.bt),    std::to_string(h.powers.n),   std::to_string(h.powers.dp),
          shortestText(h.norm.bt_percent), shortestText(h.norm.n_rpm), shortestText(h.norm.dp_bar),
          shortestText(h.factor)};
}

void writeRow(std::ostream& out, const std::vector<std::string>& cells, int width, const std::string& indent,
              bool last) {
  out << indent << '{';
  for (int c = 0; c < width; ++c) {
    if (c > 0) out << ", ";
    out << (c < static_cast<int>(cells.size()) ? cells[c] : emptyCell);
  }
  out << '}' << (last ? "" : ",") << '\n';
}

}  // namespace

void writeSetRows(std::ostream& out, const CoefficientSet* set, int width, const std::string& indent) {
  if (set != nullptr && static_cast<int>(set->coefficients.size()) > width)
    throw std::invalid_argument("a set of " + std::to_string(set->coefficients.size()) +
                                " coefficients does not fit a table row of " + std::to_string(width) + " cells");
  const std::vector<std::string> header = set ? headerValues(set->header) : std::vector<std::string>{};
  for (int r = 0; r < setRows; ++r) {
    std::vector<std::string> cells;
    if (set != nullptr && r < coefficientRow) {
      cells.push_back(header[r]);
    } else if (set != nullptr && r == coefficientRow) {
      for (double c : set->coefficients) cells.push_back(formatCoefficient(c));
    }
    writeRow(out, cells, width, indent, r == setRows - 1);
  }
}

std::vector<double> tableCells(const TableSource& table) {
  constexpr double empty = 9999999.98765432;  // coefficient_table.h's EMPTY_CELL
  const std::size_t width = static_cast<std::size_t>(table.width);
  std::vector<double> cells(400 * width, empty);
  for (int j = 0; j < 4; ++j)
    for (int m = 0; m < 2; ++m)
      for (int k = 0; k < quantityCount; ++k) {
        const auto& set = table.sets[j][m][k];
        if (!set) continue;
        if (set->coefficients.size() > width)
          throw std::invalid_argument("a set of " + std::to_string(set->coefficients.size()) +
                                      " coefficients does not fit a table row of " + std::to_string(width) + " cells");
        double* start = cells.data() + static_cast<std::size_t>(100 * j + 50 * m + 10 * k) * width;
        const SetHeader& h = set->header;
        const double header[] = {static_cast<double>(h.powers.bt), static_cast<double>(h.powers.n),
                                 static_cast<double>(h.powers.dp), h.norm.bt_percent, h.norm.n_rpm,
                                 h.norm.dp_bar, h.factor};
        for (int r = 0; r < coefficientRow; ++r) start[r * width] = header[r];
        std::copy(set->coefficients.begin(), set->coefficients.end(), start + coefficientRow * width);
      }
  return cells;
}

void writeTableSource(std::ostream& out, const TableSource& table) {
  for (const std::string& line : table.comment) out << (line.empty() ? "//" : "// " + line) << '\n';
  out << "#include \"coefficient_table.h\"\n\n";
  out << "static_assert(TABLE_WIDTH == " << table.width << ", \"this table has rows of " << table.width
      << " cells\");\n\n";
  out << "// clang-format off\n";
  out << "const double coefTable[4][2][5][10][TABLE_WIDTH] = {\n";
  for (int j = 0; j < 4; ++j) {
    out << " { // table quadrant " << j << '\n';
    for (int m = 0; m < 2; ++m) {
      out << "  { // mode " << m << (m == 0 ? " (pump)" : " (motor)") << '\n';
      for (int k = 0; k < quantityCount; ++k) {
        const auto& set = table.sets[j][m][k];
        out << "   { // " << quantityName(static_cast<Quantity>(k)) << (set ? "" : ": no data") << '\n';
        writeSetRows(out, set ? &*set : nullptr, table.width, "    ");
        out << "   }" << (k == quantityCount - 1 ? "" : ",") << '\n';
      }
      out << "  }" << (m == 1 ? "" : ",") << '\n';
    }
    out << " }" << (j == 3 ? "" : ",") << '\n';
  }
  out << "};\n";
  out << "// clang-format on\n";
}

}  // namespace travon::fit
