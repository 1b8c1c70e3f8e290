// The lock of a results folder.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "travon/output.h"

namespace travon::output {

namespace {

constexpr const char* lockName = ".travon.lock";

[[noreturn]] void cannotLock(const std::filesystem::path& folder, const std::string& reason) {
  throw std::runtime_error("cannot lock the results folder '" + folder.string() + "': " + reason);
}

}  // namespace

FolderLock::FolderLock(const std::filesystem::path& folder) {
  const Folder dir(folder);
  // Never through a link (O_NOFOLLOW), and never waiting on a pipe (O_NONBLOCK): the lock is a
  // file of the folder's own, and a planted link must not make a run truncate a file elsewhere.
  fd_ = openat(dir.fd(), lockName, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
  if (fd_ < 0) {
    const int error = errno;
    if (error == ELOOP) {
      cannotLock(folder, std::string(lockName) + " is a symbolic link; the lock must be a file of the "
                                                 "folder's own (remove the link)");
    }
    cannotLock(folder, std::string(lockName) + ": " + std::strerror(error));
  }
  struct stat file {};
  if (fstat(fd_, &file) != 0 || !S_ISREG(file.st_mode)) {
    close(fd_);
    fd_ = -1;
    cannotLock(folder, std::string(lockName) + " is not a regular file (remove it)");
  }
  if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    char holder[32] = {};
    const ssize_t n = error == EWOULDBLOCK ? pread(fd_, holder, sizeof holder - 1, 0) : -1;
    close(fd_);
    fd_ = -1;
    if (error != EWOULDBLOCK) cannotLock(folder, std::strerror(error));
    std::string pid(holder, n > 0 ? static_cast<std::size_t>(n) : 0);
    pid = pid.substr(0, pid.find_first_not_of("0123456789"));
    throw FolderInUse("the results folder '" + folder.string() + "' is in use by another run (" +
                      (pid.empty() ? std::string("a process that is just starting")
                                   : "process " + pid) +
                      ")");
  }
  // The process id only serves the message of a second run: the lock holds without it.
  const std::string pid = std::to_string(getpid()) + "\n";
  const bool named = ftruncate(fd_, 0) == 0 && pwrite(fd_, pid.data(), pid.size(), 0) > 0;
  static_cast<void>(named);
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace travon::output
