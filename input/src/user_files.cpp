// The text of a user's file and the cells of a CSV line.
#include "travon/user_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace travon::input {

// Reads a whole file through POSIX calls in blocks of up to 64 KiB, and cuts a CSV line into cells
// in one pass with a flag for being inside quotes. The two functions share no state.
std::string readTextFile(const std::filesystem::path& file, std::string_view what) {
  const auto failure = [&](const std::string& reason) {
    return std::runtime_error("cannot read " + std::string(what) + " " + file.string() + ": " + reason);
  };
  // O_NONBLOCK: opening a pipe that has no writer returns at once instead of waiting for one.
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw failure(std::strerror(errno));
  struct stat info {};
  // Checked on the open descriptor, not the path, so the file tested is the file read.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    const bool folder = S_ISDIR(info.st_mode);
    close(fd);
    throw failure(folder ? "a folder, not a file" : "not a regular file (a pipe, a device or a socket)");
  }
  std::string text;
  char block[65536];
  while (true) {
    const ssize_t n = read(fd, block, sizeof block);
    if (n > 0) {
      text.append(block, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      // Saved first, since close() may overwrite errno.
      const int error = errno;
      close(fd);
      throw failure(std::strerror(error));
    }
  }
  close(fd);
  return text;
}

std::vector<std::string> splitCsvLine(std::string_view line) {
  // One cell is there from the start: an empty line gives one empty cell, and a trailing comma
  // adds another.
  std::vector<std::string> cells(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      // Tested before the closing quote, so "a""b",c gives a"b and c.
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        cells.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        cells.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      cells.emplace_back();
    } else if (c != '\r') {
      cells.back() += c;
    }
  }
  return cells;
}

}  // namespace travon::input
