// signals.mat read back with matio and compared with the table it was written from.
#include <matio.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "report_fixtures.h"
#include "travon/report.h"

namespace travon::report {

// GoogleTest finds this by argument-dependent lookup, which does not search the unnamed namespace
// below, so it must stay outside it.
void PrintTo(MatVersion v, std::ostream* os) { *os << (v == MatVersion::V73 ? "MAT 7.3" : "MAT 5"); }
namespace {

using testing::ScratchFolder;

// Compares unequal to itself, so the tests check for it with std::isnan or compare the bytes of
// whole columns.
const double nan = std::numeric_limits<double>::quiet_NaN();

// Units with non-ASCII characters, a column without a unit, a name MATLAB would refuse, special
// values, and a comment line.
const char* tableText =
    "time [s],pump_torque [N\xC2\xB7m],reliefAFlowLagState [m\xC2\xB3/s],flag,2nd-signal [bar]\n"
    "0,-0.5,1e-300,1,\n"
    "# a comment between rows\n"
    "0.002,12.25,-3.5e-5,0,nan\n"
    "0.004,-inf,0,1,4e7\r\n";

// One column of tableText as the MAT file must hold it.
struct ExpectedField {
  std::string field;
  std::vector<std::uint16_t> unit;  // UTF-16, as MATLAB keeps text
  std::vector<double> values;
};

// In the order of the header, which the field names are checked against. Each bytes pair such as
// C2 B7 of the UTF-8 table becomes one UTF-16 unit, 0x00B7. "2nd-signal" becomes "x2nd_signal",
// since a MATLAB name may neither start with a digit nor hold a hyphen. The empty cell of the
// first row and the "nan" of the second both read as NaN, and the comment between the rows adds no
// value.
const std::vector<ExpectedField> expectedFields = {
    {"time", {'s'}, {0, 0.002, 0.004}},
    {"pump_torque", {'N', 0x00B7, 'm'}, {-0.5, 12.25, -std::numeric_limits<double>::infinity()}},
    {"reliefAFlowLagState", {'m', 0x00B3, '/', 's'}, {1e-300, -3.5e-5, 0}},
    {"flag", {}, {1, 0, 1}},
    {"x2nd_signal", {'b', 'a', 'r'}, {nan, nan, 4e7}},
};

// Lets a unique_ptr close the file when a failed ASSERT leaves the test early.
struct MatFileDeleter {
  void operator()(mat_t* m) const { Mat_Close(m); }
};
// Only for what Mat_VarRead returns. Fields looked up in a structure stay owned by it and are
// freed with it, so they are held as plain pointers. The tests declare the variable after the
// file, so it is freed before the file is closed.
struct MatVarDeleter {
  void operator()(matvar_t* v) const { Mat_VarFree(v); }
};

// The names are copied because the array matio returns belongs to the structure.
std::vector<std::string> fieldNames(matvar_t* structure) {
  std::vector<std::string> names;
  char* const* raw = Mat_VarGetStructFieldnames(structure);
  for (unsigned i = 0; i < Mat_VarGetNumberOfFields(structure); ++i) names.emplace_back(raw[i]);
  return names;
}

// The UTF-16 units of a text field. A missing field gives the single unit 0xFFFF, which no
// expected text holds, so it cannot pass for an empty text. The class is checked with EXPECT
// because ASSERT needs a function that returns void.
std::vector<std::uint16_t> text(matvar_t* structure, const std::string& field) {
  matvar_t* var = Mat_VarGetStructFieldByName(structure, field.c_str(), 0);
  if (!var) return {0xFFFF};
  EXPECT_EQ(var->class_type, MAT_C_CHAR) << field;
  // A 1x3 text has three units; any dimension of zero gives an empty text, and the data pointer is
  // then not used.
  const std::size_t length = var->dims[0] * var->dims[1];
  if (length == 0) return {};
  const auto* units = static_cast<const std::uint16_t*>(var->data);
  return {units, units + length};
}

// Each TEST_P below runs once for each version listed in the instantiation at the end, which
// GetParam() returns.
class MatFileTest : public ScratchFolder, public ::testing::WithParamInterface<MatVersion> {};

TEST_P(MatFileTest, HoldsEverySignalWithItsUnitAndMeaning) {
  const std::string csv = write("signals.csv", tableText);
  const std::string mat = path("signals.mat");
  writeMatFile(csv, mat, GetParam());

  std::unique_ptr<mat_t, MatFileDeleter> file(Mat_Open(mat.c_str(), MAT_ACC_RDONLY));
  ASSERT_TRUE(file);
  EXPECT_EQ(Mat_GetVersion(file.get()), GetParam() == MatVersion::V73 ? MAT_FT_MAT73 : MAT_FT_MAT5);
  std::unique_ptr<matvar_t, MatVarDeleter> travon(Mat_VarRead(file.get(), "travon"));
  ASSERT_TRUE(travon);
  ASSERT_EQ(travon->class_type, MAT_C_STRUCT);

  std::vector<std::string> expectedNames;
  for (const auto& f : expectedFields) expectedNames.push_back(f.field);
  // The signals come first, in table order, followed by the two structures that hold a text for
  // each signal.
  std::vector<std::string> withLabels = expectedNames;
  withLabels.insert(withLabels.end(), {"units", "description"});
  EXPECT_EQ(fieldNames(travon.get()), withLabels);

  matvar_t* units = Mat_VarGetStructFieldByName(travon.get(), "units", 0);
  matvar_t* descriptions = Mat_VarGetStructFieldByName(travon.get(), "description", 0);
  ASSERT_TRUE(units && descriptions);
  EXPECT_EQ(fieldNames(units), expectedNames);
  EXPECT_EQ(fieldNames(descriptions), expectedNames);

  for (const auto& expected : expectedFields) {
    SCOPED_TRACE(expected.field);
    matvar_t* column = Mat_VarGetStructFieldByName(travon.get(), expected.field.c_str(), 0);
    ASSERT_TRUE(column);
    ASSERT_EQ(column->class_type, MAT_C_DOUBLE);
    // Checked before dims[1] is read, which exists only from rank 2 on.
    ASSERT_EQ(column->rank, 2);
    ASSERT_EQ(column->dims[0], expected.values.size());
    ASSERT_EQ(column->dims[1], 1u);
    const auto* values = static_cast<const double*>(column->data);
    for (std::size_t i = 0; i < expected.values.size(); ++i) {
      if (std::isnan(expected.values[i]))
        EXPECT_TRUE(std::isnan(values[i])) << "row " << i;
      else
        EXPECT_EQ(values[i], expected.values[i]) << "row " << i;
    }
    EXPECT_EQ(text(units, expected.field), expected.unit);
  }
  // Plain ASCII, so widening each char gives its UTF-16 unit.
  const std::string torque = "torque at the pump shaft, pump and charge pump together";
  EXPECT_EQ(text(descriptions, "pump_torque"),
            std::vector<std::uint16_t>(torque.begin(), torque.end()));
  // The field exists but holds no text; a missing one would give 0xFFFF and fail here.
  EXPECT_TRUE(text(descriptions, "flag").empty());
}

// A run that fails before its first output instant leaves a table with a header only; its MAT
// file still names every signal, each an empty column.
TEST_P(MatFileTest, HeaderOnlyTableGivesEmptyColumns) {
  const std::string mat = path("signals.mat");
  writeMatFile(write("signals.csv", "time [s],pump_speed [rpm]\n"), mat, GetParam());

  std::unique_ptr<mat_t, MatFileDeleter> file(Mat_Open(mat.c_str(), MAT_ACC_RDONLY));
  ASSERT_TRUE(file);
  std::unique_ptr<matvar_t, MatVarDeleter> travon(Mat_VarRead(file.get(), "travon"));
  ASSERT_TRUE(travon);
  for (const char* field : {"time", "pump_speed"}) {
    matvar_t* column = Mat_VarGetStructFieldByName(travon.get(), field, 0);
    ASSERT_TRUE(column) << field;
    // The product accepts any empty shape, 0x1 as well as 0x0.
    EXPECT_EQ(column->dims[0] * column->dims[1], 0u) << field;
  }
}

// A run killed while writing leaves a last line without its line end, cut anywhere (even inside
// a number, which would still read as one): it is left out.
TEST_P(MatFileTest, ATornLastLineIsLeftOut) {
  // The first looks like a complete row, the second lacks a cell, the third stops inside a number.
  for (const char* torn : {"0.2,3", "0.2", "0."}) {
    SCOPED_TRACE(torn);
    const std::string csv = write("signals.csv", std::string("time [s],a [bar]\n0,1\n0.1,2\n") + torn);
    const std::string mat = path("signals.mat");
    writeMatFile(csv, mat, GetParam());

    std::unique_ptr<mat_t, MatFileDeleter> file(Mat_Open(mat.c_str(), MAT_ACC_RDONLY));
    ASSERT_TRUE(file);
    std::unique_ptr<matvar_t, MatVarDeleter> travon(Mat_VarRead(file.get(), "travon"));
    ASSERT_TRUE(travon);
    matvar_t* a = Mat_VarGetStructFieldByName(travon.get(), "a", 0);
    ASSERT_TRUE(a);
    ASSERT_EQ(a->dims[0], 2u);
    const auto* values = static_cast<const double*>(a->data);
    EXPECT_EQ(values[0], 1);
    EXPECT_EQ(values[1], 2);
    // Writing the MAT file leaves the table as it was, torn line included.
    EXPECT_TRUE(endsInTornLine(csv));
  }
  EXPECT_FALSE(endsInTornLine(write("whole.csv", "time [s]\n0\n")));
  // A header alone does not count as torn, even without its line end.
  EXPECT_FALSE(endsInTornLine(write("header.csv", "time [s]")));
}

// A table of more rows than a MAT 7.3 chunk or a piece taken from the store holds, its last chunk
// partly filled: every value is the double of signals.csv, read from the file or from a store
// that keeps most of them in its scratch file.
TEST_P(MatFileTest, ALongTableKeepsEveryValue) {
  // An odd number, so chunks of any even number of rows leave the last one partly filled.
  constexpr std::size_t rows = 40003;
  std::string table = "time [s],a [bar],b [-]\n";
  std::vector<std::vector<double>> columns(3);
  ValueStore store(3, path(""), 0, 1000);
  char cell[32];
  for (std::size_t r = 0; r < rows; ++r) {
    // The third column is NaN in rows 7, 1007 and so on, negative zero in rows 9, 1009 and so on,
    // and otherwise a fraction such as 1/3 in row 2, which needs many digits.
    const double row[3] = {static_cast<double>(r) * 0.002, std::sin(static_cast<double>(r)) * 1e5,
                           r % 1000 == 7 ? nan : r % 1000 == 9 ? -0.0 : 1.0 / (1.0 + static_cast<double>(r))};
    for (std::size_t c = 0; c < 3; ++c) {
      // Without a precision, to_chars writes the shortest text that reads back as the same double,
      // so the table loses nothing.
      table.append(cell, std::to_chars(cell, cell + sizeof cell, row[c]).ptr);
      table += c < 2 ? ',' : '\n';
      columns[c].push_back(row[c]);
    }
    ASSERT_TRUE(store.append(row));
  }
  const std::string csv = write("signals.csv", table);
  // With nullptr the values come from the table's text.
  const ValueStore* const sources[] = {nullptr, &store};
  for (const ValueStore* values : sources) {
    SCOPED_TRACE(values ? "from the store" : "from the file");
    const std::string mat = path("signals.mat");
    writeMatFile(ResultsSource(csv, values), mat, GetParam());
    std::unique_ptr<mat_t, MatFileDeleter> file(Mat_Open(mat.c_str(), MAT_ACC_RDONLY));
    ASSERT_TRUE(file);
    std::unique_ptr<matvar_t, MatVarDeleter> travon(Mat_VarRead(file.get(), "travon"));
    ASSERT_TRUE(travon);
    for (std::size_t c = 0; c < 3; ++c) {
      const char* field = c == 0 ? "time" : c == 1 ? "a" : "b";
      matvar_t* column = Mat_VarGetStructFieldByName(travon.get(), field, 0);
      ASSERT_TRUE(column) << field;
      ASSERT_EQ(column->dims[0], rows) << field;
      // Bytes are compared because == would reject equal NaNs and take 0.0 for -0.0.
      EXPECT_EQ(std::memcmp(column->data, columns[c].data(), rows * sizeof(double)), 0) << field;
    }
  }
}

TEST_P(MatFileTest, BadTableIsReportedAndNoFileIsLeft) {
  struct Case {
    const char* what;
    const char* table;  // nullptr: the file does not exist
    const char* message;
  };
  const Case cases[] = {
      {"missing file", nullptr, "cannot open"},
      {"row too short", "time [s],a [bar]\n0,1\n0.1\n", "line 3"},
      {"not a number", "time [s],a [bar]\n0,1\n0.1,1.2.3\n", "column 'a' is not a number"},
      {"repeated name", "time [s],a [bar],a [Pa]\n", "appears twice"},
      {"reserved field", "time [s],units [-]\n", "already taken"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string csv = c.table ? write("signals.csv", c.table) : path("absent.csv");
    const std::string mat = path("signals.mat");
    try {
      writeMatFile(csv, mat, GetParam());
      ADD_FAILURE() << "no error";
    } catch (const ReportError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    // All cases share this path, so a file left behind by one would also fail those after it.
    EXPECT_FALSE(std::filesystem::exists(mat));
  }
}

INSTANTIATE_TEST_SUITE_P(BothVersions, MatFileTest,
                         ::testing::Values(MatVersion::V5, MatVersion::V73),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, so the text
                           // of PrintTo, "MAT 7.3", would not do.
                           return info.param == MatVersion::V73 ? "v73" : "v5";
                         });

}  // namespace
}  // namespace travon::report
