#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <set>

#include "claim/claim_test_support.h"
#include "platform/io_loop.h"

namespace quorvane::claim {
namespace {

using namespace std::chrono_literals;
using fake::Endpoint;
using fake::Reply;
using testing::configFor;
using testing::eventually;
using testing::numberedItems;
using testing::Passes;

std::vector<fake::RecordedRequest> requestsTo(const fake::FakePlatform& platform,
                                              std::string_view pathPart) {
  // The part may match anywhere in the path, so "/claim" finds both audittaskcommit/claim and
  // producetaskcommit/claim.
  std::vector<fake::RecordedRequest> out;
  for (auto& request : platform.requests()) {
    if (request.path.find(pathPart) != std::string::npos) out.push_back(std::move(request));
  }
  return out;
}

// Claims of one pass run concurrently, so they land in any order.
std::vector<std::int64_t> sorted(std::vector<std::int64_t> ids) {
  std::sort(ids.begin(), ids.end());
  return ids;
}

// The most requests that were under way at the same moment.
std::size_t peakOverlap(const std::vector<fake::RecordedRequest>& requests) {
  // Sweeps over time, adding one at each arrival and taking one off at each reply. Requests
  // lasting 0-10, 5-15 and 10-20 give running counts of 1, 2, 1, 2, 1, 0, so the peak is 2.
  std::vector<std::pair<fake::Clock::time_point, int>> events;
  for (const auto& request : requests) {
    events.emplace_back(request.receivedAt, +1);
    // A request without a reply stays open to the end of the sweep.
    events.emplace_back(request.repliedAt.value_or(fake::Clock::time_point::max()), -1);
  }
  // Pairs sort by time and then by delta, so at equal times the -1 comes before the +1: a request
  // that starts just as another ends does not overlap it.
  std::sort(events.begin(), events.end());
  int current = 0;
  int peak = 0;
  for (auto [at, delta] : events) peak = std::max(peak, current += delta);
  return static_cast<std::size_t>(peak);
}

// Over each way a platform may be reached.
class ClaimPass : public ::testing::TestWithParam<fake::PlatformTransport> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform_);
    config_ = configFor(*platform_);
  }

  // No claimer around them: each pass is driven directly and alone, under the
  // configuration as it is now.
  Passes passes() const { return Passes(http_, config_); }

  // The loop first, so that it outlives every client and pass of the test.
  const std::unique_ptr<platform::IoLoop> ownedLoop_ = platform::testing::startLoop();
  platform::IoLoop& loop_ = *ownedLoop_;
  std::unique_ptr<fake::FakePlatform> platform_ = testing::startPlatform(fake::over(GetParam()));
  platform::HttpClient http_{loop_, testing::reaching(platform_)};
  AutoClaimConfig config_;
};

TEST_P(ClaimPass, ClaimsKeptItemsOneIdPerRequestWithTheCookie) {
  platform_->addItems("audittask", numberedItems(1, 3));
  auto c = passes();
  c.run();
  auto status = c.status();
  EXPECT_EQ(status.SuccessfulClaims, 3);
  EXPECT_EQ(status.LastError, "");
  EXPECT_EQ(status.AttemptCount, 1);
  EXPECT_EQ(status.ActiveTasks, 0);
  ASSERT_TRUE(status.LastResponse);
  EXPECT_EQ(status.LastResponse->Errno, 0);
  EXPECT_EQ(sorted(platform_->claimedIds("audittask")), (std::vector<std::int64_t>{1, 2, 3}));

  auto claims = requestsTo(*platform_, "/claim");
  ASSERT_EQ(claims.size(), 3u);
  std::set<std::string> bodies;
  for (const auto& claim : claims) {
    bodies.insert(claim.body);
    EXPECT_EQ(claim.header("Cookie"), testing::kCookie);
  }
  EXPECT_EQ(bodies, (std::set<std::string>{R"({"taskIDs":[1]})", R"({"taskIDs":[2]})",
                                           R"({"taskIDs":[3]})"}));
  auto list = requestsTo(*platform_, "/list").at(0);
  EXPECT_EQ(list.query, "clueID=&clueType=0&pn=1&rn=20&step=0&subject=0");
}

TEST_P(ClaimPass, ListParametersComeFromTheConfiguration) {
  config_.StepID = 3;
  config_.SubjectID = 4;
  config_.ClueTypeID = 5;
  config_.TaskType = "producetask";
  auto c = passes();
  c.run();
  auto list = requestsTo(*platform_, "/list").at(0);
  EXPECT_EQ(list.path, "/edushop/question/producetask/list");
  EXPECT_EQ(list.query, "clueID=&clueType=5&pn=1&rn=20&step=3&subject=4");
}

TEST_P(ClaimPass, QuotaTakesFirstKeptItemsInListOrder) {
  // Limit 5 with 3 already claimed: of 10 kept items only the first 2 go.
  platform_->addItems("audittask", numberedItems(1, 3));
  config_.ClaimLimit = 5;
  auto c = passes();
  c.run();
  ASSERT_EQ(c.status().SuccessfulClaims, 3);
  platform_->addItems("audittask", numberedItems(100, 10));
  c.run();
  EXPECT_EQ(c.status().SuccessfulClaims, 5);
  EXPECT_EQ(sorted(platform_->claimedIds("audittask")),
            (std::vector<std::int64_t>{1, 2, 3, 100, 101}));
}

TEST_P(ClaimPass, ProductionUsesClueIdsAndTheTimeWindow) {
  config_.TaskType = "producetask";
  config_.StartTime = "2024-05-01 08:00:00";
  config_.EndTime = "2024-05-01 18:00:00";
  platform_->addItems(
      "producetask",
      {fake::Item{.taskID = 1, .clueID = 11, .dispatchTime = "2024-05-01 07:59:59"},
       fake::Item{.taskID = 2, .clueID = 12, .dispatchTime = "2024-05-01 08:00:00"},
       fake::Item{.taskID = 3, .clueID = 13, .dispatchTime = ""},
       fake::Item{.taskID = 4, .clueID = 14, .dispatchTime = "2024-05-01 18:00:00"}});
  auto c = passes();
  c.run();
  EXPECT_EQ(sorted(platform_->claimedIds("producetask")), (std::vector<std::int64_t>{12, 14}));
  for (const auto& claim : requestsTo(*platform_, "/claim")) {
    EXPECT_EQ(claim.path, "/edushop/question/producetaskcommit/claim");
    EXPECT_TRUE(claim.body.starts_with(R"({"clueIDs":[)"));
  }
}

TEST_P(ClaimPass, ReviewItemsIgnoreTheTimeWindowAndFilterByKeywords) {
  config_.StartTime = "2030-01-01 00:00:00";
  config_.IncludeKeywords = {"化学"};
  config_.ExcludeKeywords = {"期末"};
  platform_->addItems(
      "audittask",
      {fake::Item{.taskID = 1, .brief = "化学期中", .dispatchTime = "2024-01-01 00:00:00"},
       fake::Item{.taskID = 2, .brief = "化学期末"}, fake::Item{.taskID = 3, .brief = "物理"}});
  auto c = passes();
  c.run();
  EXPECT_EQ(platform_->claimedIds("audittask"), (std::vector<std::int64_t>{1}));
}

// Each claim is held long enough that every worker has started before any
// finishes, even on a loaded machine, so the peak is the worker count.
TEST_P(ClaimPass, WorkersAreFewerOfIdsAndConcurrentClaims) {
  struct Case {
    std::int64_t items;
    std::int64_t concurrency;
    std::size_t peak;
  };
  const Case cases[] = {{3, 10, 3}, {20, 2, 2}};
  std::int64_t nextId = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.concurrency);
    platform_->clearRequests();
    platform_->script(Endpoint::Claim, Reply::usual().after(200ms));
    platform_->addItems("audittask", numberedItems(nextId, c.items));
    nextId += c.items;
    config_.ConcurrentClaims = c.concurrency;
    config_.ClaimLimit = 100;
    auto claimer = passes();
    claimer.run();
    auto claims = requestsTo(*platform_, "/claim");
    EXPECT_EQ(claims.size(), static_cast<std::size_t>(c.items));
    EXPECT_EQ(peakOverlap(claims), c.peak);
    EXPECT_EQ(claimer.status().SuccessfulClaims, c.items);
  }
}

TEST_P(ClaimPass, OutcomesAndWhatTheyLeaveInTheStatus) {
  struct Case {
    const char* name;
    std::function<void(fake::FakePlatform&)> script;
    std::string lastError;  // prefix
    std::int64_t successfulAfter;
  };
  const std::string listPath =
      "/edushop/question/audittask/list?clueID=&clueType=0&pn=1&rn=20&step=0&subject=0";
  const Case cases[] = {
      {"list request fails",
       [](fake::FakePlatform& p) { p.scriptNext(Endpoint::List, Reply::answer(500, "")); },
       "获取任务列表出错：HTTP error! status: 500, URL: " + platform_->baseUrl() + listPath, 0},
      {"list refused",
       [](fake::FakePlatform& p) {
         p.scriptNext(Endpoint::List, Reply::json({{"errno", 3}, {"errmsg", "<b>忙</b>"}}));
       },
       "获取任务列表失败：<b>忙</b>", 0},
      {"list absent",
       [](fake::FakePlatform& p) {
         p.scriptNext(Endpoint::List, Reply::json({{"errno", 0}, {"data", {{"list", nullptr}}}}));
       },
       "获取任务列表失败：", 0},
      {"empty page", [](fake::FakePlatform&) {}, "线索池中没任务", 0},
      {"claims all fail",
       [](fake::FakePlatform& p) {
         p.addItems("audittask", numberedItems(1, 2));
         p.script(Endpoint::Claim, Reply::answer(502, ""));
       },
       "认领任务出错：HTTP error! status: 502, URL: ", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform_->clearScripts();
    auto claimer = passes();
    c.script(*platform_);
    claimer.run();
    auto status = claimer.status();
    EXPECT_TRUE(status.LastError.starts_with(c.lastError)) << status.LastError;
    EXPECT_EQ(status.SuccessfulClaims, c.successfulAfter);
    EXPECT_FALSE(status.LastResponse);
    EXPECT_EQ(status.AttemptCount, 1);
    EXPECT_EQ(status.ActiveTasks, 0);
  }
}

TEST_P(ClaimPass, EveryClaimReplyIsRecordedWithItsItemAndOutcome) {
  struct Case {
    const char* name;
    fake::Reply claimReply;
    ClaimOutcome outcome;
    std::int64_t successCount;
    std::string message;
  };
  const std::vector<Case> cases{
      {"claimed", Reply::json({{"errno", 0}, {"data", {{"success", 1}}}}), ClaimOutcome::Claimed, 1,
       ""},
      {"refused", Reply::json({{"errno", 7}, {"errmsg", "已被他人领取"}}), ClaimOutcome::Refused, 0,
       "已被他人领取"},
      {"failed", Reply::answer(502, ""), ClaimOutcome::Failed, 0, ""},
  };
  std::int64_t nextId = 1;
  for (const Case& c : cases) {
    platform_->clearScripts();
    const std::int64_t itemId = nextId++;
    // The list names exactly one item per case: a scripted claim leaves the pool as it was.
    platform_->scriptNext(Endpoint::List,
                          Reply::json({{"errno", 0},
                                       {"data",
                                        {{"list",
                                          {{{"taskID", itemId},
                                            {"brief", "三年级阅读"},
                                            {"stepName", "小学"},
                                            {"subjectName", "语文"},
                                            {"dispatchTime", "2026-12-16 08:00:00"}}}}}}}));
    platform_->script(Endpoint::Claim, c.claimReply);

    std::mutex mutex;
    std::vector<ClaimRecord> records;
    Passes recorded(http_, config_, [&](ClaimRecord record) {
      std::lock_guard guard(mutex);
      records.push_back(std::move(record));
    });
    const auto before = std::chrono::system_clock::now();
    recorded.run();
    std::lock_guard guard(mutex);
    ASSERT_EQ(records.size(), 1u) << c.name;
    const ClaimRecord& record = records[0];
    EXPECT_EQ(record.outcome, c.outcome) << c.name;
    EXPECT_EQ(record.successCount, c.successCount) << c.name;
    if (c.outcome == ClaimOutcome::Failed) {
      EXPECT_NE(record.message.find("502"), std::string::npos) << record.message;
      EXPECT_EQ(record.message.find(testing::kCookie), std::string::npos);
    } else {
      EXPECT_EQ(record.message, c.message) << c.name;
    }
    EXPECT_EQ(record.itemId, std::to_string(itemId)) << c.name;
    EXPECT_EQ(record.taskType, "audittask");
    EXPECT_EQ(record.itemName, "三年级阅读");
    EXPECT_EQ(record.stage, "小学");
    EXPECT_EQ(record.subject, "语文");
    EXPECT_EQ(record.publishTime, "2026-12-16 08:00:00");
    EXPECT_GE(record.sentAt, before);
    EXPECT_GT(record.sinceListReply.count(), 0) << c.name;
  }
}

// The catch time runs from the list reply's arrival to the claim reply's: a slow list
// must not count, a slow claim must. The platform's own clock says when it answered each.
TEST_P(ClaimPass, CatchTimeRunsFromTheListReplyToTheClaimReply) {
  constexpr auto kListDelay = std::chrono::milliseconds(400);
  constexpr auto kClaimDelay = std::chrono::milliseconds(120);
  config_.ConcurrentClaims = 1;
  platform_->addItems("audittask", numberedItems(1, 2));
  platform_->scriptNext(Endpoint::List, Reply::usual().after(kListDelay));
  platform_->script(Endpoint::Claim, Reply::usual().after(kClaimDelay));

  std::mutex mutex;
  std::vector<ClaimRecord> records;
  Passes recorded(http_, config_, [&](ClaimRecord record) {
    std::lock_guard guard(mutex);
    records.push_back(std::move(record));
  });
  recorded.run();
  std::lock_guard guard(mutex);
  ASSERT_EQ(records.size(), 2u);

  std::optional<fake::Clock::time_point> listAnswered;
  std::vector<fake::Clock::time_point> claimsAnswered;
  for (const auto& request : platform_->requests()) {
    ASSERT_TRUE(request.repliedAt.has_value()) << request.path;
    if (request.path.ends_with("/claim")) {
      claimsAnswered.push_back(*request.repliedAt);
    } else if (request.path.ends_with("/list") && !listAnswered) {
      listAnswered = *request.repliedAt;
    }
  }
  ASSERT_TRUE(listAnswered.has_value());
  ASSERT_EQ(claimsAnswered.size(), 2u);
  for (std::size_t i = 0; i < records.size(); ++i) {
    // One claim at a time: the second waits for the first, and that wait is part of its catch.
    const auto platformSpan = claimsAnswered[i] - *listAnswered;
    EXPECT_GE(records[i].sinceListReply, kClaimDelay * static_cast<int>(i + 1)) << i;
    // Both replies reach the claimer after the platform wrote them; the span between can
    // differ only by how long each spent on the way (loopback: well under 20 ms).
    EXPECT_GE(records[i].sinceListReply + std::chrono::milliseconds(20), platformSpan) << i;
    // Not from the list request's sending: that would add the list's own delay.
    EXPECT_LT(records[i].sinceListReply, platformSpan + kListDelay) << i;
  }
}

TEST_P(ClaimPass, NothingIsRecordedWithoutAClaim) {
  std::atomic<int> recorded{0};
  Passes c(http_, config_, [&](ClaimRecord) { ++recorded; });
  c.run();  // an empty pool: the list is fetched, nothing is claimed
  EXPECT_EQ(recorded.load(), 0);
}

TEST_P(ClaimPass, FilteredOutPageIsNothingToClaim) {
  config_.IncludeKeywords = {"never"};
  platform_->addItems("audittask", numberedItems(1, 3));
  auto c = passes();
  c.run();
  EXPECT_EQ(c.status().LastError, "线索池中没任务");
  EXPECT_TRUE(requestsTo(*platform_, "/claim").empty());
}

TEST_P(ClaimPass, OneSuccessHidesOtherFailuresAndNonNumbersCountZero) {
  // Three claims: one fails, one grants {"success":1}, one {"success":true}.
  platform_->scriptNext(Endpoint::Claim, Reply::answer(503, ""));
  platform_->scriptNext(Endpoint::Claim, Reply::json({{"errno", 0}, {"data", {{"success", 1}}}}));
  platform_->scriptNext(Endpoint::Claim,
                        Reply::json({{"errno", 0}, {"data", {{"success", true}}}}));
  platform_->addItems("audittask", numberedItems(1, 3));
  auto c = passes();
  c.run();
  auto status = c.status();
  EXPECT_EQ(status.SuccessfulClaims, 1);
  EXPECT_EQ(status.LastError, "");
  EXPECT_TRUE(status.LastResponse);
}

TEST_P(ClaimPass, RefusedClaimsCompleteWithZeroAndClearTheError) {
  platform_->addItems("audittask", numberedItems(1, 1));
  auto c = passes();
  c.run();  // claims item 1
  platform_->scriptNext(Endpoint::List,
                        Reply::json({{"errno", 0}, {"data", {{"list", {{{"taskID", 1}}}}}}}));
  c.run();  // item 1 again: refused by the platform
  auto status = c.status();
  EXPECT_EQ(status.SuccessfulClaims, 1);
  EXPECT_EQ(status.LastError, "");
  ASSERT_TRUE(status.LastResponse);
  EXPECT_NE(status.LastResponse->Errno, 0);
}

TEST_P(ClaimPass, FailedPassKeepsEarlierTotalsAndReply) {
  platform_->addItems("audittask", numberedItems(1, 1));
  auto c = passes();
  c.run();
  auto before = c.status();
  platform_->addItems("audittask", numberedItems(2, 1));
  platform_->script(Endpoint::Claim, Reply::answer(500, ""));
  c.run();
  auto after = c.status();
  EXPECT_EQ(after.SuccessfulClaims, 1);
  EXPECT_EQ(after.LastResponse, before.LastResponse);
  EXPECT_TRUE(after.LastError.starts_with("认领任务出错："));
}

TEST_P(ClaimPass, DecimalSuccessIsTruncated) {
  platform_->script(Endpoint::Claim, Reply::json({{"errno", 0}, {"data", {{"success", 2.9}}}}));
  platform_->addItems("audittask", numberedItems(1, 1));
  config_.ClaimLimit = 100;
  auto c = passes();
  c.run();
  EXPECT_EQ(c.status().SuccessfulClaims, 2);
}

// A negative count grants nothing: the total it would lower stays, and so does
// the limit that a lower total would let later passes claim past.
TEST_P(ClaimPass, NegativeSuccessNeitherLowersTheTotalNorLiftsTheLimit) {
  for (const double success : {-1e300, -1.0}) {
    SCOPED_TRACE(success);
    // A pool of its own for each case.
    auto platform = testing::startPlatform(fake::over(GetParam()));
    ASSERT_TRUE(platform);
    AutoClaimConfig config = config_;
    config.ServerBaseURL = platform->baseUrl();
    config.ClaimLimit = 2;
    const platform::HttpClient http(loop_, testing::reaching(platform));
    Passes c(http, config);
    platform->addItems("audittask", numberedItems(1, 1));
    c.run();
    ASSERT_EQ(c.status().SuccessfulClaims, 1);

    platform->scriptNext(Endpoint::List,
                         Reply::json({{"errno", 0}, {"data", {{"list", {{{"taskID", 50}}}}}}}));
    platform->scriptNext(Endpoint::Claim,
                         Reply::json({{"errno", 0}, {"data", {{"success", success}}}}));
    c.run();
    auto status = c.status();
    EXPECT_EQ(status.SuccessfulClaims, 1);
    EXPECT_EQ(status.LastError, "");
    ASSERT_TRUE(status.LastResponse);
    EXPECT_EQ(status.LastResponse->Data.at("success"), success);

    platform->addItems("audittask", numberedItems(2, 3));
    c.run();  // room for one more only
    EXPECT_EQ(c.status().SuccessfulClaims, 2);
    EXPECT_EQ(sorted(platform->claimedIds("audittask")), (std::vector<std::int64_t>{1, 2}));
  }
}

TEST_P(ClaimPass, PassAfterTheLimitStopsWithoutFetching) {
  config_.ClaimLimit = 2;
  platform_->addItems("audittask", numberedItems(1, 5));
  auto c = passes();
  c.run();
  ASSERT_EQ(c.status().SuccessfulClaims, 2);
  platform_->scriptNext(Endpoint::List, Reply::json({{"errno", 1}, {"errmsg", "x"}}));
  platform_->clearRequests();
  c.run();  // the snapshot has reached the limit
  auto status = c.status();
  EXPECT_TRUE(platform_->requests().empty());
  EXPECT_EQ(status.LastError, "");
  EXPECT_EQ(status.AttemptCount, 2);
  EXPECT_EQ(status.ActiveTasks, 0);
}

TEST_P(ClaimPass, FiredSignalMeansTheTaskDoesNotBegin) {
  platform_->addItems("audittask", numberedItems(1, 1));
  auto c = passes();
  // A claimer stopped before this pass begins.
  ASSERT_TRUE(c.ledger().activate());
  c.ledger().stop();
  c.run();
  EXPECT_EQ(c.status().AttemptCount, 0);
  EXPECT_TRUE(platform_->requests().empty());
}

TEST_P(ClaimPass, RandomPageCoversOneToMaxPages) {
  config_.MaxPages = 3;
  auto c = passes();
  std::map<std::string, int> pages;
  for (int i = 0; i < 90; ++i) c.run();
  for (const auto& list : requestsTo(*platform_, "/list")) {
    auto at = list.query.find("pn=");
    pages[list.query.substr(at + 3, list.query.find('&', at) - at - 3)]++;
  }
  ASSERT_EQ(pages.size(), 3u);
  for (const auto& [page, count] : pages) {
    EXPECT_TRUE(page == "1" || page == "2" || page == "3") << page;
    EXPECT_GT(count, 10) << page;  // about 30 each; 10 is far below chance
  }
  config_.MaxPages = 1;
  platform_->clearRequests();
  auto single = passes();
  for (int i = 0; i < 5; ++i) single.run();
  for (const auto& list : requestsTo(*platform_, "/list"))
    EXPECT_NE(list.query.find("pn=1&"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(EachTransport, ClaimPass, ::testing::ValuesIn(fake::kEveryTransport),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvane::claim
