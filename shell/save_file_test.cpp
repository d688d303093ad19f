#include "shell/save_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace quorvane::shell {
namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class ScratchDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // A folder of its own, made by this test (create_directory is false for
    // one that was there); std::filesystem, so that Windows runs it too.
    std::random_device random;
    for (int attempt = 0; attempt < 8 && dir_.empty(); ++attempt) {
      const fs::path candidate =
          fs::temp_directory_path() / ("quorvane-save-" + std::to_string(random()));
      if (fs::create_directory(candidate)) dir_ = candidate;
    }
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

struct NameCase {
  const char* label;
  const char* message;
  const char* name;
};

// Printed by its label: GoogleTest would print the struct's bytes, pointers included, and ctest
// names each case after that text, which then changes from one build to the next.
void PrintTo(const NameCase& c, std::ostream* out) {
  *out << c.label;
}

class SaveRequestNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(SaveRequestNames, OffersOnlyAFileName) {
  const auto request = decodeSaveRequest(GetParam().message);
  ASSERT_TRUE(request) << request.error();
  EXPECT_EQ(request->suggestedName, GetParam().name);
  // Each case sends the same text, whose JSON escapes decode to a real CR and LF.
  EXPECT_EQ(request->text, "a,b\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    SaveFile, SaveRequestNames,
    ::testing::Values(
        NameCase{"Plain", R"({"name":"claims.csv","text":"a,b\r\n"})", "claims.csv"},
        NameCase{"Chinese", R"({"name":"认领记录.csv","text":"a,b\r\n"})", "认领记录.csv"},
        NameCase{"ClimbingPath", R"({"name":"../../etc/claims.csv","text":"a,b\r\n"})",
                 "claims.csv"},
        NameCase{"ControlCharacters", R"({"name":"a\nb\u0000.csv","text":"a,b\r\n"})", "ab.csv"},
        NameCase{"Empty", R"({"name":"","text":"a,b\r\n"})", "export.txt"},
        NameCase{"OnlyAParentStep", R"({"name":"dir/..","text":"a,b\r\n"})", "export.txt"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(SaveFile, RefusesARequestWithoutNameOrTextAndNeverQuotesIt) {
  // In turn: broken JSON, a wrong outer type, a missing text, a missing name and a name that is no
  // string.
  for (const char* message : {"not json", "[]", R"({"name":"a.csv"})", R"({"text":"secret-row"})",
                              R"({"name":1,"text":"secret-row"})"}) {
    const auto request = decodeSaveRequest(message);
    ASSERT_FALSE(request) << message;
    EXPECT_EQ(request.error().find("secret-row"), std::string::npos) << request.error();
  }
}

TEST_F(ScratchDir, WritesTheTextAsItCame) {
  const fs::path file = dir_ / "claims.csv";
  // Starts with the UTF-8 byte order mark and mixes CR LF, quotes and Chinese text, so a
  // conversion on the way would show.
  const std::string text = "\xEF\xBB\xBF时间,账户\r\n\"a,b\",\"'=1\"\r\n";
  ASSERT_TRUE(writeTextFile(file, text));
  EXPECT_EQ(readAll(file), text);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1)
      << "nothing but the file is left behind";
}

TEST_F(ScratchDir, ReplacesAnOlderFileWhole) {
  const fs::path file = dir_ / "claims.csv";
  // 4096 bytes before and 5 after: writing over the old file without cutting it would leave old
  // bytes behind.
  std::ofstream(file) << std::string(4096, 'x');
  ASSERT_TRUE(writeTextFile(file, "short"));
  EXPECT_EQ(readAll(file), "short");
}

TEST_F(ScratchDir, AFailedWriteSaysWhichFileAndLeavesNothing) {
  // The folder "gone" does not exist, so creating the partial file is what fails, and the message
  // names that file.
  const fs::path file = dir_ / "gone" / "claims.csv";
  const auto written = writeTextFile(file, "secret-row");
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().find("claims.csv.partial"), std::string::npos) << written.error();
  EXPECT_EQ(written.error().find("secret-row"), std::string::npos);
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(ScratchDir, AFailedRenameLeavesTheOlderFileAndNoPartial) {
  // A directory of that name cannot be replaced by a file.
  const fs::path file = dir_ / "claims.csv";
  fs::create_directory(file);
  const auto written = writeTextFile(file, "rows");
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().find("cannot replace claims.csv"), std::string::npos)
      << written.error();
  EXPECT_TRUE(fs::is_directory(file));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1)
      << "no staging file is left beside it";
}

TEST_F(ScratchDir, TheWrittenFileIsTheUsersAlone) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows files take the folder's access list";
#else
  const fs::path file = dir_ / "claims.csv";
  ASSERT_TRUE(writeTextFile(file, "rows"));
  const auto others = fs::perms::group_all | fs::perms::others_all;
  EXPECT_EQ(fs::status(file).permissions() & others, fs::perms::none);
#endif
}

// Another user of a shared folder may plant things where the export stages its
// text: a link to a file of the victim's, or a file of their own. Neither is
// opened: the linked file and the planted one keep their bytes.
enum class Planted { Link, File };

void PrintTo(Planted planted, std::ostream* out) {
  *out << (planted == Planted::Link ? "Link" : "File");
}

class PlantedNames : public ScratchDir, public ::testing::WithParamInterface<Planted> {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    if (GetParam() != Planted::Link) return;
    // Windows grants links to few accounts, and Wine makes none.
    std::error_code error;
    fs::create_symlink(dir_ / "probe-target", dir_ / "probe", error);
    if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
    fs::remove(dir_ / "probe");
  }

  void plant(const fs::path& at) {
    const fs::path victim =
        GetParam() == Planted::File ? at : dir_ / ("victim-" + std::to_string(victims_.size()));
    std::ofstream(victim) << "the victim's own bytes";
    if (GetParam() == Planted::Link) fs::create_symlink(victim, at);
    victims_.push_back(victim);
  }
  void expectVictimsUntouched() const {
    for (const auto& victim : victims_) {
      EXPECT_EQ(readAll(victim), "the victim's own bytes") << victim;
    }
  }
  std::vector<fs::path> victims_;
};

TEST_P(PlantedNames, TheOldStagingNameIsNotOpened) {
  const fs::path file = dir_ / "claims.csv";
  plant(dir_ / "claims.csv.partial");
  ASSERT_TRUE(writeTextFile(file, "rows"));
  EXPECT_EQ(readAll(file), "rows");
  expectVictimsUntouched();
}

TEST_P(PlantedNames, TheNamesItWouldTryArePassedOver) {
  const fs::path file = dir_ / "claims.csv";
  plant(stagingPath(file, "a"));
  plant(stagingPath(file, "b"));
  std::vector<std::string> tried;
  const auto suffixes = [&tried] {
    tried.push_back(std::string(1, static_cast<char>('a' + tried.size())));
    return tried.back();
  };
  ASSERT_TRUE(writeTextFile(file, "rows", suffixes));
  EXPECT_EQ(readAll(file), "rows");
  EXPECT_EQ(tried, (std::vector<std::string>{"a", "b", "c"}));
  expectVictimsUntouched();
  if (GetParam() == Planted::Link) {
    EXPECT_TRUE(fs::is_symlink(stagingPath(file, "a"))) << "a planted link is left as it was";
  }
}

TEST_P(PlantedNames, WhenEveryNameIsTakenNothingIsWritten) {
  const fs::path file = dir_ / "claims.csv";
  plant(stagingPath(file, "same"));
  int tries = 0;
  const auto written = writeTextFile(file, "secret-row", [&tries] {
    ++tries;
    return std::string("same");
  });
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().find("cannot create claims.csv.partial-same"), std::string::npos)
      << written.error();
  EXPECT_EQ(tries, kStagingAttempts);
  EXPECT_FALSE(fs::exists(file));
  expectVictimsUntouched();
}

INSTANTIATE_TEST_SUITE_P(SaveFile, PlantedNames, ::testing::Values(Planted::Link, Planted::File),
                         [](const auto& info) {
                           return std::string(info.param == Planted::Link ? "Link" : "File");
                         });

TEST_F(ScratchDir, NoRandomSourceMeansNoFile) {
  const fs::path file = dir_ / "claims.csv";
  ASSERT_FALSE(writeTextFile(file, "rows", [] { return std::string(); }));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 0);
}

TEST(SaveFile, StagingNamesDifferEachTime) {
  const std::string first = randomStagingSuffix();
  EXPECT_EQ(first.size(), 16u);
  EXPECT_NE(first, randomStagingSuffix());
}

TEST(SaveFile, AnswersWhetherItSaved) {
  EXPECT_EQ(saveReplyJson(true), R"({"saved":true})");
  EXPECT_EQ(saveReplyJson(false), R"({"saved":false})");
}

TEST(SaveFile, NamesTheFileItWrote) {
  EXPECT_EQ(savedAsReplyJson("history.csv"), R"({"fileName":"history.csv","saved":true})");
  EXPECT_EQ(savedAsReplyJson(std::nullopt), R"({"saved":false})");
  // A name that is not UTF-8 still answers that the file was written.
  EXPECT_EQ(savedAsReplyJson("a\xff.csv"), "{\"fileName\":\"a\xEF\xBF\xBD.csv\",\"saved\":true}");
  // From UTF-8 explicitly: a narrow literal would be read in Windows' code page.
  EXPECT_EQ(savedFileName(fs::path(u8"dir") / fs::path(u8"认领记录.csv")), "认领记录.csv");
}

}  // namespace
}  // namespace quorvane::shell
