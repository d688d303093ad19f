// The claim history lies beside the page's account book: its folder and its
// files are the user's alone, however they were found.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "backend/history/claim_history.h"
#include "backend/history/history_test_support.h"

namespace quorvane::backend {
namespace {

namespace fs = std::filesystem;
using testing::entry;
using testing::TemporaryFolder;

// What is already there when the history opens, under data/ of a scratch
// home: data/ plays the user's data folder (~/.local/share).
struct ModesCase {
  const char* name;
  std::map<std::string, unsigned> foldersBefore;  // path under the scratch home, mode
  std::map<std::string, unsigned> filesBefore;
  std::map<std::string, unsigned> expected;  // folders and files after a write
};

std::vector<ModesCase> modesCases() {
  const std::map<std::string, unsigned> privateFiles{
      {"data/quorvane/history.sqlite3", 0600},
      {"data/quorvane/history.sqlite3-wal", 0600},
      {"data/quorvane/history.sqlite3-shm", 0600},
  };
  auto with = [&](std::map<std::string, unsigned> folders) {
    folders.insert(privateFiles.begin(), privateFiles.end());
    return folders;
  };
  return {
      // The user's data folder is theirs to set: it is left as found.
      {"FolderAbsent", {{"data", 0755}}, {}, with({{"data", 0755}, {"data/quorvane", 0700}})},
      {"FolderOpenToAll",
       {{"data", 0755}, {"data/quorvane", 0755}},
       {},
       with({{"data", 0755}, {"data/quorvane", 0700}})},
      {"FolderOpenToTheGroup",
       {{"data", 0755}, {"data/quorvane", 0770}},
       {},
       with({{"data", 0755}, {"data/quorvane", 0700}})},
      // Made by the program, the user's data folder is made private too.
      {"DataFolderAbsent", {}, {}, with({{"data", 0700}, {"data/quorvane", 0700}})},
      // A history an earlier version left readable by everyone.
      {"HistoryOpenToAll",
       {{"data", 0755}, {"data/quorvane", 0755}},
       {{"data/quorvane/history.sqlite3", 0644}},
       with({{"data", 0755}, {"data/quorvane", 0700}})},
  };
}

unsigned modeOf(const fs::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return 0;
  return status.st_mode & 07777;
}

class HistoryFileModes : public ::testing::TestWithParam<std::size_t> {
 protected:
  // A desktop's usual umask, whatever the test runner's is.
  void SetUp() override { previousUmask_ = ::umask(022); }
  void TearDown() override { ::umask(previousUmask_); }

  fs::path home() const { return fs::path(folder_.file("home")); }

  TemporaryFolder folder_;
  mode_t previousUmask_ = 0;
};

TEST_P(HistoryFileModes, FolderAndFilesAreTheUsersAlone) {
  const ModesCase test = modesCases()[GetParam()];
  fs::create_directory(home());
  for (const auto& [path, mode] : test.foldersBefore) {
    fs::create_directories(home() / path);
    fs::permissions(home() / path, fs::perms(mode));
  }
  for (const auto& [path, mode] : test.filesBefore) {
    std::ofstream(home() / path).flush();
    fs::permissions(home() / path, fs::perms(mode));
  }

  auto history = ClaimHistory::open((home() / "data/quorvane/history.sqlite3").string());
  ASSERT_TRUE(history) << history.error().message;
  // A row written and read back, so that SQLite has made its -wal and -shm.
  auto recorder = (*history)->recorderFor("甲", "甲_1");
  recorder(entry("甲", 1'800'000'000, claim::ClaimOutcome::Claimed).claim);
  (*history)->flush();
  auto rows = (*history)->select({});
  ASSERT_TRUE(rows) << rows.error().message;
  ASSERT_EQ(rows->size(), 1u);

  for (const auto& [path, mode] : test.expected) {
    ASSERT_TRUE(fs::exists(home() / path)) << path;
    EXPECT_EQ(modeOf(home() / path), mode)
        << path << " is 0" << std::oct << modeOf(home() / path) << ", not 0" << mode;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, HistoryFileModes,
                         ::testing::Range<std::size_t>(0, modesCases().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           return std::string(modesCases()[info.param].name);
                         });

}  // namespace
}  // namespace quorvane::backend
