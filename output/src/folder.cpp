// Folders of a results folder, made and removed relative to their parent's descriptor.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "travon/output.h"

namespace travon::output {

namespace {

[[noreturn]] void fail(const std::filesystem::path& what, const std::string& reason) {
  throw std::runtime_error(what.string() + ": " + reason);
}

// Removes everything in the open folder `fd` (which it closes), never following a link.
void empty(int fd, const std::filesystem::path& path) {
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    const int error = errno;
    close(fd);
    fail(path, std::strerror(error));
  }
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  try {
    for (const auto& name : names) {
      // Opened as a folder only when it is one: O_NOFOLLOW refuses a link, O_DIRECTORY anything else,
      // which is then unlinked as it stands.
      const int child = openat(dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
      if (child >= 0) {
        empty(child, path / name);
        if (unlinkat(dirfd(dir), name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
          fail(path / name, std::strerror(errno));
        }
      } else if (unlinkat(dirfd(dir), name.c_str(), 0) != 0 && errno != ENOENT) {
        fail(path / name, std::strerror(errno));
      }
    }
  } catch (...) {
    closedir(dir);
    throw;
  }
  closedir(dir);
}

// Throws when a part of the path is a file, not a folder, naming it: "the results folder 'out'
// is a file", "the results folder 'out/run' lies in 'out', which is a file".
void notAFile(const std::filesystem::path& folder) {
  for (std::filesystem::path part = folder; !part.empty(); part = part.parent_path()) {
    std::error_code ignored;
    const auto status = std::filesystem::status(part, ignored);
    if (std::filesystem::exists(status) && !std::filesystem::is_directory(status)) {
      throw std::runtime_error("the results folder '" + folder.string() + "' " +
                               (part == folder ? std::string("is a file")
                                               : "lies in '" + part.string() + "', which is a file"));
    }
    if (part == part.parent_path()) break;
  }
}

}  // namespace

Folder::Folder(const std::filesystem::path& path) : path_(path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  fd_ = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) {
    const int openError = errno;
    notAFile(path);
    fail(path, "cannot open the folder: " + std::string(std::strerror(openError)));
  }
}

Folder::Folder(const Folder& parent, const std::string& name) : path_(parent.path() / name) {
  if (mkdirat(parent.fd(), name.c_str(), 0755) != 0 && errno != EEXIST) {
    fail(path_, "cannot make the folder: " + std::string(std::strerror(errno)));
  }
  fd_ = openat(parent.fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0) {
    const int error = errno;
    fail(path_, error == ELOOP || error == ENOTDIR
                    ? "a link or a file stands where a folder of the results must be (remove it)"
                    : "cannot open the folder: " + std::string(std::strerror(error)));
  }
}

Folder::~Folder() {
  if (fd_ >= 0) close(fd_);
}

void Folder::remove(const std::string& name) const {
  const int child = openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (child >= 0) {
    empty(child, path_ / name);
    if (unlinkat(fd_, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
      fail(path_ / name, "cannot remove: " + std::string(std::strerror(errno)));
    }
  } else if (unlinkat(fd_, name.c_str(), 0) != 0 && errno != ENOENT) {
    fail(path_ / name, "cannot remove: " + std::string(std::strerror(errno)));
  }
}

}  // namespace travon::output
