// The values of a results table kept in a bounded store: what is read back is what was added, in
// memory and beyond it, and memory holds no more rows than the bound gives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "report_fixtures.h"
#include "travon/value_store.h"

namespace travon {
namespace {

using StoreTest = report::testing::ScratchFolder;

// A value that tells its row and column apart from every other, with the special ones mixed in.
double value(std::size_t row, std::size_t column) {
  if (row % 97 == 3 && column == 1) return std::numeric_limits<double>::quiet_NaN();
  if (row % 89 == 5 && column == 2) return -0.0;
  return static_cast<double>(row) * 1000.0 + static_cast<double>(column) + 1e-9 * static_cast<double>(row);
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST_F(StoreTest, GivesBackEveryValueWithinAndBeyondTheMemoryBound) {
  struct Case {
    const char* what;
    std::size_t columns, rows, memoryBytes, blockRows;
  };
  const Case cases[] = {
      {"no rows", 3, 0, 1 << 20, 16},
      {"all in memory", 3, 100, 1 << 20, 16},
      {"one row past the memory blocks", 3, 2 * 16 + 1, 2 * 16 * 3 * sizeof(double), 16},
      {"whole blocks in the file", 3, 10 * 16, 2 * 16 * 3 * sizeof(double), 16},
      {"a part block after blocks in the file", 5, 10 * 16 + 7, 16 * 5 * sizeof(double), 16},
      {"no memory blocks at all", 2, 100, 0, 8},
      {"one column", 1, 1000, 64 * sizeof(double), 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ValueStore store(c.columns, path(""), c.memoryBytes, c.blockRows);
    std::vector<double> row(c.columns);
    for (std::size_t r = 0; r < c.rows; ++r) {
      for (std::size_t k = 0; k < c.columns; ++k) row[k] = value(r, k);
      ASSERT_TRUE(store.append(row.data())) << store.error();
      ASSERT_LE(store.rowsInMemory(), store.memoryRows());
    }
    ASSERT_EQ(store.rows(), c.rows);
    // Every column whole, and in pieces that start and end across block boundaries.
    for (std::size_t k = 0; k < c.columns; ++k) {
      std::vector<double> column(c.rows);
      store.read(k, 0, c.rows, column.data());
      for (std::size_t r = 0; r < c.rows; ++r) ASSERT_TRUE(sameBits(column[r], value(r, k))) << r;
      for (std::size_t first = 0; first < c.rows; first += 13) {
        const std::size_t count = std::min<std::size_t>(c.blockRows + 3, c.rows - first);
        std::vector<double> piece(count);
        store.read(k, first, count, piece.data());
        for (std::size_t i = 0; i < count; ++i) ASSERT_TRUE(sameBits(piece[i], value(first + i, k)));
      }
    }
    double one = 0;
    EXPECT_THROW(store.read(c.columns, 0, 0, &one), std::out_of_range);
    EXPECT_THROW(store.read(0, c.rows, 1, &one), std::out_of_range);
  }
}

// However many rows a store takes, memory holds the bound's blocks and the one being filled.
TEST_F(StoreTest, HoldsAtMostTheBoundInMemory) {
  ValueStore store(24, path(""), std::size_t{1} << 20, 1024);
  const std::size_t blockBytes = 24 * 1024 * sizeof(double);
  EXPECT_EQ(store.memoryRows(), ((std::size_t{1} << 20) / blockBytes + 1) * 1024);
  std::vector<double> row(24, 1.5);
  std::size_t most = 0;
  for (std::size_t r = 0; r < 50 * store.memoryRows(); ++r) {
    ASSERT_TRUE(store.append(row.data()));
    most = std::max(most, store.rowsInMemory());
  }
  EXPECT_LE(most, store.memoryRows());
  EXPECT_EQ(store.rows(), 50 * store.memoryRows());
}

// Without a folder for its scratch file, a store refuses the first row it cannot keep in memory
// and says why; what it took is still there.
TEST_F(StoreTest, SaysWhyItCannotKeepRowsBeyondMemory) {
  ValueStore store(2, path("missing"), 2 * 2 * 8 * sizeof(double), 8);
  const double row[2] = {1, 2};
  std::size_t taken = 0;
  while (store.append(row) && taken < 1000) ++taken;
  EXPECT_EQ(taken, 2u * 8 + 7);
  EXPECT_EQ(store.rows(), 2u * 8);
  EXPECT_NE(store.error().find("missing"), std::string::npos) << store.error();
  EXPECT_FALSE(store.append(row));
  double back[16];
  store.read(1, 0, 16, back);
  EXPECT_EQ(back[15], 2.0);
}

}  // namespace
}  // namespace travon
