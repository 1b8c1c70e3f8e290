// signals.mat from signals.csv: a structure `travon` with one column per signal, its units and
// meanings.
//
// Values the run still holds in memory go to the MAT library as they are. Otherwise the table
// passes through a scratch file mapped into memory, one column after the other, so the
// process holds one row of the table while reading it and the MAT library reads each column from
// the mapping while writing it: the run's length is bounded by the disk, not by memory. The
// scratch file's blocks are reserved before it is mapped, so that a full disk is an error here
// rather than a fault at the first store into a page that has none.
#include <fcntl.h>
#include <matio.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <set>

#include "mat_deflate.h"
#include "results_table.h"
#include "travon/output.h"
#include "travon/report.h"

namespace travon::report {

namespace {

// An unlinked file beside `besidePath` with `bytes` of disk reserved, or an error naming the
// reason (a full disk, a quota, the process's file size limit).
int reservedScratchFile(const std::string& besidePath, std::size_t bytes, const char* purpose) {
  std::string pattern = besidePath + ".XXXXXX";
  const int fd = mkstemp(pattern.data());
  if (fd < 0)
    throw std::runtime_error("cannot create a scratch file beside '" + besidePath +
                             "': " + std::strerror(errno));
  unlink(pattern.c_str());
  if (const int err = posix_fallocate(fd, 0, static_cast<off_t>(bytes)); err != 0) {
    close(fd);
    throw std::runtime_error("no room for " + std::string(purpose) + " (" +
                             std::to_string(bytes) + " bytes) beside '" + besidePath +
                             "': " + std::strerror(err));
  }
  return fd;
}

// The MAT file's data, compressed, never takes more than this: the data themselves, a little for
// incompressible chunks and room for the names, units and descriptions.
std::size_t matFileBound(std::size_t dataBytes, std::size_t columns) {
  return dataBytes + dataBytes / 100 + 8192 * columns + 65536;
}

// Scratch storage for `columns` columns of `rows` doubles, column after column, in an unlinked
// file next to the output.
class ColumnStore {
 public:
  ColumnStore(const std::string& besidePath, std::size_t columns, std::size_t rows)
      : rows_(rows), bytes_(columns * rows * sizeof(double)) {
    if (bytes_ == 0) return;
    const int fd = reservedScratchFile(besidePath, bytes_, "the scratch file");
    void* map = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (map == MAP_FAILED) throw std::runtime_error("cannot map the scratch file");
    data_ = static_cast<double*>(map);
  }
  ~ColumnStore() {
    if (data_) munmap(data_, bytes_);
  }
  ColumnStore(const ColumnStore&) = delete;
  ColumnStore& operator=(const ColumnStore&) = delete;

  double* column(std::size_t c) { return data_ ? data_ + c * rows_ : nullptr; }
  std::size_t rows() const { return rows_; }

 private:
  std::size_t rows_;
  std::size_t bytes_;
  double* data_ = nullptr;
};

// A name MATLAB accepts as a field: letters, digits and '_', a letter first, at most 63 characters.
std::string fieldName(const std::string& name) {
  std::string field;
  for (unsigned char c : name) field += std::isalnum(c) ? static_cast<char>(c) : '_';
  if (!std::isalpha(static_cast<unsigned char>(field[0]))) field = "x" + field;
  return field.substr(0, 63);
}

// MATLAB keeps text as UTF-16 code units.
std::vector<std::uint16_t> utf16(const std::string& text) {
  std::vector<std::uint16_t> units;
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const int length = byte < 0x80 ? 1 : byte >> 5 == 0x6 ? 2 : byte >> 4 == 0xE ? 3 : byte >> 3 == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) {
      units.push_back(0xFFFD);
      ++i;
      continue;
    }
    std::uint32_t code = length == 1 ? byte : byte & (0x7F >> length);
    for (int k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    if (code >= 0x10000) {
      code -= 0x10000;
      units.push_back(static_cast<std::uint16_t>(0xD800 + (code >> 10)));
      units.push_back(static_cast<std::uint16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      units.push_back(static_cast<std::uint16_t>(code));
    }
    i += length;
  }
  return units;
}

matvar_t* charVariable(const std::string& name, const std::string& text) {
  std::vector<std::uint16_t> units = utf16(text);
  std::size_t dims[2] = {units.empty() ? 0u : 1u, units.size()};
  return Mat_VarCreate(name.c_str(), MAT_C_CHAR, MAT_T_UINT16, 2, dims,
                       units.empty() ? nullptr : units.data(), 0);
}

struct MatVarDeleter {
  void operator()(matvar_t* v) const { Mat_VarFree(v); }
};
using MatVar = std::unique_ptr<matvar_t, MatVarDeleter>;

MatVar structVariable(const std::string& name, const std::vector<std::string>& fields) {
  std::vector<const char*> names;
  for (const auto& f : fields) names.push_back(f.c_str());
  names.push_back(nullptr);
  const std::size_t dims[2] = {1, 1};
  MatVar var(Mat_VarCreateStruct2(name.c_str(), 2, dims, names.data()));
  if (!var) throw std::runtime_error("cannot create the MAT structure '" + name + "'");
  return var;
}

void setField(matvar_t* structure, const std::string& field, matvar_t* value) {
  if (!value) throw std::runtime_error("cannot create the MAT field '" + field + "'");
  Mat_VarSetStructFieldByName(structure, field.c_str(), 0, value);
}

}  // namespace

void writeMatFile(const ResultsSource& source, const std::string& matPath, MatVersion version) {
  ResultsTable table(source);
  const std::string& csvPath = source.csvPath;
  const auto& signals = table.signals();

  std::vector<std::string> fields;
  std::set<std::string> seen{"units", "description"};
  for (const auto& s : signals) {
    fields.push_back(fieldName(s.name));
    if (!seen.insert(fields.back()).second)
      throw ReportError("results table '" + csvPath + "': column '" + s.name +
                        "' gives the MAT field '" + fields.back() + "', which is already taken");
  }

  const std::size_t rows = table.countRows();
  // The columns the MAT library reads: the values in memory, or a scratch copy of the file's.
  std::vector<double*> columns(signals.size());
  std::optional<ColumnStore> store;
  if (const auto* values = table.values()) {
    // The MAT library only reads the data of a variable it writes.
    for (std::size_t c = 0; c < signals.size(); ++c)
      columns[c] = rows > 0 ? const_cast<double*>((*values)[c].data()) : nullptr;
  } else {
    store.emplace(matPath, signals.size(), rows);
    std::vector<double> row;
    std::size_t r = 0;
    // Rows beyond those counted (a table that another process is still writing) must not reach
    // past the store.
    for (; r < store->rows() && table.nextRow(row); ++r)
      for (std::size_t c = 0; c < signals.size(); ++c) store->column(c)[r] = row[c];
    if (r < rows || table.nextRow(row))
      throw ReportError("results table '" + csvPath + "' changed while it was read (" +
                        std::to_string(rows) + " rows counted); is a run still writing it?");
    for (std::size_t c = 0; c < signals.size(); ++c) columns[c] = store->column(c);
  }

  std::vector<std::string> allFields = fields;
  allFields.push_back("units");
  allFields.push_back("description");
  MatVar travon = structVariable("travon", allFields);
  MatVar units = structVariable("units", fields);
  MatVar descriptions = structVariable("description", fields);
  for (std::size_t c = 0; c < signals.size(); ++c) {
    std::size_t dims[2] = {rows, 1};
    setField(travon.get(), fields[c],
             Mat_VarCreate(fields[c].c_str(), MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, columns[c],
                           MAT_F_DONT_COPY_DATA));
    setField(units.get(), fields[c], charVariable(fields[c], signals[c].unit));
    setField(descriptions.get(), fields[c],
             charVariable(fields[c], signalDescription(signals[c].name)));
  }
  setField(travon.get(), "units", units.release());
  setField(travon.get(), "description", descriptions.release());

  // The MAT library must not meet a full disk: the HDF5 library behind MAT 7.3 leaves a file it
  // failed to write half destroyed in its tables and crashes on it when the process ends. Room
  // for the largest file the data can make is reserved and given back just before writing.
  close(reservedScratchFile(matPath, matFileBound(signals.size() * rows * sizeof(double),
                                                  signals.size()),
                            "the MAT file"));
  const mat_ft format = version == MatVersion::V73 ? MAT_FT_MAT73 : MAT_FT_MAT5;
  const DeflateAhead ahead(version == MatVersion::V73
                               ? std::vector<const double*>(columns.begin(), columns.end())
                               : std::vector<const double*>(),
                           rows);
  output::ReplacingFile file(matPath);
  mat_t* mat = Mat_CreateVer(file.temporary().c_str(), nullptr, format);
  if (!mat) throw std::runtime_error("cannot create the MAT file '" + matPath + "'");
  const int written = Mat_VarWrite(mat, travon.get(), MAT_COMPRESSION_ZLIB);
  const int closed = Mat_Close(mat);
  if (written != 0 || closed != 0)
    throw std::runtime_error("writing the MAT file '" + matPath + "' failed (is the disk full?)");
  file.commit();
}

}  // namespace travon::report
