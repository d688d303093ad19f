#include "shell/save_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <random>
#include <sstream>
#include <string>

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
  for (const char* message : {"not json", "[]", R"({"name":"a.csv"})", R"({"text":"secret-row"})",
                              R"({"name":1,"text":"secret-row"})"}) {
    const auto request = decodeSaveRequest(message);
    ASSERT_FALSE(request) << message;
    EXPECT_EQ(request.error().find("secret-row"), std::string::npos) << request.error();
  }
}

TEST_F(ScratchDir, WritesTheTextAsItCame) {
  const fs::path file = dir_ / "claims.csv";
  const std::string text = "\xEF\xBB\xBF时间,账户\r\n\"a,b\",\"'=1\"\r\n";
  ASSERT_TRUE(writeTextFile(file, text));
  EXPECT_EQ(readAll(file), text);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1)
      << "nothing but the file is left behind";
}

TEST_F(ScratchDir, ReplacesAnOlderFileWhole) {
  const fs::path file = dir_ / "claims.csv";
  std::ofstream(file) << std::string(4096, 'x');
  ASSERT_TRUE(writeTextFile(file, "short"));
  EXPECT_EQ(readAll(file), "short");
}

TEST_F(ScratchDir, AFailedWriteSaysWhichFileAndLeavesNothing) {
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
  EXPECT_FALSE(fs::exists(dir_ / "claims.csv.partial"));
}

TEST(SaveFile, AnswersWhetherItSaved) {
  EXPECT_EQ(saveReplyJson(true), R"({"saved":true})");
  EXPECT_EQ(saveReplyJson(false), R"({"saved":false})");
}

}  // namespace
}  // namespace quorvane::shell
