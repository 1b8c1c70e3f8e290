// Unit tables as data: the compiled tables, their data files read back, the reader's messages,
// the displacement at full setting and the similarity law.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"
#include "travon/unit_tables.h"

namespace {

using travon::catalogue::UnitTable;
using travon::test_support::NamedByWhat;
using travon::test_support::ScratchFolder;

const char* const units[] = {"Kesmar", "Lundor", "Pirsel"};

bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

void expectSameTable(const UnitTable& a, const UnitTable& b) {
  EXPECT_EQ(a.unit, b.unit);
  EXPECT_EQ(a.kind, b.kind);
  EXPECT_EQ(a.width, b.width);
  EXPECT_TRUE(sameBits(a.cells, b.cells)) << a.unit;
  EXPECT_EQ(a.speedMin, b.speedMin);
  EXPECT_EQ(a.speedMax, b.speedMax);
  EXPECT_EQ(a.pressureMin, b.pressureMin);
  EXPECT_EQ(a.pressureMax, b.pressureMax);
  EXPECT_EQ(a.settingMin, b.settingMin);
  EXPECT_EQ(a.settingMax, b.settingMax);
}

// A set of the flat layout evaluated at a point, written from the layout's description alone:
// the polynomial (x slowest, z fastest) in the normalised magnitudes times the factor.
double setValue(const UnitTable& t, int quadrant, int mode, int quantity, double bt, double n, double dp) {
  const double* s = t.cells.data() + static_cast<std::size_t>(100 * quadrant + 50 * mode + 10 * quantity) * t.width;
  const auto at = [&](int row, int column) { return s[row * t.width + column]; };
  if (at(7, 0) == 9999999.98765432) return 0;  // no data
  const int ex = static_cast<int>(at(0, 0)), ey = static_cast<int>(at(1, 0)), ez = static_cast<int>(at(2, 0));
  const double x = bt / at(3, 0), y = n / at(4, 0), z = dp / at(5, 0);
  double sum = 0;
  int i = 0;
  for (int px = 0; px <= ex; ++px)
    for (int py = 0; py <= ey; ++py)
      for (int pz = 0; pz <= ez; ++pz) sum += std::pow(x, px) * std::pow(y, py) * std::pow(z, pz) * at(7, i++);
  return std::max(sum, 0.0) * at(6, 0);
}

TEST(UnitTables, BuiltInTablesAreTheCompiledOnesWithTheirUnitsAndFittedBox) {
  struct Expected {
    const char* unit;
    const char* kind;
    int width;
    double speedMax, pressureMax;
  };
  // The smallest normalising values of each unit's filled sets (the box its lists were fitted over).
  for (const Expected& e : {Expected{"Kesmar", "motor", 27, 5005, 453}, Expected{"Lundor", "pump", 64, 4019, 455},
                            Expected{"Pirsel", "charge_pump", 12, 4000, 35}}) {
    const UnitTable& t = travon::catalogue::builtInUnitTable(e.unit);
    EXPECT_EQ(t.unit, e.unit);
    EXPECT_EQ(t.kind, e.kind);
    EXPECT_EQ(t.width, e.width);
    EXPECT_EQ(t.cells.size(), 400u * e.width);
    EXPECT_EQ(t.source, "built-in");
    EXPECT_EQ(t.speedMin, 0);
    EXPECT_EQ(t.speedMax, e.speedMax);
    EXPECT_EQ(t.pressureMin, 0);
    EXPECT_EQ(t.pressureMax, e.pressureMax);
    EXPECT_EQ(t.settingMax, 100);
  }
  // The kept list of the motor's displacement, as the unit's original table gives it.
  const UnitTable& kesmar = travon::catalogue::builtInUnitTable("Kesmar");
  const double* vi = kesmar.cells.data() + (50 + 30 + 7) * 27;
  EXPECT_EQ(vi[0], -0.035705);
  EXPECT_EQ(vi[4], 1.0022);
  EXPECT_EQ(vi[8], 9999999.98765432);
  EXPECT_THROW(travon::catalogue::builtInUnitTable("Travon_sf"), std::invalid_argument);
}

TEST(UnitTables, ABuiltInTableReadBackFromItsFileIsBitIdentical) {
  const ScratchFolder dir;
  for (const char* unit : units) {
    const UnitTable& builtIn = travon::catalogue::builtInUnitTable(unit);
    const auto file = dir.path(std::string(unit) + ".toml");
    travon::catalogue::writeUnitTable(builtIn, file, {"written by a test"});
    const UnitTable back = travon::catalogue::readUnitTable(file);
    expectSameTable(back, builtIn);
    EXPECT_EQ(back.source, file.string());
  }
}

TEST(UnitTables, TheWriterNeverWritesThroughALinkAtItsTemporaryName) {
  // A link standing where the temporary file goes (another file of the folder, or one outside it)
  // is neither written through nor left as the table.
  const ScratchFolder dir;
  const auto outside = dir.path("outside.txt");
  { std::FILE* f = std::fopen(outside.c_str(), "w"); std::fputs("kept", f); std::fclose(f); }
  const auto file = dir.path("t.toml");
  std::filesystem::create_symlink(outside, file.string() + ".tmp-" + std::to_string(::getpid()));
  travon::catalogue::writeUnitTable(travon::catalogue::builtInUnitTable("Pirsel"), file);
  EXPECT_FALSE(std::filesystem::is_symlink(file));
  expectSameTable(travon::catalogue::readUnitTable(file), travon::catalogue::builtInUnitTable("Pirsel"));
  std::FILE* f = std::fopen(outside.c_str(), "r");
  char text[8] = {};
  ASSERT_NE(std::fgets(text, sizeof text, f), nullptr);
  std::fclose(f);
  EXPECT_STREQ(text, "kept");
}

TEST(UnitTables, TheShippedTableFilesAreTheCompiledTablesBitForBit) {
  // Written by the build (travon-table-files) and installed beside the scenarios.
  for (const char* unit : units) {
    std::string file = unit;
    file[0] = static_cast<char>(file[0] - 'A' + 'a');
    expectSameTable(travon::catalogue::readUnitTable(std::filesystem::path(TRAVON_TABLE_FILES_DIR) / (file + ".toml")),
                    travon::catalogue::builtInUnitTable(unit));
  }
}

TEST(UnitTables, NumbersOfEveryKindSurviveTheFile) {
  // Cells that the shortest-text writer and the TOML reader must carry exactly: a negative zero,
  // whole numbers past the TOML integers' exact range, subnormals, the largest double, values
  // one ulp apart.
  UnitTable t = travon::catalogue::builtInUnitTable("Pirsel");
  const std::vector<double> values = {-0.0, 1e300, 9007199254740993.0 * 2, 1.7976931348623157e308, 4.9e-324,
                                      0.1, std::nextafter(0.1, 1.0), -123456789012345678.0, 3, 1e-7};
  double* list = t.cells.data() + 7 * 12;  // quadrant 0, pump mode, Qs: 12 coefficients
  for (std::size_t i = 0; i < values.size(); ++i) list[i] = values[i];
  t.speedMin = 0.5;
  t.pressureMax = 1e-3;
  const ScratchFolder dir;
  travon::catalogue::writeUnitTable(t, dir.path("t.toml"));
  expectSameTable(travon::catalogue::readUnitTable(dir.path("t.toml")), t);
}

TEST(UnitTables, TheWriterRefusesWhatTheFileCannotHold) {
  const UnitTable& base = travon::catalogue::builtInUnitTable("Pirsel");
  struct Case {
    const char* what;
    void (*change)(UnitTable&);
    const char* message;
  };
  const Case cases[] = {
      {"another unit", [](UnitTable& t) { t.unit = "Travon_sf"; }, "expected Kesmar, Lundor or Pirsel"},
      {"another unit's width", [](UnitTable& t) { t.width = 27; }, "a Pirsel table has rows of 12 cells, not 27"},
      {"cells short of 400 rows", [](UnitTable& t) { t.cells.pop_back(); }, "is not 400 rows of 12"},
      {"a value behind the list", [](UnitTable& t) { t.cells[17 * 12 + 10] = 1; },
       "(0, 0) Ms: row 7 cell 10 holds a value where the layout has the empty-cell mark"},
      {"a value in an unused row", [](UnitTable& t) { t.cells[8 * 12] = 0; }, "row 8 cell 0 holds a value"},
      {"a value in a set without data", [](UnitTable& t) { t.cells[20 * 12 + 3] = 1; }, "(0, 0) Ps: row 0 cell 3"},
      {"a coefficient that is not finite", [](UnitTable& t) { t.cells[7 * 12 + 2] = NAN; }, "not finite"},
      {"a power that is not whole", [](UnitTable& t) { t.cells[0] = 1.5; }, "whole numbers from 0 to 9"},
      {"a range that is not finite", [](UnitTable& t) { t.speedMax = INFINITY; }, "range of the Pirsel table"},
  };
  for (const Case& c : cases) {
    UnitTable t = base;
    c.change(t);
    try {
      travon::catalogue::unitTableText(t);
      ADD_FAILURE() << c.what << ": written";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
    }
  }
}

// A file of the format to change for the reader's cases: Pirsel's, whose sets stand in all four
// table quadrants.
struct ReadCase {
  std::string what;
  std::string from, to;  // the text replaced in the valid file (from empty: the whole file is `to`)
  std::string message;   // what the error says after "FILE:"
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.what; }

class UnitTableReader : public ::testing::TestWithParam<ReadCase> {};

TEST_P(UnitTableReader, NamesTheLineAndTheKey) {
  const ReadCase& c = GetParam();
  const ScratchFolder dir;
  std::string text = travon::catalogue::unitTableText(travon::catalogue::builtInUnitTable("Pirsel"));
  if (c.from.empty()) {
    text = c.to;
  } else {
    const auto at = text.find(c.from);
    ASSERT_NE(at, std::string::npos) << c.from;
    text.replace(at, c.from.size(), c.to);
  }
  const auto file = dir.write("t.toml", text);
  try {
    travon::catalogue::readUnitTable(file);
    FAIL() << "read";
  } catch (const travon::catalogue::UnitTableError& e) {
    EXPECT_EQ(std::string(e.what()).rfind(file.string() + ":", 0), 0u) << e.what();
    EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnitTableReader,
    ::testing::Values(
        ReadCase{"not toml", "", "unit = ", "1:"},
        ReadCase{"another format", "format = \"travon unit table\"", "format = \"x\"",
                 "1: format: expected \"travon unit table\""},
        ReadCase{"a later version", "version = 1", "version = 2", "2: version: this build reads version 1"},
        ReadCase{"no version", "version = 1\n", "", ": version: missing"},
        ReadCase{"another unit", "unit = \"Pirsel\"", "unit = \"Travon_sf\"", "3: unit: expected \"Kesmar\""},
        ReadCase{"another kind", "kind = \"charge_pump\"", "kind = \"pump\"",
                 "4: kind: Pirsel is the charge_pump (\"charge_pump\"), found 'pump'"},
        ReadCase{"another width", "width = 12", "width = 27", "5: width: expected a whole number from 12 to 12"},
        ReadCase{"an unknown key", "width = 12", "width = 12\nwidht = 3", "6: widht: unknown key"},
        ReadCase{"a unit of another scale", "Qs = \"l/min\"", "Qs = \"m3/s\"",
                 "[units] Qs: the table's Qs is in \"l/min\", found 'm3/s' (convert the data)"},
        ReadCase{"a unit missing", "Vi = \"cm3/rev\"\n", "", "[units] Vi: missing"},
        ReadCase{"a negative range", "speed = [0, 4000]", "speed = [-1, 4000]", "[range] speed: must not be negative"},
        ReadCase{"a range the wrong way", "pressure = [0, 35]", "pressure = [35, 0]",
                 "[range] pressure: the largest must not be less than the smallest, 35"},
        ReadCase{"a range of one number", "setting = [0, 100]", "setting = [100]", "[range] setting: must be a list"},
        ReadCase{"a quadrant out of range", "sets = [[0, 0],", "sets = [[4, 0],", "set 1 sets: expected a whole number from 0 to 3"},
        ReadCase{"a set filled twice", "[3, 1]]", "[3, 1], [0, 0]]",
                 "set 1 sets: the table set [0, 0] of Qs is filled already, by the set of line"},
        ReadCase{"an unknown quantity", "quantity = \"Ms\"", "quantity = \"Mt\"", "set 2 quantity: expected \"Qs\""},
        ReadCase{"a power beyond 9", "powers = [0, 2, 3]", "powers = [0, 2, 10]", "set 1 powers: expected a whole number from 0 to 9"},
        ReadCase{"a zero norm", "norm = [100, 4000, 35]", "norm = [100, 0, 35]", "set 1 norm: must be greater than 0"},
        ReadCase{"a zero factor", "factor = 6", "factor = 0", "set 1 factor: must not be 0"},
        ReadCase{"too few coefficients", "powers = [0, 2, 3]", "powers = [1, 2, 3]",
                 "set 1 coefficients: the powers 1, 2, 3 need 24 coefficients and a row holds 12, found 12"},
        ReadCase{"the empty-cell mark as a coefficient", "coefficients = [", "coefficients = [9999999.98765432, ",
                 "set 1 coefficients: 9999999.98765432 is the table's empty-cell mark"},
        ReadCase{"a coefficient that is not a number", "coefficients = [", "coefficients = [\"a\", ",
                 "set 1 coefficients: expected a number, found a string"},
        ReadCase{"an infinite coefficient", "coefficients = [", "coefficients = [inf, ", "set 1 coefficients: must be finite"},
        ReadCase{"no set", "[[set]]", "[[sets]]", "sets: unknown key"}),
    NamedByWhat{});

TEST(UnitTables, AFileThatCannotBeReadIsNamed) {
  const ScratchFolder dir;
  try {
    travon::catalogue::readUnitTable(dir.path("missing.toml"));
    FAIL() << "read";
  } catch (const travon::catalogue::UnitTableError& e) {
    EXPECT_NE(std::string(e.what()).find("missing.toml"), std::string::npos) << e.what();
  }
}

TEST(UnitTables, DisplacementAtFullSettingIsTheTablesViAtTheMiddleOfItsRange) {
  // Hand values from the two lists the units' original tables give, at x = 1 and the middle of
  // the fitted box (the motor's: y = 2502.5 / 5006, z = 226.5 / 455; the charge pump's: y = 1/2,
  // z = 1/2): the motor's 112.3 lies within the 112.1-112.9 it shows over its speed range at
  // working pressures.
  const double y = 2502.5 / 5006, z = 226.5 / 455;
  const double kesmar = 117 * (-0.035705 + 1.0022 + (-0.019522 + 0.0058601) * y + (-0.0010807 + 0.00036304) * z +
                               (0.00096563 + 0.0015344) * y * z);
  EXPECT_NEAR(travon::catalogue::displacementAtFullSetting(travon::catalogue::builtInUnitTable("Kesmar")), kesmar, 1e-9);
  EXPECT_NEAR(kesmar, 112.31, 0.01);
  const double pirsel = 18 * (0.983 - 0.10319 / 2 + (-1.2821e-15 + 1.7128e-15 / 2) / 2);
  EXPECT_NEAR(travon::catalogue::displacementAtFullSetting(travon::catalogue::builtInUnitTable("Pirsel")), pirsel, 1e-9);
  // The pump's lists are fitted to V_max * x * (1 - d*z) with V_max = 82 cm3.
  EXPECT_NEAR(travon::catalogue::displacementAtFullSetting(travon::catalogue::builtInUnitTable("Lundor")), 81.8, 0.2);
  UnitTable none = travon::catalogue::builtInUnitTable("Pirsel");
  for (int j = 0; j < 4; ++j) none.cells[(100 * j + 30 + 7) * 12] = 9999999.98765432;  // Vi's lists emptied
  EXPECT_TRUE(std::isnan(travon::catalogue::displacementAtFullSetting(none)));
  EXPECT_THROW(travon::catalogue::scaledUnitTable(none, 20), std::invalid_argument);
}

TEST(SimilarityLaw, AUnitScaledToItsOwnDisplacementIsBitIdentical) {
  for (const char* unit : units) {
    const UnitTable& t = travon::catalogue::builtInUnitTable(unit);
    expectSameTable(travon::catalogue::scaledUnitTable(t, travon::catalogue::displacementAtFullSetting(t)), t);
  }
  const UnitTable& t = travon::catalogue::builtInUnitTable("Kesmar");
  for (double bad : {0.0, -10.0, double(NAN), double(INFINITY)})
    EXPECT_THROW(travon::catalogue::scaledUnitTable(t, bad), std::invalid_argument) << bad;
}

// Corresponding operating points: the same setting and pressure difference, the speed over lambda.
struct ScaledCase {
  std::string what;
  const char* unit;
  int quadrant, mode;  // the table set the unit works in at these points
  double displacement;  // cm3/rev to scale to
  double bt, n, dp;     // the original unit's point
};

void PrintTo(const ScaledCase& c, std::ostream* os) { *os << c.what; }

class SimilarityLaw : public ::testing::TestWithParam<ScaledCase> {};

TEST_P(SimilarityLaw, FlowsTorquesAndEfficienciesAtCorrespondingPoints) {
  const ScaledCase& c = GetParam();
  const UnitTable& base = travon::catalogue::builtInUnitTable(c.unit);
  const UnitTable scaled = travon::catalogue::scaledUnitTable(base, c.displacement);
  const double lambda = std::cbrt(c.displacement / travon::catalogue::displacementAtFullSetting(base));
  EXPECT_NEAR(travon::catalogue::displacementAtFullSetting(scaled), c.displacement, 1e-9 * c.displacement);
  EXPECT_NEAR(scaled.speedMax, base.speedMax / lambda, 1e-9 * base.speedMax);
  EXPECT_EQ(scaled.pressureMax, base.pressureMax);

  const double n2 = c.n / lambda;
  const auto at = [&](const UnitTable& t, int k, double n) { return setValue(t, c.quadrant, c.mode, k, c.bt, n, c.dp); };
  const double exponents[5] = {2, 3, 2, 3, 2};  // Qs, Ms, Ps, Vi, QL
  for (int k = 0; k < 5; ++k) {
    const double v = at(base, k, c.n);
    EXPECT_NEAR(at(scaled, k, n2), v * std::pow(lambda, exponents[k]), 1e-9 * std::fabs(v) + 1e-12) << "quantity " << k;
  }
  // Efficiencies from displacement and losses: theoretical flow Vi*n, theoretical torque Vi*dp/2pi.
  const auto efficiencies = [&](const UnitTable& t, double n) {
    const double vi = at(t, 3, n), qs = at(t, 0, n), ql = at(t, 4, n), ms = at(t, 1, n);
    const double flow = vi * n / 1000, torque = vi * c.dp / (20 * M_PI);
    const bool pump = c.mode == 0;
    const double volumetric = pump ? (flow - qs - ql) / flow : flow / (flow + qs + ql);
    const double mechanical = pump ? torque / (torque + ms) : (torque - ms) / torque;
    return std::vector<double>{volumetric, mechanical, volumetric * mechanical, flow, torque};
  };
  const std::vector<double> e = efficiencies(base, c.n), s = efficiencies(scaled, n2);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(s[i], e[i], 1e-12) << "efficiency " << i;
  EXPECT_NEAR(s[3], e[3] * lambda * lambda, 1e-9 * e[3]);      // theoretical flow
  EXPECT_NEAR(s[4], e[4] * lambda * lambda * lambda, 1e-9 * e[4]);  // theoretical torque
  EXPECT_GT(e[2], 0.5);
  EXPECT_LT(e[2], 1.0);
}

INSTANTIATE_TEST_SUITE_P(
    Points, SimilarityLaw,
    ::testing::Values(ScaledCase{"wheel loader motor 160 at 3000 rpm 300 bar", "Kesmar", 0, 1, 160, 100, 3000, 300},
                      ScaledCase{"wheel loader motor 160 at 60 % 1200 rpm 420 bar", "Kesmar", 0, 1, 160, 60, 1200, 420},
                      ScaledCase{"small motor 28 at 2000 rpm 250 bar", "Kesmar", 0, 1, 28, 100, 2000, 250},
                      ScaledCase{"motor braking scaled to 250", "Kesmar", 1, 0, 250, 100, 2500, 200},
                      ScaledCase{"wheel loader pump 135 at 2100 rpm 350 bar", "Lundor", 0, 0, 135, 100, 2100, 350},
                      ScaledCase{"small pump 28 at 40 % 3000 rpm 150 bar", "Lundor", 0, 0, 28, 40, 3000, 150},
                      ScaledCase{"charge pump 33 at 2000 rpm 25 bar", "Pirsel", 0, 0, 33, 100, 2000, 25},
                      ScaledCase{"charge pump 8 at 3000 rpm 20 bar", "Pirsel", 0, 0, 8, 100, 3000, 20}),
    NamedByWhat{});

}  // namespace
