#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "backend/backend_test_support.h"
#include "backend/binding.h"
#include "backend/history/history_test_support.h"
#include "claim/claim_test_support.h"

namespace quorvane::backend {
namespace {

using claim::testing::eventually;

// An App that keeps its claim history in a file of the test's own.
class HistoryOperations : public testing::BackendTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    AppOptions options;
    options.platformBaseUrl = platform_->baseUrl();
    options.echo = [this](std::string_view line) { output_.add(line); };
    options.logger = Logger([this](std::string_view line) { log_.add(line); });
    options.historyFile = folder_.file("history.sqlite3");
    app_ = testing::createApp(std::move(options));
    app_->startup({windowClosed_.get_token()});
  }

  // Binary mode keeps the bytes exactly as stored. A file that cannot be opened reads as an empty
  // string.
  std::string fileBytes(const std::string& name) const {
    std::ifstream in(folder_.file(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  testing::TemporaryFolder folder_;
};

TEST_F(HistoryOperations, ClaimsOfATaskAreKeptAndServedWithoutTheCookie) {
  platform_->addItems("audittask", {fake::Item{.taskID = 1, .brief = "一"},
                                    fake::Item{.taskID = 2, .brief = "二"}});
  auto cfg = config("王老师");
  cfg.ClaimLimit = 2;
  auto started = app_->StartAccountTask(cfg);
  ASSERT_TRUE(started.Success);
  ASSERT_TRUE(eventually([&] { return !app_->GetTaskStatus(started.TaskID).IsActive; }));
  remember(testing::registry(*app_).find(started.TaskID));
  testing::history(*app_)->flush();

  const Binding binding(*app_);
  auto page = binding.call("GetClaimHistory", R"([{"Account": "王老师", "Limit": 10}])");
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ((*page)["Success"], true);
  EXPECT_EQ((*page)["Total"], 2);
  ASSERT_EQ((*page)["Rows"].size(), 2u);
  for (const auto& row : (*page)["Rows"]) {
    EXPECT_EQ(row["Outcome"], "claimed");
    EXPECT_EQ(row["TaskID"], started.TaskID);
    EXPECT_EQ(row["SuccessCount"], 1);
  }

  auto stats = binding.call("GetClaimStats", R"([{}])");
  ASSERT_TRUE(stats) << stats.error();
  ASSERT_EQ((*stats)["Days"].size(), 1u);
  EXPECT_EQ((*stats)["Days"][0]["ItemsClaimed"], 2);
  EXPECT_EQ((*stats)["Hours"].size(), 24u);

  auto exported = binding.call("ExportClaimHistory", R"([{"Outcome": "claimed"}])");
  ASSERT_TRUE(exported) << exported.error();
  const std::string csv = (*exported)["Csv"];
  EXPECT_NE(csv.find(",\"王老师\","), std::string::npos);
  EXPECT_TRUE(std::string((*exported)["FileName"]).ends_with(".csv"));

  // Nowhere in what the history keeps or serves.
  for (const std::string& text : {page->dump(), stats->dump(), exported->dump(),
                                  fileBytes("history.sqlite3"), fileBytes("history.sqlite3-wal")}) {
    EXPECT_EQ(text.find("SECRET-COOKIE"), std::string::npos);
  }
}

TEST_F(HistoryOperations, QueriesOfTheWrongShapeAreRejectedBeforeRunning) {
  const Binding binding(*app_);
  struct Case {
    const char* operation;
    const char* arguments;
    const char* why;
  };
  // In order: an unknown outcome, text for a number, a fraction for a whole number, text for an
  // object, and no argument at all. The last column is a fragment the error has to contain.
  const Case cases[] = {
      {"GetClaimHistory", R"([{"Outcome": "won"}])", "claimed, refused or failed"},
      {"GetClaimHistory", R"([{"Limit": "ten"}])", "Limit"},
      {"GetClaimStats", R"([{"From": 1.5}])", "From"},
      {"ExportClaimHistory", R"(["all"])", "HistoryFilter"},
      {"GetClaimStats", R"([])", "takes 1 argument"},
  };
  for (const Case& c : cases) {
    auto outcome = binding.call(c.operation, c.arguments);
    // A rejected call yields an error and no reply, unlike a history failure, which is a reply
    // with Success false.
    ASSERT_FALSE(outcome) << c.operation << " " << c.arguments;
    EXPECT_NE(outcome.error().find(c.why), std::string::npos) << outcome.error();
  }
}

TEST_F(HistoryOperations, TheFileOperationSaysWhatStartUpDidWithTheFile) {
  auto usual = Binding(*app_).call("GetClaimHistoryFile", "[]");
  ASSERT_TRUE(usual) << usual.error();
  EXPECT_EQ(*usual, (nlohmann::json{{"Success", true},
                                    {"Message", "历史记录文件正常"},
                                    {"File", folder_.file("history.sqlite3")},
                                    {"DamagedFile", ""},
                                    {"NewerFile", ""}}));

  const std::string damaged = folder_.file("damaged.sqlite3");
  { std::ofstream(damaged) << "not a database"; }
  AppOptions options;
  options.platformBaseUrl = platform_->baseUrl();
  options.logger = Logger([this](std::string_view line) { log_.add(line); });
  options.historyFile = damaged;
  const auto ownedApp = testing::createApp(std::move(options));
  App& restarted = *ownedApp;
  auto reply = Binding(restarted).call("GetClaimHistoryFile", "[]");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ((*reply)["Success"], true);
  EXPECT_EQ((*reply)["File"], damaged);
  const std::string movedTo = (*reply)["DamagedFile"];
  EXPECT_TRUE(movedTo.starts_with(damaged + ".damaged-")) << movedTo;
  EXPECT_NE(std::string((*reply)["Message"]).find("已损坏"), std::string::npos) << reply->dump();
  EXPECT_NE(std::string((*reply)["Message"]).find(movedTo), std::string::npos) << reply->dump();
  EXPECT_EQ(fileBytes(std::filesystem::path(movedTo).filename().string()), "not a database");
  EXPECT_TRUE(restarted.GetClaimHistory({}).Success);
}

class WithoutHistory : public testing::BackendTest {};

TEST_F(WithoutHistory, HistoryOperationsSayWhenNoHistoryIsKept) {
  auto page = app_->GetClaimHistory({});
  EXPECT_FALSE(page.Success);
  EXPECT_EQ(page.Message, "历史记录未启用");
  EXPECT_FALSE(app_->GetClaimStats({}).Success);
  EXPECT_FALSE(app_->ExportClaimHistory({}).Success);
  EXPECT_EQ(app_->GetClaimHistoryFile().Message, "历史记录未启用");
  EXPECT_FALSE(app_->GetClaimHistoryFile().Success);
}

}  // namespace
}  // namespace quorvane::backend
