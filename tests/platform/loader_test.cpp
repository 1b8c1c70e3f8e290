// The module loader: name check, module path, errors that name the folders searched.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"
#include "travon/loader.h"

namespace travon {
namespace {

namespace fs = std::filesystem;

std::string loadErrorOf(const std::string& name) {
  try {
    loadModule(name);
  } catch (const LoadError& e) {
    return e.what();
  }
  return "";
}

// Sets TRAVON_MODULE_PATH and the given folders for one test, and restores both afterwards.
class ModulePathTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* env = std::getenv("TRAVON_MODULE_PATH");
    savedEnv_ = env != nullptr ? env : "";
  }
  void TearDown() override {
    setModulePath({});
    ::setenv("TRAVON_MODULE_PATH", savedEnv_.c_str(), 1);
  }
  std::string savedEnv_;
};

TEST(Loader, PlainIdentifiers) {
  for (const char* good : {"Kesmar", "Travon_sf", "_x1", "a"}) EXPECT_TRUE(isPlainIdentifier(good)) << good;
  for (const char* bad : {"", "1abc", "a-b", "a.b", "a/b", "../Probe", "Probe.so", "a b", "K\xc3\xa9"}) {
    EXPECT_FALSE(isPlainIdentifier(bad)) << bad;
  }
}

TEST_F(ModulePathTest, NameWithPathSeparatorIsRefusedBeforeAnyPathIsFormed) {
  // A real module sits where "sub/Probe" would resolve: it must not be reached.
  const test_support::ScratchFolder scratch;
  const fs::path& root = scratch.path();
  fs::create_directories(root / "sub");
  fs::copy_file(fs::path(TRAVON_TEST_MODULE_DIR) / "Probe.so", root / "sub" / "Probe.so",
                fs::copy_options::overwrite_existing);
  setModulePath({root.string()});
  for (const char* name : {"sub/Probe", "../sub/Probe", "", "Probe.so"}) {
    const std::string message = loadErrorOf(name);
    EXPECT_NE(message.find("invalid module name"), std::string::npos) << name << ": " << message;
  }
}

TEST_F(ModulePathTest, SearchOrderIsGivenFoldersThenEnvironmentThenBuildFolder) {
  setModulePath({"/given/a", "/given/b"});
  ::setenv("TRAVON_MODULE_PATH", "/env/c::/env/d", 1);
  const std::vector<std::string> path = modulePath();
  ASSERT_EQ(path.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(path.begin(), path.begin() + 4),
            (std::vector<std::string>{"/given/a", "/given/b", "/env/c", "/env/d"}));
  EXPECT_FALSE(path.back().empty());  // the build's module folder
}

TEST_F(ModulePathTest, MissingModuleListsEveryFolderSearched) {
  setModulePath({"/nowhere/given"});
  ::setenv("TRAVON_MODULE_PATH", "/nowhere/env", 1);
  const std::string message = loadErrorOf("NoSuchModule");
  EXPECT_NE(message.find("NoSuchModule"), std::string::npos) << message;
  for (const std::string& folder : modulePath()) {
    EXPECT_NE(message.find(folder), std::string::npos) << folder << " missing from: " << message;
  }
}

TEST_F(ModulePathTest, FileWithoutEntryIsRefusedWithTheFoldersSearched) {
  const std::string message = loadErrorOf("NoEntry");
  EXPECT_NE(message.find("does not export mexFunction"), std::string::npos) << message;
  EXPECT_NE(message.find(TRAVON_TEST_MODULE_DIR), std::string::npos) << message;
}

TEST_F(ModulePathTest, ModuleIsLoadedOncePerProcess) {
  const LoadedModule& first = loadModule("Probe");
  EXPECT_EQ(first.name, "Probe");
  EXPECT_EQ(first.file, std::string(TRAVON_TEST_MODULE_DIR) + "/Probe" + moduleSuffix());
  ASSERT_NE(first.entry, nullptr);
  EXPECT_EQ(&loadModule("Probe"), &first);
}

}  // namespace
}  // namespace travon
