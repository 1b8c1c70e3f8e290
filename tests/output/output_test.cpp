// Files replaced in one step, and the lock that keeps a second run out of a results folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "travon/output.h"

namespace travon::output {
namespace {

namespace fs = std::filesystem;

class Output : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The test name and process id keep tests that run in parallel out of each other's folders.
    folder_ = fs::temp_directory_path() /
              ("travon_output_" + std::string(info->name()) + "_" + std::to_string(getpid()));
    // Process ids are reused, so a run that was killed may have left a folder of this name.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path path(const std::string& name) const { return folder_ / name; }
  // Returns "" for a file that cannot be opened, so a missing file and an empty one look alike. On
  // a pipe it waits for a writer and reads until that writer closes.
  static std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Counts direct entries only; the empty braces make the end iterator.
  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder_), {}));
  }

  fs::path folder_;
};

TEST_F(Output, AFileIsReplacedOnlyWhenCommitted) {
  // The unnamed stream closes at the end of the statement, so the text is in the file before the
  // next line.
  std::ofstream(path("summary.json")) << "old";
  {
    // Leaving this scope without commit must drop the temporary file and keep the old one.
    ReplacingFile file(path("summary.json"));
    std::ofstream(file.temporary()) << "half";
    EXPECT_EQ(read(path("summary.json")), "old");
  }
  EXPECT_EQ(read(path("summary.json")), "old");
  EXPECT_EQ(entries(), 1u) << "the temporary file stays behind";

  replaceFile(path("summary.json"), "new");
  EXPECT_EQ(read(path("summary.json")), "new");
  EXPECT_EQ(entries(), 1u);

  // Nothing was written to the temporary file, so commit has nothing to put in place and must
  // throw without creating the target.
  ReplacingFile never(path("signals.mat"));
  EXPECT_THROW(never.commit(), std::runtime_error);
  EXPECT_FALSE(fs::exists(path("signals.mat")));
}

// A link stays a link to the replaced file; a pipe (or a device such as /dev/null) is written
// into, never replaced by a regular file.
TEST_F(Output, LinksAndPipesKeepWhatTheyAre) {
  fs::create_directories(path("elsewhere"));
  std::ofstream(path("elsewhere/plot.png")) << "old";
  fs::create_symlink(path("elsewhere/plot.png"), path("plot.png"));
  replaceFile(path("plot.png"), "new");
  EXPECT_TRUE(fs::is_symlink(path("plot.png")));
  EXPECT_EQ(read(path("elsewhere/plot.png")), "new");

  ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
  std::string received;
  // Opening a pipe for writing blocks until someone reads it, so the reader needs its own thread.
  std::thread reader([&] { received = read(path("pipe")); });
  replaceFile(path("pipe"), "through the pipe");
  // Join first: received is written by the other thread.
  reader.join();
  EXPECT_EQ(received, "through the pipe");
  EXPECT_TRUE(fs::is_fifo(path("pipe")));
}

TEST_F(Output, ASecondLockOnAFolderNamesTheHolderAndTouchesNothing) {
  {
    // The test does not create "run" itself, so the lock has to make the folder for the next line
    // to write into.
    const FolderLock lock(path("run"));
    std::ofstream(path("run/summary.json")) << "first run";
    try {
      // Both locks are asked for in one process, so the lock must refuse a second holder there
      // too, and the process named is this one.
      const FolderLock second(path("run"));
      ADD_FAILURE() << "locked twice";
    } catch (const FolderInUse& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(path("run").string()), std::string::npos) << message;
      EXPECT_NE(message.find("process " + std::to_string(getpid())), std::string::npos) << message;
    }
    EXPECT_EQ(read(path("run/summary.json")), "first run");
  }
  // Released with its holder.
  EXPECT_NO_THROW(FolderLock again(path("run")));
}

}  // namespace
}  // namespace travon::output
