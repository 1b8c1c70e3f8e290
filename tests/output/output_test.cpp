// Files replaced in one step, and the lock that keeps a second run out of a results folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "travon/output.h"
#include "travon/progress.h"

namespace travon::output {
namespace {

namespace fs = std::filesystem;

class Output : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = fs::temp_directory_path() /
              ("travon_output_" + std::string(info->name()) + "_" + std::to_string(getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path path(const std::string& name) const { return folder_ / name; }
  static std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder_), {}));
  }

  fs::path folder_;
};

TEST_F(Output, AFileIsReplacedOnlyWhenCommitted) {
  std::ofstream(path("summary.json")) << "old";
  {
    ReplacingFile file(path("summary.json"));
    std::ofstream(file.temporary()) << "half";
    EXPECT_EQ(read(path("summary.json")), "old");
  }
  EXPECT_EQ(read(path("summary.json")), "old");
  EXPECT_EQ(entries(), 1u) << "the temporary file stays behind";

  replaceFile(path("summary.json"), "new");
  EXPECT_EQ(read(path("summary.json")), "new");
  EXPECT_EQ(entries(), 1u);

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
  std::thread reader([&] { received = read(path("pipe")); });
  replaceFile(path("pipe"), "through the pipe");
  reader.join();
  EXPECT_EQ(received, "through the pipe");
  EXPECT_TRUE(fs::is_fifo(path("pipe")));
}

TEST_F(Output, ASecondLockOnAFolderNamesTheHolderAndTouchesNothing) {
  {
    const FolderLock lock(path("run"));
    std::ofstream(path("run/summary.json")) << "first run";
    try {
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

// Rounded to the last unit shown: a value just short of a minute or an hour reads as the next one,
// never as "60".
TEST(Progress, DurationsReadAsAPersonWouldSayThem) {
  const struct {
    double seconds;
    const char* text;
  } cases[] = {
      {0.0, "0 s"},           {0.4, "0 s"},          {42.49, "42 s"},
      {59.49, "59 s"},        {59.5, "1 min 00 s"},  {60.0, "1 min 00 s"},
      {61.0, "1 min 01 s"},   {119.7, "2 min 00 s"}, {3599.4, "59 min 59 s"},
      {3599.5, "1 h 00 min"}, {3629.0, "1 h 00 min"}, {3630.0, "1 h 01 min"},
      {7199.9, "2 h 00 min"}, {90000.0, "25 h 00 min"},
      {-1.0, "?"},            {NAN, "?"},            {INFINITY, "?"},
      {1e300, "?"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatDuration(c.seconds), c.text) << c.seconds;
}

TEST(Progress, TheBarFillsWithTheDoneFraction) {
  EXPECT_EQ(progressBar(0.0, 4), "[....]");
  EXPECT_EQ(progressBar(0.5, 4), "[##..]");
  EXPECT_EQ(progressBar(0.99, 4), "[###.]");
  EXPECT_EQ(progressBar(1.0, 4), "[####]");
  EXPECT_EQ(progressBar(2.0, 4), "[####]");
  EXPECT_EQ(progressBar(-1.0, 4), "[....]");
  EXPECT_EQ(progressBar(NAN, 4), "[....]");
  EXPECT_EQ(progressBar(0.5).size(), 32u);
}

}  // namespace
}  // namespace travon::output
