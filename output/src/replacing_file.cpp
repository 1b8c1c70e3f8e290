// Files replaced in one step.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "travon/output.h"

namespace travon::output {

// Text is written to a temporary beside the target and renamed over it once complete, so a reader
// finds the old content or the new, and a failure before the rename leaves the target untouched.
ReplacingFile::ReplacingFile(std::filesystem::path target) : target_(std::move(target)) {
  std::error_code error;
  // Process 42 writes "a.csv" through "a.csv.tmp-42"; the same folder keeps the rename within one
  // file system.
  temporary_ = target_.string() + ".tmp-" + std::to_string(getpid());
  // A leftover of that name would make the O_EXCL open in replaceFile fail.
  std::filesystem::remove(temporary_, error);
}

ReplacingFile::~ReplacingFile() {
  if (!committed_) {
    std::error_code ignored;
    std::filesystem::remove(temporary_, ignored);
  }
}

void ReplacingFile::commit() {
  std::error_code error;
  std::filesystem::rename(temporary_, target_, error);
  if (error) {
    throw std::runtime_error("cannot write " + target_.string() + ": " + error.message());
  }
  committed_ = true;
}

void replaceFile(const std::filesystem::path& file, std::string_view text) {
  ReplacingFile replacing(file);
  const int fd = ::open(replacing.temporary().c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  std::FILE* out = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
  if (out == nullptr) {
    // Saved first, as close may change errno.
    const int error = errno;
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("cannot write " + file.string() + ": " + std::strerror(error));
  }
  bool ok = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  // `ok` stands last so that the flush, and below it the close, run even after a short write.
  ok = std::fflush(out) == 0 && ok;
  const int error = errno;
  ok = std::fclose(out) == 0 && ok;
  if (!ok) {
    throw std::runtime_error("cannot write " + file.string() + ": " + std::strerror(error));
  }
  replacing.commit();
}

}  // namespace travon::output
