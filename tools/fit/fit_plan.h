// Fitting a whole table from measured loss maps, as a TOML plan describes it:
//
//   unit = "Kesmar"            # named in the table's opening comment
//   width = 27                 # cells per table row (TABLE_WIDTH)
//   [[set]]
//   map = "motor_mode.csv"     # loss map, relative to the plan file
//   quantity = "Qs"
//   sets = [[0, 1], [2, 1]]    # table sets to fill: [table quadrant, mode]
//   powers = [2, 2, 1]         # highest powers of Bt, n, dp
//   norm = [100, 5006, 455]    # normalising values of Bt (%), n (rpm), dp (bar)
//   factor = 14                # output factor
//
// Table sets that no entry fills stay empty.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "coefficient_fit.h"
#include "table_source.h"

namespace travon::fit {

// A set header from user input; throws std::invalid_argument (prefixed with `context`) unless the
// powers are whole numbers 0 to 9, the normalising values positive and the factor non-zero.
SetHeader makeSetHeader(const std::vector<double>& powers, const std::vector<double>& norm, double factor,
                        const std::string& context);

// One line: points, RMS and maximum (also in % of the output factor) and where the maximum lies.
std::string residualReport(Quantity quantity, const SetHeader& header, const Residuals& residuals);

struct FittedTable {
  std::string unit;  // the plan's unit
  TableSource source;
  std::vector<std::string> report;  // one residual line per plan entry
  // The range the maps' points span, in magnitudes: the smallest and the largest |Bt|, |n|, |dp|
  // of the points that entered a fit.
  OperatingPoint lowest, highest;
};

// A plan as read, before any map is: every entry checked, no table set filled twice.
struct PlanEntry {
  std::string map;  // loss map, relative to the plan file
  Quantity quantity;
  SetHeader header;
  std::vector<std::pair<int, int>> sets;  // [table quadrant, mode] pairs
  std::string context;                    // "plan.toml:9: set 2: ", for messages
};
struct TablePlan {
  int width = 0;
  std::string unit;  // "a unit" when the plan names none
  std::vector<PlanEntry> entries;
};

// Reads plan text; `planName` is used in messages. Throws std::invalid_argument naming the file,
// the line and the key ("plan.toml:7: set 1 quantity: ...").
TablePlan readTablePlan(std::string_view text, const std::string& planName);

// Throws std::invalid_argument for a bad plan (file and entry named), LossMapError for a bad map,
// FitError for a map that cannot determine a set.
FittedTable fitTablePlan(const std::filesystem::path& planFile);

}  // namespace travon::fit
