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

#include "test_support.h"
#include "travon/output.h"
#include "travon/progress.h"

namespace travon::output {
namespace {

namespace fs = std::filesystem;

class Output : public ::testing::Test {
 protected:
  fs::path path(const std::string& name) const { return folder_.path(name); }
  static std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder_.path()), {}));
  }

  test_support::ScratchFolder folder_;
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

// A link under the target's name is replaced by the new file, and a pipe too: nothing outside the
// folder is written, nothing waits for a reader.
TEST_F(Output, AFileOfTheFoldersOwnReplacesALinkOrAPipe) {
  fs::create_directories(path("elsewhere"));
  std::ofstream(path("elsewhere/sweep.csv")) << "kept";
  fs::create_symlink(path("elsewhere/sweep.csv"), path("sweep.csv"));
  ASSERT_EQ(mkfifo(path("sweep.json").c_str(), 0600), 0);
  for (const char* name : {"sweep.csv", "sweep.json"}) {
    replaceFile(path(name), "new");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path(name)))) << name;
    EXPECT_EQ(read(path(name)), "new") << name;
  }
  EXPECT_EQ(read(path("elsewhere/sweep.csv")), "kept");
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

// What stands where the lock must be: a link (to a file elsewhere, to a missing one, to a pipe) is
// never followed, a pipe never waited on; the file outside stays as it was, or is never made.
TEST_F(Output, ALockIsNeverTakenThroughALinkOrOnAPipe) {
  const struct {
    const char* what;
    void (*plant)(const fs::path& lock, const fs::path& outside);
  } cases[] = {
      {"link to a file", [](const fs::path& lock, const fs::path& outside) {
         std::ofstream(outside) << "kept";
         fs::create_symlink(outside, lock);
       }},
      {"link to a missing file", [](const fs::path& lock, const fs::path& outside) {
         fs::create_symlink(outside, lock);
       }},
      {"pipe", [](const fs::path& lock, const fs::path&) { ASSERT_EQ(mkfifo(lock.c_str(), 0600), 0); }},
      {"folder", [](const fs::path& lock, const fs::path&) { fs::create_directories(lock); }},
  };
  for (const auto& c : cases) {
    fs::remove_all(path("run"));
    fs::remove_all(path("outside"));
    fs::create_directories(path("run"));
    c.plant(path("run/.travon.lock"), path("outside"));
    const bool existed = fs::exists(path("outside"));
    try {
      const FolderLock lock(path("run"));
      ADD_FAILURE() << c.what << ": locked";
    } catch (const FolderInUse&) {
      ADD_FAILURE() << c.what << ": taken for a folder in use";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(".travon.lock"), std::string::npos) << c.what << ": " << e.what();
    }
    EXPECT_EQ(fs::exists(path("outside")), existed) << c.what;
    if (existed) {
      EXPECT_EQ(read(path("outside")), "kept") << c.what;
    }
  }
}

// A folder's entries are removed where they stand: a link goes, what it points to stays, at any
// depth; a link where a folder of its own must be is refused.
TEST_F(Output, FoldersAreRemovedAndMadeWithoutFollowingLinks) {
  fs::create_directories(path("other/0"));
  std::ofstream(path("other/0/result.json")) << "kept";
  std::ofstream(path("other/file")) << "kept";
  const Folder run(path("run"));
  fs::create_directories(path("run/cases/1/deep"));
  std::ofstream(path("run/cases/1/deep/log.txt")) << "removed";
  fs::create_symlink(path("other"), path("run/cases/1/deep/link"));
  fs::create_symlink(path("other/file"), path("run/cases/1/file"));
  fs::create_symlink(path("other"), path("run/linked"));
  {
    const Folder cases(run, "cases");
    cases.remove("1");
    cases.remove("never there");
    EXPECT_FALSE(fs::exists(fs::symlink_status(path("run/cases/1"))));
    EXPECT_NO_THROW(Folder(cases, "2"));
    EXPECT_TRUE(fs::is_directory(path("run/cases/2")));
  }
  try {
    const Folder linked(run, "linked");
    ADD_FAILURE() << "a link taken for a folder";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("run/linked"), std::string::npos) << e.what();
  }
  run.remove("linked");
  EXPECT_FALSE(fs::exists(fs::symlink_status(path("run/linked"))));
  EXPECT_EQ(read(path("other/0/result.json")), "kept");
  EXPECT_EQ(read(path("other/file")), "kept");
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
