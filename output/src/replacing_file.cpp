// Files replaced in one step.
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

ReplacingFile::ReplacingFile(std::filesystem::path target)
    : target_(std::move(target)), destination_(renamedOver(target_)) {
  std::error_code error;
  const auto status = std::filesystem::status(destination_, error);
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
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

void replaceFile(const std::filesystem::path& file, std::string_view text) {
  ReplacingFile replacing(file);
  std::FILE* out = std::fopen(replacing.temporary().c_str(), "wb");
  if (out == nullptr) {
    throw std::runtime_error("cannot write " + file.string() + ": " + std::strerror(errno));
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
