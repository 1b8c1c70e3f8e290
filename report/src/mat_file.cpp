// signals.mat from the values of a results table: a structure `travon` with one column per
// signal, its units and meanings.
//
// The values come from a ValueStore: the run's own, or one filled from signals.csv as it is read.
// Either keeps a bounded part of the table in memory, so the writers below take each column in
// pieces from the store and never hold a whole one: a MAT 7.3 file (HDF5) is written chunk after
// chunk, each shuffled and deflated by HDF5's own filters, a version 5 file as one deflate
// stream. Both compress with zlib at matCompressionLevel.
#include <fcntl.h>
#include <hdf5.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <set>

#include "results_table.h"
#include "travon/output.h"
#include "travon/report.h"
#include "travon/value_store.h"

namespace travon::report {

namespace {

// zlib's level for signals.mat (bench/README.md: levels 1 to 9 measured against size and time).
constexpr int matCompressionLevel = 1;

// Values per chunk of a MAT 7.3 column, and per piece of a column taken from the store.
constexpr std::size_t chunkValues = 16384;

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

// What the MAT file holds of one column: its field name, unit and meaning, and its values in the
// store.
struct MatColumn {
  std::string field;
  std::vector<std::uint16_t> unit, description;
};

// The header text of a MAT file (116 bytes, blank-padded) and its version and byte-order mark.
std::string matHeader(const char* version, std::uint16_t versionNumber) {
  char date[64];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(date, sizeof date, "%a %b %e %H:%M:%S %Y", &local);
  std::string text = std::string("MATLAB ") + version + " MAT-file, Platform: GLNXA64, Created on: " +
                     date + (versionNumber == 0x0200 ? " HDF5 schema 1.00 ." : "");
  text.resize(116, ' ');
  text.append(8, ' ');  // no subsystem data
  text += static_cast<char>(versionNumber & 0xFF);
  text += static_cast<char>(versionNumber >> 8);
  text += "IM";
  return text;
}

// --- MAT 7.3: an HDF5 file behind a 512-byte block that holds the MAT header. ---

// Closes an HDF5 handle with the function its kind needs.
class H5Handle {
 public:
  H5Handle(hid_t id, herr_t (*close)(hid_t), const std::string& what) : id_(id), close_(close) {
    if (id_ < 0) throw std::runtime_error("the MAT 7.3 file: cannot create " + what);
  }
  ~H5Handle() { close_(id_); }
  H5Handle(const H5Handle&) = delete;
  H5Handle& operator=(const H5Handle&) = delete;
  operator hid_t() const { return id_; }

 private:
  hid_t id_;
  herr_t (*close_)(hid_t);
};

void check(herr_t status, const std::string& what) {
  if (status < 0) throw std::runtime_error("the MAT 7.3 file: cannot write " + what);
}

void textAttribute(hid_t object, const char* name, const std::string& value) {
  const H5Handle type(H5Tcopy(H5T_C_S1), H5Tclose, "a text type");
  check(H5Tset_size(type, value.size()), name);
  const H5Handle space(H5Screate(H5S_SCALAR), H5Sclose, "a scalar");
  const H5Handle attribute(H5Acreate2(object, name, type, space, H5P_DEFAULT, H5P_DEFAULT),
                           H5Aclose, name);
  check(H5Awrite(attribute, type, value.data()), name);
}

template <typename T>
void numberAttribute(hid_t object, const char* name, hid_t type, T value) {
  const H5Handle space(H5Screate(H5S_SCALAR), H5Sclose, "a scalar");
  const H5Handle attribute(H5Acreate2(object, name, type, space, H5P_DEFAULT, H5P_DEFAULT),
                           H5Aclose, name);
  check(H5Awrite(attribute, type, &value), name);
}

// A group that MATLAB reads as a 1 x 1 structure with these fields, in this order.
hid_t structGroup(hid_t parent, const std::string& name, const std::vector<std::string>& fields) {
  const hid_t group = H5Gcreate2(parent, name.c_str(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
  if (group < 0) throw std::runtime_error("the MAT 7.3 file: cannot create the structure " + name);
  textAttribute(group, "MATLAB_class", "struct");
  std::vector<hvl_t> names;
  for (const auto& f : fields) names.push_back({f.size(), const_cast<char*>(f.data())});
  const H5Handle character(H5Tcopy(H5T_C_S1), H5Tclose, "a character type");
  const H5Handle type(H5Tvlen_create(character), H5Tclose, "the field names' type");
  const hsize_t count = names.size();
  const H5Handle space(H5Screate_simple(1, &count, nullptr), H5Sclose, "the field names");
  const H5Handle attribute(
      H5Acreate2(group, "MATLAB_fields", type, space, H5P_DEFAULT, H5P_DEFAULT), H5Aclose,
      "the field names");
  check(H5Awrite(attribute, type, names.data()), "the field names");
  return group;
}

// An empty array as MATLAB writes one: its dimensions as the data, marked empty.
void emptyDataset(hid_t group, const std::string& name, const char* matlabClass,
                  const std::uint64_t (&dims)[2]) {
  const hsize_t two = 2;
  const H5Handle space(H5Screate_simple(1, &two, nullptr), H5Sclose, name);
  const H5Handle set(H5Dcreate2(group, name.c_str(), H5T_STD_U64LE, space, H5P_DEFAULT,
                                H5P_DEFAULT, H5P_DEFAULT),
                     H5Dclose, name);
  check(H5Dwrite(set, H5T_NATIVE_UINT64, H5S_ALL, H5S_ALL, H5P_DEFAULT, dims), name);
  textAttribute(set, "MATLAB_class", matlabClass);
  numberAttribute<std::uint32_t>(set, "MATLAB_empty", H5T_STD_U32LE, 1);
}

// A 1 x n char array of UTF-16 code units.
void charDataset(hid_t group, const std::string& name, const std::vector<std::uint16_t>& text) {
  if (text.empty()) return emptyDataset(group, name, "char", {0, 0});
  const hsize_t dims[2] = {text.size(), 1};
  const H5Handle space(H5Screate_simple(2, dims, nullptr), H5Sclose, name);
  const H5Handle set(H5Dcreate2(group, name.c_str(), H5T_STD_U16LE, space, H5P_DEFAULT,
                                H5P_DEFAULT, H5P_DEFAULT),
                     H5Dclose, name);
  check(H5Dwrite(set, H5T_NATIVE_UINT16, H5S_ALL, H5S_ALL, H5P_DEFAULT, text.data()), name);
  textAttribute(set, "MATLAB_class", "char");
  numberAttribute<std::int32_t>(set, "MATLAB_int_decode", H5T_STD_I32LE, 2);
}

// A rows x 1 double column from the store, deflated chunk by chunk by HDF5.
void doubleDataset(hid_t group, const std::string& name, const ValueStore& store,
                   std::size_t column, std::vector<double>& piece) {
  const std::size_t rows = store.rows();
  if (rows == 0) return emptyDataset(group, name, "double", {0, 1});
  const hsize_t dims[2] = {1, rows};
  const hsize_t chunk[2] = {1, std::min(rows, chunkValues)};
  const H5Handle space(H5Screate_simple(2, dims, nullptr), H5Sclose, name);
  const H5Handle layout(H5Pcreate(H5P_DATASET_CREATE), H5Pclose, "a layout");
  check(H5Pset_chunk(layout, 2, chunk), name);
  // The bytes of each value regrouped by significance first: the slowly changing high bytes of
  // neighbouring values compress better together, and faster.
  check(H5Pset_shuffle(layout), name);
  check(H5Pset_deflate(layout, matCompressionLevel), name);
  const H5Handle set(H5Dcreate2(group, name.c_str(), H5T_IEEE_F64LE, space, H5P_DEFAULT, layout,
                                H5P_DEFAULT),
                     H5Dclose, name);
  for (std::size_t first = 0; first < rows; first += chunkValues) {
    const hsize_t count[2] = {1, std::min(chunkValues, rows - first)};
    const hsize_t start[2] = {0, first};
    store.read(column, first, count[1], piece.data());
    const H5Handle memory(H5Screate_simple(2, count, nullptr), H5Sclose, name);
    check(H5Sselect_hyperslab(space, H5S_SELECT_SET, start, nullptr, count, nullptr), name);
    check(H5Dwrite(set, H5T_NATIVE_DOUBLE, memory, space, H5P_DEFAULT, piece.data()), name);
  }
  textAttribute(set, "MATLAB_class", "double");
}

void writeMat73(const std::string& path, const std::vector<MatColumn>& columns,
                const ValueStore& store) {
  // The library's own error reports are not for the user: its failures become exceptions here.
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  {
    const H5Handle creation(H5Pcreate(H5P_FILE_CREATE), H5Pclose, "the file's properties");
    check(H5Pset_userblock(creation, 512), "the header block");
    const H5Handle file(H5Fcreate(path.c_str(), H5F_ACC_TRUNC, creation, H5P_DEFAULT), H5Fclose,
                        "'" + path + "'");
    std::vector<std::string> fields, all;
    for (const auto& c : columns) fields.push_back(c.field);
    all = fields;
    all.push_back("units");
    all.push_back("description");
    const H5Handle travon(structGroup(file, "travon", all), H5Gclose, "travon");
    std::vector<double> piece(chunkValues);
    for (std::size_t c = 0; c < columns.size(); ++c)
      doubleDataset(travon, columns[c].field, store, c, piece);
    const H5Handle units(structGroup(travon, "units", fields), H5Gclose, "units");
    for (const auto& c : columns) charDataset(units, c.field, c.unit);
    const H5Handle descriptions(structGroup(travon, "description", fields), H5Gclose,
                                "description");
    for (const auto& c : columns) charDataset(descriptions, c.field, c.description);
    check(H5Fflush(file, H5F_SCOPE_LOCAL), "'" + path + "'");
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  const std::string header = matHeader("7.3", 0x0200);
  const bool written = fd >= 0 && ::pwrite(fd, header.data(), header.size(), 0) ==
                                      static_cast<ssize_t>(header.size());
  const bool closed = fd >= 0 && ::close(fd) == 0;
  if (!written || !closed)
    throw std::runtime_error("cannot write the header of the MAT file '" + path + "'");
}

// --- MAT 5: a header, then the structure as one compressed element, deflated as it is made. ---

enum : std::uint32_t {
  miINT8 = 1, miUINT16 = 4, miINT32 = 5, miUINT32 = 6, miDOUBLE = 9, miMATRIX = 14,
  miCOMPRESSED = 15, mxSTRUCT = 2, mxCHAR = 4, mxDOUBLE = 6
};

constexpr std::uint64_t padded(std::uint64_t bytes) { return (bytes + 7) / 8 * 8; }

// The bytes of an array element after its tag: flags, dimensions, an empty name (a field has
// none) or the variable's, and the data element of `dataBytes`.
std::uint64_t matrixBytes(std::uint64_t nameBytes, std::uint64_t dataBytes) {
  return 16 + 16 + 8 + padded(nameBytes) + 8 + padded(dataBytes);
}

// Deflates what it is given into the file, after the compressed element's tag, whose size it
// fills in at the end.
class DeflatedElement {
 public:
  DeflatedElement(std::FILE* file, const std::string& path) : file_(file), path_(path) {
    if (deflateInit(&z_, matCompressionLevel) != Z_OK)
      throw std::runtime_error("cannot compress the MAT file '" + path + "'");
    start_ = std::ftell(file_);
    const std::uint32_t tag[2] = {miCOMPRESSED, 0};
    out(tag, sizeof tag);
  }
  ~DeflatedElement() { deflateEnd(&z_); }
  DeflatedElement(const DeflatedElement&) = delete;
  DeflatedElement& operator=(const DeflatedElement&) = delete;

  void add(const void* data, std::size_t size) { run(data, size, Z_NO_FLUSH); }
  void tag(std::uint32_t type, std::uint64_t bytes) {
    const std::uint32_t words[2] = {type, static_cast<std::uint32_t>(bytes)};
    add(words, sizeof words);
  }
  void pad(std::uint64_t bytes) {
    static const char zeros[8] = {};
    add(zeros, static_cast<std::size_t>(padded(bytes) - bytes));
  }

  void finish() {
    run(nullptr, 0, Z_FINISH);
    const long end = std::ftell(file_);
    const std::uint64_t size = static_cast<std::uint64_t>(end - start_) - 8;
    if (size > 0xFFFFFFFFu) throw std::runtime_error("the MAT file '" + path_ + "' is too large");
    const std::uint32_t bytes = static_cast<std::uint32_t>(size);
    if (std::fseek(file_, start_ + 4, SEEK_SET) != 0) fail();
    out(&bytes, sizeof bytes);
    if (std::fseek(file_, end, SEEK_SET) != 0) fail();
  }

 private:
  [[noreturn]] void fail() {
    throw std::runtime_error("writing the MAT file '" + path_ + "' failed: " + std::strerror(errno));
  }
  void out(const void* data, std::size_t size) {
    if (std::fwrite(data, 1, size, file_) != size) fail();
  }
  void run(const void* data, std::size_t size, int flush) {
    z_.next_in = static_cast<Bytef*>(const_cast<void*>(data));
    z_.avail_in = static_cast<uInt>(size);
    int result = Z_OK;
    do {
      z_.next_out = buffer_;
      z_.avail_out = sizeof buffer_;
      result = deflate(&z_, flush);
      out(buffer_, sizeof buffer_ - z_.avail_out);
    } while (z_.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
  }

  std::FILE* file_;
  std::string path_;
  z_stream z_{};
  long start_ = 0;
  unsigned char buffer_[1 << 16];
};

// The head of an array element: its tag, flags, dimensions and name.
void matrixHead(DeflatedElement& z, std::uint32_t matlabClass, std::uint32_t rows,
                std::uint32_t cols, const std::string& name, std::uint64_t bytes) {
  z.tag(miMATRIX, bytes);
  z.tag(miUINT32, 8);
  const std::uint32_t flags[2] = {matlabClass, 0};
  z.add(flags, sizeof flags);
  z.tag(miINT32, 8);
  const std::uint32_t dims[2] = {rows, cols};
  z.add(dims, sizeof dims);
  z.tag(miINT8, name.size());
  z.add(name.data(), name.size());
  z.pad(name.size());
}

std::uint64_t charBytes(const std::vector<std::uint16_t>& text) {
  return matrixBytes(0, 2 * text.size());
}

void charElement(DeflatedElement& z, const std::vector<std::uint16_t>& text) {
  const auto n = static_cast<std::uint32_t>(text.size());
  matrixHead(z, mxCHAR, n == 0 ? 0 : 1, n, "", charBytes(text));
  z.tag(miUINT16, 2 * text.size());
  z.add(text.data(), 2 * text.size());
  z.pad(2 * text.size());
}

// A structure's field name length and names, as elements, and their size.
std::uint64_t fieldNamesBytes(const std::vector<std::string>& fields) {
  std::size_t length = 0;
  for (const auto& f : fields) length = std::max(length, f.size() + 1);
  return 8 + 8 + padded(length * fields.size());
}

void fieldNames(DeflatedElement& z, const std::vector<std::string>& fields) {
  std::size_t length = 0;
  for (const auto& f : fields) length = std::max(length, f.size() + 1);
  // The length as a small element: its size and type in one word, the value in the next.
  const std::uint32_t small[2] = {(4u << 16) | miINT32, static_cast<std::uint32_t>(length)};
  z.add(small, sizeof small);
  z.tag(miINT8, length * fields.size());
  for (const auto& f : fields) {
    std::string cell = f;
    cell.resize(length, '\0');
    z.add(cell.data(), cell.size());
  }
  z.pad(length * fields.size());
}

// A structure's bytes after its tag, from those of its fields' elements.
std::uint64_t structBytes(const std::string& name, const std::vector<std::string>& fields,
                          std::uint64_t fieldElements) {
  return 16 + 16 + 8 + padded(name.size()) + fieldNamesBytes(fields) + fieldElements;
}

void writeMat5(const std::string& path, const std::vector<MatColumn>& columns,
               const ValueStore& store) {
  const std::uint64_t rows = store.rows();
  std::vector<std::string> fields, all;
  for (const auto& c : columns) fields.push_back(c.field);
  all = fields;
  all.push_back("units");
  all.push_back("description");
  std::uint64_t unitElements = 0, descriptionElements = 0;
  for (const auto& c : columns) {
    unitElements += 8 + charBytes(c.unit);
    descriptionElements += 8 + charBytes(c.description);
  }
  const std::uint64_t columnBytes = matrixBytes(0, 8 * rows);
  const std::uint64_t unitsBytes = structBytes("", fields, unitElements);
  const std::uint64_t descriptionBytes = structBytes("", fields, descriptionElements);
  const std::uint64_t travonBytes =
      structBytes("travon", all,
                  columns.size() * (8 + columnBytes) + 8 + unitsBytes + 8 + descriptionBytes);
  // A version 5 element gives its size in 32 bits; MATLAB takes at most 2 GB in one variable.
  if (travonBytes >= (std::uint64_t{1} << 31) || rows > 0xFFFFFFFFu)
    throw ReportError("the MAT file '" + path + "': " + std::to_string(rows) +
                      " rows are more than a version 5 MAT file holds (2 GB in one variable); "
                      "write MAT 7.3");

  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"),
                                                             std::fclose);
  if (!file) throw std::runtime_error("cannot create the MAT file '" + path + "'");
  const std::string header = matHeader("5.0", 0x0100);
  if (std::fwrite(header.data(), 1, header.size(), file.get()) != header.size())
    throw std::runtime_error("cannot write the MAT file '" + path + "'");
  DeflatedElement z(file.get(), path);
  matrixHead(z, mxSTRUCT, 1, 1, "travon", travonBytes);
  fieldNames(z, all);
  std::vector<double> piece(chunkValues);
  for (std::size_t c = 0; c < columns.size(); ++c) {
    matrixHead(z, mxDOUBLE, static_cast<std::uint32_t>(rows), 1, "", columnBytes);
    z.tag(miDOUBLE, 8 * rows);
    for (std::size_t first = 0; first < rows; first += chunkValues) {
      const std::size_t count = std::min<std::size_t>(chunkValues, rows - first);
      store.read(c, first, count, piece.data());
      z.add(piece.data(), count * sizeof(double));
    }
  }
  for (const auto* part : {&unitsBytes, &descriptionBytes}) {
    const bool units = part == &unitsBytes;
    matrixHead(z, mxSTRUCT, 1, 1, "", *part);
    fieldNames(z, fields);
    for (const auto& c : columns) charElement(z, units ? c.unit : c.description);
  }
  z.finish();
  if (std::fflush(file.get()) != 0)
    throw std::runtime_error("writing the MAT file '" + path + "' failed: " + std::strerror(errno));
}
}  // namespace

void writeMatFile(const ResultsSource& source, const std::string& matPath, MatVersion version) {
  ResultsTable table(source);
  const std::string& csvPath = source.csvPath;
  const auto& signals = table.signals();

  std::vector<MatColumn> columns;
  std::set<std::string> seen{"units", "description"};
  for (const auto& s : signals) {
    columns.push_back({fieldName(s.name), utf16(s.unit), utf16(signalDescription(s.name))});
    if (!seen.insert(columns.back().field).second)
      throw ReportError("results table '" + csvPath + "': column '" + s.name +
                        "' gives the MAT field '" + columns.back().field +
                        "', which is already taken");
  }

  // The run's values, or the file's, gathered in a store of their own.
  const ValueStore* store = table.store();
  std::optional<ValueStore> read;
  if (store == nullptr) {
    read.emplace(signals.size(), std::filesystem::path(matPath).parent_path().empty()
                                     ? std::filesystem::path(".")
                                     : std::filesystem::path(matPath).parent_path());
    std::vector<double> row;
    while (table.nextRow(row))
      if (!read->append(row.data())) throw std::runtime_error(read->error());
    store = &*read;
  }

  // The HDF5 library behind MAT 7.3 must not meet a full disk: it leaves a file it failed to
  // write half destroyed in its tables and crashes on it when the process ends. Room for the
  // largest file the data can make is reserved and given back just before writing.
  close(reservedScratchFile(matPath, matFileBound(signals.size() * store->rows() * sizeof(double),
                                                  signals.size()),
                            "the MAT file"));
  output::ReplacingFile file(matPath);
  if (version == MatVersion::V73)
    writeMat73(file.temporary().string(), columns, *store);
  else
    writeMat5(file.temporary().string(), columns, *store);
  file.commit();
}

}  // namespace travon::report
