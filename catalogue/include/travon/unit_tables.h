// Coefficient tables of the three hydraulic units as data: the tables compiled into the unit
// modules, the table data files that `travon fit` writes and a machine loads, and the size law by
// which a unit's table is scaled to another displacement.
//
// Owns: the record of one unit's table (UnitTable), the table data file (its format, reader and
// writer), a unit's displacement at full setting as its table gives it, and the similarity law.
// The cells are in the flat layout of unit_model/coefficient_table.h: 400 rows of `width`
// doubles, the set (quadrant j, mode m, quantity k) from row 100*j + 50*m + 10*k; a module given
// such a table as its third block parameter computes with it instead of its own.
//
// The table data file (TOML, version 1), as writeUnitTable writes it:
//
//   format = "travon unit table"
//   version = 1
//   unit = "Kesmar"                 # the module the table is for: Kesmar, Lundor or Pirsel
//   kind = "motor"                  # its part: "motor", "pump" or "charge_pump"
//   width = 27                      # cells per table row, the module's TABLE_WIDTH
//   [units]                         # of the operating point and of the five quantities
//   Bt = "%", n = "rpm", dp = "bar", Qs = "l/min", Ms = "N*m", Ps = "kW", Vi = "cm3/rev", QL = "l/min"
//   [range]                         # the fitted range of the data, in magnitudes |n|, |dp|, |Bt|
//   speed = [0, 5005]               # rpm
//   pressure = [0, 453]             # bar
//   setting = [0, 100]              # %
//   [[set]]                         # one coefficient set and the table sets that hold it
//   sets = [[0, 1], [2, 1]]         # [table quadrant 0..3, mode 0 pump / 1 motor]
//   quantity = "Qs"                 # Qs, Ms, Ps, Vi or QL
//   powers = [2, 2, 1]              # highest powers of Bt, n, dp
//   norm = [100, 5006, 455]         # normalising values of Bt (%), n (rpm), dp (bar)
//   factor = 14                     # output factor
//   coefficients = [...]            # the list, term order of coefficient_table.h
//
// Table sets that no [[set]] names hold no data. Every number is written as the shortest text
// that reads back as the same double, so a table read back from its file is bit-identical.
//
// May call: the standard library, the catalogue, travon/toml_reader.h (the one reader of a user's
// TOML files).
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace travon::catalogue {

// A table data file that cannot be read: "my_pump.toml:12: [[set]] 3 coefficients: ...".
class UnitTableError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct UnitTable {
  std::string unit;           // module name: "Lundor", "Kesmar", "Pirsel"
  std::string kind;           // "pump", "motor", "charge_pump"
  int width = 0;              // doubles per row (Lundor 64, Kesmar 27, Pirsel 12)
  std::vector<double> cells;  // 400 * width, flat coefficient_table.h layout
  // The fitted range of the data, in magnitudes (the table quadrants mirror the signs): speed
  // rpm, pressure difference bar, displacement setting %.
  double speedMin = 0, speedMax = 0;
  double pressureMin = 0, pressureMax = 0;
  double settingMin = 0, settingMax = 0;
  std::string source;  // "built-in" or the file it was read from
};

// Rows in a table, and the rows of one coefficient set.
inline constexpr int unitTableRows = 400;
inline constexpr int unitTableSetRows = 10;

// The table compiled into the module `unit` (Kesmar, Lundor, Pirsel); its range is the box its
// sets were fitted over: from 0 to the smallest normalising value of its filled sets, per
// variable. Throws std::invalid_argument for another name.
const UnitTable& builtInUnitTable(std::string_view unit);

// Reads a table data file. Throws UnitTableError naming the file, the line and the key for a
// file that cannot be read, a value of the wrong type or outside its range, an unknown key, a
// unit other than the three, a kind or width other than that unit's, a units table other than
// the format's, a table set filled twice, a list shorter than its powers need or longer than a
// row, or a coefficient equal to the empty-cell mark (it would end the list).
UnitTable readUnitTable(const std::filesystem::path& file);

// The same reading of a table file's text; `source` names it in messages and in the table.
UnitTable unitTableFromText(std::string_view text, const std::string& source);

// The table data file's text; `comment` lines are written at the top (after "# "). Throws
// std::invalid_argument for a table that the format cannot hold bit for bit: a unit other than
// the three, a width other than that unit's, cells not 400 * width, a cell that is not finite, a set whose unused cells are not
// the empty-cell mark, powers that are not whole numbers 0 to 9.
std::string unitTableText(const UnitTable& table, const std::vector<std::string>& comment = {});

// Writes unitTableText(table, comment) to `file` (output::replaceFile: a temporary file of its own,
// never one a link stands for, renamed into place).
// Throws std::invalid_argument as unitTableText does, std::runtime_error when it cannot write.
void writeUnitTable(const UnitTable& table, const std::filesystem::path& file,
                    const std::vector<std::string>& comment = {});

// The unit's displacement at full setting (cm^3/rev): its Vi set of table quadrant 0 in the mode
// it works in (motor mode for a motor, pump mode otherwise), at Bt = 100 % and the middle of the
// table's fitted speed and pressure range, as the module evaluates it there. NaN when the table
// has no such set.
double displacementAtFullSetting(const UnitTable& table);

// The similarity law of a size series of geometrically similar displacement units, after the
// size laws of J. Ivantysyn and M. Ivantysynova, "Hydrostatic Pumps and Motors" (Akademia Books
// International, 2001): a unit scaled by the linear factor
//     lambda = (V / V0)^(1/3),   V0 = displacementAtFullSetting(table), V = displacementCm3,
// has its displacement times lambda^3 and its speed limit times 1/lambda (sliding and
// circumferential speeds stay the same), so that at the same setting and pressure difference
// and the speed n / lambda (a corresponding operating point):
//     displacement Vi, theoretical torque and loss torque Ms     times lambda^3
//     theoretical flow, loss flows Qs and QL, power loss Ps      times lambda^2
//     the speed normalising values and the fitted speed range    times 1/lambda
//     pressures and the setting                                  unchanged
// and every efficiency is the same as the original unit's there: the law takes the efficiency
// of a size series at corresponding points as equal. On the table's numbers only the output
// factors and the speed normalising values change; the coefficients stay. The module's fixed
// small-speed band (200 rpm) is not scaled, so the law holds outside it. Scaled to its own
// displacement a table is returned bit-identical. Throws std::invalid_argument unless
// displacementCm3 is positive and finite and the table has a displacement at full setting.
UnitTable scaledUnitTable(const UnitTable& table, double displacementCm3);

}  // namespace travon::catalogue
