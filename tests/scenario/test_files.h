// A scratch folder per test, removed afterwards.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace travon::scenario::testing {

// Gives a test an empty directory under the system's temporary folder, emptied on construction and
// deleted with its contents on destruction, so returned paths must not outlive the object.
class ScratchFolder {
 public:
  // Named after the running test, or after `label` outside a test (a suite's set-up).
  explicit ScratchFolder(std::string label = {}) {
    if (label.empty()) {
      // Null when no test is running, hence the label for a suite's set-up.
      const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
      label = std::string(info->test_suite_name()) + "_" + info->name();
    }
    std::string name = "travon_" + label + "_" + std::to_string(getpid());
    // Parameterised tests have names such as "Quadrants/AxleEfficiency", whose slash would nest
    // directories.
    for (char& c : name) {
      if (c == '/') {
        c = '_';
      }
    }
    path_ = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() { std::filesystem::remove_all(path_); }
  // A copy's destructor would delete the folder under the original.
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

  std::filesystem::path write(const std::string& file, const std::string& text) const {
    const auto p = path_ / file;
    // The temporary stream closes at the semicolon, so the text is written out before the path is
    // returned.
    std::ofstream(p) << text;
    return p;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace travon::scenario::testing
