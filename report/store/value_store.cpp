// A results table's values: the first blocks in memory, the rest in an unlinked scratch file.
#include "travon/value_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace travon {

namespace {

// An unlinked file in `folder`, or -1 with errno set.
int scratchFile(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  // A file system without unnamed files: a named one, removed at once.
  std::string pattern = (folder / ".values.XXXXXX").string();
  const int named = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (named >= 0) ::unlink(pattern.c_str());
  return named;
}

bool writeAll(int fd, const char* data, std::size_t size, off_t at) {
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, data, size, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    data += n, size -= static_cast<std::size_t>(n), at += n;
  }
  return true;
}

}  // namespace

ValueStore::ValueStore(std::size_t columns, std::filesystem::path scratchFolder,
                       std::size_t memoryBytes, std::size_t blockRows)
    : columns_(std::max<std::size_t>(columns, 1)),
      blockRows_(std::max<std::size_t>(blockRows, 1)),
      memoryBlocks_(memoryBytes / (columns_ * blockRows_ * sizeof(double))),
      scratchFolder_(std::move(scratchFolder)) {}

ValueStore::~ValueStore() {
  if (file_ >= 0) ::close(file_);
}

std::size_t ValueStore::rowsInMemory() const {
  const std::size_t inBlocks = std::min(rows_, memoryBlocks_ * blockRows_);
  return inBlocks + (rows_ > inBlocks ? (rows_ - inBlocks) % blockRows_ : 0);
}

bool ValueStore::append(const double* row) {
  if (!error_.empty()) return false;
  const std::size_t block = rows_ / blockRows_, at = rows_ % blockRows_;
  double* target = nullptr;
  if (block < memoryBlocks_) {
    if (at == 0) blocks_.push_back(std::make_unique<double[]>(columns_ * blockRows_));
    target = blocks_.back().get();
  } else {
    if (!filling_) filling_ = std::make_unique<double[]>(columns_ * blockRows_);
    target = filling_.get();
  }
  for (std::size_t c = 0; c < columns_; ++c) target[c * blockRows_ + at] = row[c];
  ++rows_;
  if (block >= memoryBlocks_ && at + 1 == blockRows_) {
    // The block is full: to the scratch file.
    if (file_ < 0) file_ = scratchFile(scratchFolder_);
    const std::size_t bytes = columns_ * blockRows_ * sizeof(double);
    if (file_ < 0 ||
        !writeAll(file_, reinterpret_cast<const char*>(filling_.get()), bytes,
                  static_cast<off_t>((block - memoryBlocks_) * bytes))) {
      error_ = "the values of rows beyond " + std::to_string(rows_ - blockRows_) +
               " could not be kept in a scratch file in " + scratchFolder_.string() + ": " +
               std::strerror(errno);
      rows_ -= blockRows_;
      return false;
    }
  }
  return true;
}

void ValueStore::read(std::size_t column, std::size_t first, std::size_t count,
                      double* out) const {
  if (column >= columns_ || first > rows_ || count > rows_ - first)
    throw std::out_of_range("rows or column beyond the stored values");
  const std::size_t fileBlocks = rows_ / blockRows_ > memoryBlocks_ ? rows_ / blockRows_ - memoryBlocks_ : 0;
  while (count > 0) {
    const std::size_t block = first / blockRows_, at = first % blockRows_;
    const std::size_t n = std::min(count, blockRows_ - at);
    const std::size_t offset = column * blockRows_ + at;
    if (block < memoryBlocks_) {
      std::memcpy(out, blocks_[block].get() + offset, n * sizeof(double));
    } else if (block - memoryBlocks_ < fileBlocks) {
      const std::size_t blockBytes = columns_ * blockRows_ * sizeof(double);
      auto* bytes = reinterpret_cast<char*>(out);
      std::size_t left = n * sizeof(double);
      off_t from = static_cast<off_t>((block - memoryBlocks_) * blockBytes + offset * sizeof(double));
      while (left > 0) {
        const ssize_t got = ::pread(file_, bytes, left, from);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0)
          throw std::runtime_error("cannot read back the stored values: " +
                                   std::string(got == 0 ? "the scratch file is short" : std::strerror(errno)));
        bytes += got, left -= static_cast<std::size_t>(got), from += got;
      }
    } else {
      std::memcpy(out, filling_.get() + offset, n * sizeof(double));
    }
    out += n, first += n, count -= n;
  }
}

}  // namespace travon
