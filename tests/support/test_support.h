// What the test executables share: a scratch folder per test, and test names made from the words
// that describe a case.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace travon::test_support {

// A case's description as a test name: each character but a letter or a digit becomes '_'
// ("csv column twice" gives "csv_column_twice").
inline std::string testName(std::string what) {
  for (char& c : what) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0) c = '_';
  }
  return what;
}

// For INSTANTIATE_TEST_SUITE_P: each case named after its `what`.
struct NamedByWhat {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return testName(info.param.what);
  }
};

// An empty folder of its own, removed with all it holds at the end. Named after the running test,
// or after `label` outside a test (a suite's set-up), and the process id, which keeps the same
// test run at the same time from another build tree apart.
class ScratchFolder {
 public:
  explicit ScratchFolder(std::string label = {}) {
    if (label.empty()) {
      const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
      label = std::string(info->test_suite_name()) + "_" + info->name();
    }
    path_ = std::filesystem::temp_directory_path() /
            testName("travon_" + label + "_" + std::to_string(getpid()));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path path(const std::string& file) const { return path_ / file; }

  // Writes `text` as `file` (a name or a relative path, whose folders are made) and returns its
  // path.
  std::filesystem::path write(const std::string& file, const std::string& text) const {
    const std::filesystem::path p = path_ / file;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }

 private:
  std::filesystem::path path_;
};

// The bytes of a file; empty when it cannot be read.
inline std::string readText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct CommandOutcome {
  int status;  // the exit status; -1 when a signal ended the command
  std::string out, err;
};

// `command` (a shell command line, quoted by the caller) run in `dir`, its standard output and
// error kept in the folder's files "stdout" and "stderr".
inline CommandOutcome runIn(const ScratchFolder& dir, const std::string& command) {
  const auto out = dir.path("stdout");
  const auto err = dir.path("stderr");
  const std::string line = "cd '" + dir.path().string() + "' && " + command + " >'" + out.string() +
                           "' 2>'" + err.string() + "'";
  const int raw = std::system(line.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readText(out), readText(err)};
}

}  // namespace travon::test_support
