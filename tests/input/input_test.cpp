// The TOML guard, exact integers, byte-order marks and user text in messages.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "test_support.h"
#include "travon/toml_guard.h"
#include "travon/user_files.h"
#include "travon/user_text.h"

namespace travon::input {
namespace {

TEST(TomlGuard, RefusesNonAsciiOutsideStringsAndCommentsOnly) {
  struct Case {
    const char* what;
    std::string text;
    long line;  // 0: accepted
  };
  const Case cases[] = {
      {"bare key", "[time]\n\xC3\xBC = 1\n", 2},
      {"in a key after ASCII", "[time]\nst\xC3\xB6p = 1\n", 2},
      {"as a value", "a = \xC3\xBC\n", 1},
      {"a lone high byte", "a = 1\n\n\xFF", 3},
      {"comment", "# Gr\xC3\xBC\xC3\x9F" "e\na = 1 # \xC3\xBC\n", 0},
      {"basic string and quoted key", "\"\xC3\xBC\" = \"\xC3\xA9t\xC3\xA9\"\n", 0},
      {"literal string", "a = '\xC3\xBC'\n", 0},
      {"escaped quote inside", "a = \"x\\\"\xC3\xBC\"\n", 0},
      {"after an escaped backslash", "a = \"x\\\\\"\xC3\xBC = 1\n", 1},
      {"multi-line basic", "a = \"\"\"\n\xC3\xBC \"\" \\\"\"\"\n\xC3\xBC\"\"\"\nb = 1\n", 0},
      {"after a multi-line basic", "a = \"\"\"\nx\n\"\"\"\n\xC3\xBC = 1\n", 4},
      {"multi-line basic ending in quotes", "a = \"\"\"x\"\"\"\"\" \xC3\xBC = 1\n", 1},
      {"multi-line literal", "a = '''\n\xC3\xBC\\'''\n", 0},
      {"after a multi-line literal", "a = '''x\\'''\n\xC3\xBC = 1\n", 2},
      {"unterminated string ends at its line", "a = \"x\n\xC3\xBC = 1\n", 2},
      {"backslash at the end of a one-line string", "a = \"x\\\n\xC3\xBC = 1\n", 2},
      {"leading byte-order mark", "\xEF\xBB\xBF" "a = 1\n", 0},
      {"byte-order mark further on", "a = 1\n\xEF\xBB\xBF", 2},
  };
  for (const Case& c : cases) {
    const auto error = tomlTextError(c.text, "f.toml");
    if (c.line == 0) {
      EXPECT_FALSE(error) << c.what << ": " << *error;
    } else {
      ASSERT_TRUE(error) << c.what;
      EXPECT_EQ(error->rfind("f.toml:" + std::to_string(c.line) + ": a character outside ASCII", 0),
                0u)
          << c.what << ": " << *error;
    }
  }
}

TEST(ExactDouble, TakesIntegersThatADoubleHoldsAndNoOthers) {
  constexpr std::int64_t twoTo53 = std::int64_t{1} << 53;
  EXPECT_EQ(exactDouble(twoTo53), 9007199254740992.0);
  EXPECT_EQ(exactDouble(-twoTo53), -9007199254740992.0);
  EXPECT_EQ(exactDouble(twoTo53 + 2), 9007199254740994.0);
  EXPECT_EQ(exactDouble(std::int64_t{1} << 62), 4611686018427387904.0);
  EXPECT_EQ(exactDouble(std::numeric_limits<std::int64_t>::min()), -9223372036854775808.0);
  EXPECT_EQ(exactDouble(twoTo53 + 1), std::nullopt);
  EXPECT_EQ(exactDouble(-twoTo53 - 1), std::nullopt);
  // Rounds to 2^63, which no int64 holds.
  EXPECT_EQ(exactDouble(std::numeric_limits<std::int64_t>::max()), std::nullopt);
}

TEST(UserText, LongTextIsCutBeforeACharacterWithItsFullLength) {
  EXPECT_EQ(quote("speed"), "'speed'");
  EXPECT_EQ(shortened(std::string(80, 'k')), std::string(80, 'k'));
  const std::string cell(1 << 20, 'x');
  EXPECT_EQ(quote(cell), "'" + std::string(80, 'x') + "...' (1048576 bytes)");
  EXPECT_EQ(shortened(cell), std::string(80, 'x') + "... (1048576 bytes)");
  // A two-byte character across the cut is left out whole.
  const std::string accents = std::string(79, 'a') + "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";
  EXPECT_EQ(shortened(accents), std::string(79, 'a') + "... (89 bytes)");
}

TEST(ByteOrderMark, IsDroppedFromTheStartOnly) {
  std::string line = "\xEF\xBB\xBFtime,v";
  dropByteOrderMark(line);
  EXPECT_EQ(line, "time,v");
  dropByteOrderMark(line);
  EXPECT_EQ(line, "time,v");
  std::string inside = "time,\xEF\xBB\xBFv";
  dropByteOrderMark(inside);
  EXPECT_EQ(inside, "time,\xEF\xBB\xBFv");
}

TEST(CsvLine, QuotedCellsHoldCommasAndQuotes) {
  const struct {
    const char* line;
    std::vector<std::string> cells;
  } cases[] = {
      {"", {""}},
      {"a,b,,c", {"a", "b", "", "c"}},
      {"time,\"pd, raw [%]\"", {"time", "pd, raw [%]"}},
      {"\"say \"\"hi\"\"\",x\r", {"say \"hi\"", "x"}},
      {" \"a,b\" ,c", {" a,b ", "c"}},
      {"\"open, never closed", {"open, never closed"}},
      {"\"keeps\r\",x", {"keeps\r", "x"}},
  };
  for (const auto& c : cases) EXPECT_EQ(splitCsvLine(c.line), c.cells) << c.line;
}

// Only a regular file is read: a folder, a pipe with no writer (which would block) and a device
// (which would never end) are refused with their name.
TEST(TextFile, OnlyARegularFileIsRead) {
  const test_support::ScratchFolder scratch;
  const std::filesystem::path& dir = scratch.path();
  scratch.write("plan.toml", "a = 1\n");
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(readTextFile(dir / "plan.toml", "the plan"), "a = 1\n");
  const struct {
    std::filesystem::path file;
    const char* reason;
  } refused[] = {
      {dir, "a folder, not a file"},
      {dir / "pipe", "not a regular file"},
      {"/dev/zero", "not a regular file"},
      {dir / "missing", "No such file"},
  };
  for (const auto& r : refused) {
    try {
      readTextFile(r.file, "the plan");
      ADD_FAILURE() << r.file << " read";
    } catch (const std::runtime_error& e) {
      const std::string message = e.what();
      EXPECT_EQ(message.rfind("cannot read the plan " + r.file.string() + ": ", 0), 0u) << message;
      EXPECT_NE(message.find(r.reason), std::string::npos) << message;
    }
  }
}

TEST(ClosestName, NamesTheLikelyMisspellingAndNothingFarOff) {
  const std::vector<std::string> options = {"output", "stop-time", "method", "rel-tol", "quiet",
                                            "no-plot", "no-report"};
  const std::vector<std::string> commands = {"sizes", "unit", "fit", "run", "plot", "map",
                                             "report", "sweep", "efficiency-map"};
  struct Case {
    const char* given;
    const std::vector<std::string>* known;
    std::optional<std::string> closest;
  };
  const Case cases[] = {
      {"stoptime", &options, "stop-time"},  // a letter left out
      {"stop", &options, "stop-time"},      // the start of the name
      {"stop_time", &options, "stop-time"},
      {"mehtod", &options, "method"},       // neighbours swapped
      {"reltol", &options, "rel-tol"},
      {"no-plots", &options, "no-plot"},
      {"rn", &commands, "run"},
      {"swep", &commands, "sweep"},
      {"efficiency", &commands, "efficiency-map"},
      {"xyz", &options, std::nullopt},
      {"verbose", &options, std::nullopt},
      {"q", &options, std::nullopt},        // too short to be the start of "quiet"
      {"", &options, std::nullopt},
      {"zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz", &options,
       std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(closestName(c.given, *c.known), c.closest) << c.given;
  }
}

}  // namespace
}  // namespace travon::input
