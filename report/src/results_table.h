// Streaming reader of a results table: signals.csv as `travon run` writes it. The first line holds
// one cell per column, "name [unit]"; every further line holds one number per column and ends with
// a line end. Lines starting with '#' are comments. A last line without its line end is torn (the
// run that wrote it was cut off): the reader leaves it out. The reader never holds more than one
// row of the file. Given the table's values (ResultsSource), it reads only the header from the file
// and the rows from the store, a piece at a time.
#pragma once

#include <cstddef>
#include <fstream>
#include <string>
#include <vector>

#include "travon/report.h"

namespace travon::report {

struct SignalInfo {
  std::string name;
  std::string unit;  // empty when the header cell carries none
};

class ResultsTable {
 public:
  // Opens the table and reads its header. Throws ReportError for a missing or unreadable file, an
  // empty header, an empty or repeated name.
  explicit ResultsTable(const std::string& path);
  explicit ResultsTable(const ResultsSource& source);

  const std::string& path() const { return path_; }
  const std::vector<SignalInfo>& signals() const { return signals_; }
  // Index of the column named `name`, or -1.
  int find(const std::string& name) const;
  // The known names, comma-separated, for messages.
  std::string knownNames() const;

  // Reads the next data row into `values` (one per column; an empty cell reads as NaN). Returns
  // false at the end of the table, and at a torn last line. Throws ReportError naming the line for a row with the wrong
  // number of cells or a cell that is not a number.
  bool nextRow(std::vector<double>& values);
  // Back to the first data row.
  void rewind();
  // Number of data rows (a torn last line left out), counted by a pass over the file; leaves the
  // reader at the first row.
  std::size_t countRows();
  // The number of the torn last line once nextRow has reached it, else 0.
  std::size_t tornLine() const { return tornLine_; }
  // The store the rows come from, or null when they come from the file.
  const ValueStore* store() const { return store_; }

 private:
  const ValueStore* store_ = nullptr;
  std::size_t valueRow_ = 0;  // the next row of store_
  // Rows [pieceFirst_, pieceFirst_ + pieceRows_) of the store, column after column.
  std::vector<double> piece_;
  std::size_t pieceFirst_ = 0, pieceRows_ = 0;

  std::string path_;
  std::ifstream in_;
  std::streampos dataStart_;
  std::size_t line_ = 1;      // number of the next line to read
  std::size_t dataLine_ = 2;  // number of the first line after the header
  std::size_t tornLine_ = 0;
  std::vector<SignalInfo> signals_;
  std::string buffer_;
};


}  // namespace travon::report
