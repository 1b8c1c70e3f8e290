// Files replaced in one step.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "travon/output.h"

namespace travon::output {

namespace {

// Where the new file goes: the file a symbolic link points to (the link stays a link), else the
// target itself.
std::filesystem::path renamedOver(const std::filesystem::path& target) {
  std::error_code error;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(target, error))) {
    const auto resolved = std::filesystem::canonical(target, error);
    if (!error) return resolved;
  }
  return target;
}

}  // namespace

ReplacingFile::ReplacingFile(std::filesystem::path target, Links links)
    : target_(std::move(target)),
      destination_(links == Links::WriteThrough ? renamedOver(target_) : target_) {
  std::error_code error;
  const auto status = std::filesystem::status(destination_, error);
  if (links == Links::WriteThrough && std::filesystem::exists(status) &&
      !std::filesystem::is_regular_file(status)) {
    // A device or a pipe (/dev/null, /dev/stdout) is written directly: renaming a file over it
    // would replace it.
    temporary_ = destination_;
    committed_ = true;
    return;
  }
  temporary_ = destination_.string() + ".tmp-" + std::to_string(getpid());
  std::filesystem::remove(temporary_, error);
}

ReplacingFile::~ReplacingFile() {
  if (!committed_) {
    std::error_code ignored;
    std::filesystem::remove(temporary_, ignored);
  }
}

void ReplacingFile::commit() {
  if (direct()) return;
  std::error_code error;
  std::filesystem::rename(temporary_, destination_, error);
  if (error) {
    throw std::runtime_error("cannot write " + target_.string() + ": " + error.message());
  }
  committed_ = true;
}

void replaceFile(const std::filesystem::path& file, std::string_view text, Links links) {
  ReplacingFile replacing(file, links);
  // A file written directly (a pipe) is opened as it stands; a temporary one is made anew.
  const int fd = replacing.direct()
                     ? ::open(replacing.temporary().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC)
                     : ::open(replacing.temporary().c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  std::FILE* out = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
  if (out == nullptr) {
    const int error = errno;
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("cannot write " + file.string() + ": " + std::strerror(error));
  }
  bool ok = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  ok = std::fflush(out) == 0 && ok;
  const int error = errno;
  ok = std::fclose(out) == 0 && ok;
  if (!ok) {
    throw std::runtime_error("cannot write " + file.string() + ": " + std::strerror(error));
  }
  replacing.commit();
}

}  // namespace travon::output
