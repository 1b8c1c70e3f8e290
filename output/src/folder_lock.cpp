// The lock of a results folder.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "travon/output.h"

namespace travon::output {

// Takes an exclusive flock without waiting and keeps the descriptor in fd_, so the lock lasts
// until the destructor closes it. The winner then writes its process id into the file; a loser
// reads that id only to word its FolderInUse message. The lock, not the file's presence, marks the
// folder as used, so a leftover file blocks nobody.
FolderLock::FolderLock(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / ".travon.lock";
  // O_CLOEXEC keeps a program started by exec from inheriting the descriptor, which would hold the
  // lock beyond this object's life.
  fd_ = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    throw std::runtime_error("cannot lock the results folder '" + folder.string() +
                             "': " + std::strerror(errno));
  }
  if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    // Saved first, because pread and close may overwrite errno.
    const int error = errno;
    char holder[32] = {};
    const ssize_t n = error == EWOULDBLOCK ? pread(fd_, holder, sizeof holder - 1, 0) : -1;
    // Closed by hand, since a constructor that throws never gets its destructor run.
    close(fd_);
    fd_ = -1;
    if (error != EWOULDBLOCK) {
      throw std::runtime_error("cannot lock the results folder '" + folder.string() +
                               "': " + std::strerror(error));
    }
    std::string pid(holder, n > 0 ? static_cast<std::size_t>(n) : 0);
    // Keeps the leading digits: "4321\n" gives "4321". An empty file, as between the holder's lock
    // and its write, or a failed read gives "".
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
