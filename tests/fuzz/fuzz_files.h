// Files of a fuzz target's own, for readers that take a path: one folder per process, removed at
// exit. In memory (/dev/shm) where the system has it: on a disk, writing the file each time holds
// a target to a few hundred inputs a second instead of tens of thousands.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace travon::fuzz {

class FuzzFolder {
 public:
  FuzzFolder() : path_(base() / ("travon_fuzz_" + std::to_string(getpid()))) {
    std::filesystem::create_directories(path_);
  }
  ~FuzzFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  FuzzFolder(const FuzzFolder&) = delete;
  FuzzFolder& operator=(const FuzzFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Writes `size` bytes as the file `name` in the folder and returns its path.
  std::filesystem::path write(const std::string& name, const std::uint8_t* data, std::size_t size) const {
    const std::filesystem::path file = path_ / name;
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return file;
  }
  std::filesystem::path write(const std::string& name, std::string_view text) const {
    return write(name, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  }

 private:
  static std::filesystem::path base() {
    std::error_code ignored;
    return std::filesystem::is_directory("/dev/shm", ignored) ? std::filesystem::path("/dev/shm")
                                                              : std::filesystem::temp_directory_path();
  }

  std::filesystem::path path_;
};

// The folder of the targets whose readers look up CSV series: series.csv there holds the columns
// time and speed.
inline const FuzzFolder& folderWithSeries() {
  static const FuzzFolder folder;
  static const bool seeded = (folder.write("series.csv", "time,speed\n0,100\n1,200\n"), true);
  (void)seeded;
  return folder;
}

}  // namespace travon::fuzz
