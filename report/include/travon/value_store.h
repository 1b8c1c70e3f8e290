// The values of a run's results table, column by column, in a bounded amount of memory.
//
// Owns: keeping the rows of a table as they come and giving back any column's values in any
// range of rows. May call: the standard library and POSIX files only (the run and the report
// files both use it).
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace travon {

// Rows are gathered in blocks of `blockRows` rows, each block column after column. The first
// blocks, up to `memoryBytes` of them, stay in memory; every later block is written to a scratch
// file (unlinked, in `scratchFolder`, created when the first block goes there) and read back from
// it when asked for, so memory does not grow with the number of rows. Rows are added from one
// thread; once the last is added, any number of threads may read at once.
class ValueStore {
 public:
  static constexpr std::size_t defaultMemoryBytes = std::size_t{16} << 20;
  static constexpr std::size_t defaultBlockRows = 4096;

  ValueStore(std::size_t columns, std::filesystem::path scratchFolder,
             std::size_t memoryBytes = defaultMemoryBytes,
             std::size_t blockRows = defaultBlockRows);
  ~ValueStore();
  ValueStore(const ValueStore&) = delete;
  ValueStore& operator=(const ValueStore&) = delete;

  // Adds one row of columns() values. Once the scratch file cannot be made or written, the store
  // takes no more rows: false, and error() says why.
  bool append(const double* row);

  std::size_t columns() const { return columns_; }
  std::size_t rows() const { return rows_; }
  // Rows held in memory (the rest are in the scratch file): at most memoryRows().
  std::size_t rowsInMemory() const;
  std::size_t memoryRows() const { return (memoryBlocks_ + 1) * blockRows_; }
  // Why rows were refused, or empty.
  const std::string& error() const { return error_; }

  // Copies rows [first, first + count) of `column` to `out`. Throws std::runtime_error when the
  // scratch file cannot be read, std::out_of_range for rows or a column the store does not hold.
  void read(std::size_t column, std::size_t first, std::size_t count, double* out) const;

 private:
  double* blockInMemory(std::size_t block) const;

  std::size_t columns_;
  std::size_t blockRows_;
  std::size_t memoryBlocks_;
  std::filesystem::path scratchFolder_;
  std::vector<std::unique_ptr<double[]>> blocks_;  // the blocks kept in memory
  std::unique_ptr<double[]> filling_;              // the block being filled, once past them
  std::size_t rows_ = 0;
  int file_ = -1;  // the scratch file, once a block went there
  std::string error_;
};

}  // namespace travon
