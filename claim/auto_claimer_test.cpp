#include "claim/auto_claimer.h"

#include <gtest/gtest.h>

#include "claim/claim_test_support.h"

namespace quorvane::claim {
namespace {

using namespace std::chrono_literals;
using fake::Endpoint;
using fake::Reply;
using testing::eventually;
using testing::numberedItems;

std::size_t countRequests(const fake::FakePlatform& platform, std::string_view part) {
  std::size_t count = 0;
  for (const auto& request : platform.requests()) {
    if (request.path.find(part) != std::string::npos) ++count;
  }
  return count;
}

class Claimer : public ::testing::Test {
 protected:
  void SetUp() override {
    platform_ = testing::startPlatform();
    ASSERT_TRUE(platform_);
    config_.ServerBaseURL = platform_->baseUrl();
    config_.Cookie = std::string(testing::kCookie);
  }

  void TearDown() override {
    // Every claimer a test started is stopped and its tasks have ended before
    // the fake platform goes away.
    for (auto& claimer : started_) {
      claimer->Stop();
      EXPECT_TRUE(claimer->waitForTasks(10s));
    }
  }

  std::shared_ptr<AutoClaimer> start(std::stop_token parent = {}) {
    EngineOptions options;
    options.echo = [this](std::string_view line) { echoes_.emplace_back(line); };
    auto claimer = StartAutoClaiming(std::move(parent), config_, options);
    EXPECT_TRUE(claimer.has_value()) << (claimer ? "" : claimer.error().message);
    if (!claimer) return nullptr;
    started_.push_back(*claimer);
    return *claimer;
  }

  std::unique_ptr<fake::FakePlatform> platform_;
  AutoClaimConfig config_;
  std::vector<std::string> echoes_;
  std::vector<std::shared_ptr<AutoClaimer>> started_;
};

TEST_F(Claimer, StartRefusesMissingAddressOrCookieWithoutEcho) {
  EngineOptions options;
  options.echo = [this](std::string_view line) { echoes_.emplace_back(line); };
  AutoClaimConfig empty;
  EXPECT_EQ(StartAutoClaiming({}, empty, options).error().message, "server base URL is required");
  config_.Cookie.clear();
  EXPECT_EQ(StartAutoClaiming({}, config_, options).error().message, "cookie is required");
  EXPECT_TRUE(echoes_.empty());
}

TEST_F(Claimer, StartsRunningWithFreshStatusAndEchoesTheIntervalAsReceived) {
  config_.Interval = 0.5;
  config_.ClaimLimit = 0;
  platform_->script(Endpoint::List, Reply::usual().after(200ms));
  auto claimer = start();
  auto status = claimer->GetStatus();
  EXPECT_TRUE(status.IsActive);
  EXPECT_EQ(status.SuccessfulClaims, 0);
  EXPECT_EQ(status.LastError, "");
  EXPECT_FALSE(status.LastResponse);
  EXPECT_LE(status.AttemptCount, 1);
  EXPECT_LE(status.ActiveTasks, 1);
  EXPECT_EQ(echoes_, (std::vector<std::string>{"CLI接收到的Interval值为: 0.500秒 (500毫秒)\n"}));
  EXPECT_EQ(claimer->config().ClaimLimit, 10);
  EXPECT_EQ(claimer->config().Interval, 0.5);
  EXPECT_EQ(claimer->maxConcurrent(), 20);

  EXPECT_EQ(claimer->Start({}).error().message, "auto-claiming is already active");
  claimer->Stop();
  EXPECT_FALSE(claimer->GetStatus().IsActive);
  claimer->Stop();  // a second stop does nothing
  EXPECT_FALSE(claimer->GetStatus().IsActive);
}

TEST_F(Claimer, TicksKeepComingWhilePassesWaitOnASlowPlatform) {
  config_.Interval = 0.05;
  platform_->script(Endpoint::List, Reply::usual().after(400ms));
  auto claimer = start();
  // Within ~0.5 s, ten or so passes start although none has finished yet.
  ASSERT_TRUE(eventually([&] { return countRequests(*platform_, "/list") >= 6; }, 5s));
  EXPECT_GE(claimer->GetStatus().ActiveTasks, 2);
}

TEST_F(Claimer, PassesBeyondTheCeilingAreSkippedUncounted) {
  config_.Interval = 0.01;
  config_.ConcurrentClaims = 1;  // ceiling 4
  platform_->script(Endpoint::List, Reply::hang());
  auto claimer = start();
  ASSERT_TRUE(eventually([&] { return claimer->GetStatus().ActiveTasks == 4; }));
  std::this_thread::sleep_for(100ms);  // ten more ticks
  auto status = claimer->GetStatus();
  EXPECT_EQ(status.ActiveTasks, 4);
  EXPECT_EQ(status.AttemptCount, 4);
  EXPECT_EQ(countRequests(*platform_, "/list"), 4u);
  claimer->Stop();
  platform_.reset();  // ends the hung requests; the passes record their failures
  EXPECT_TRUE(claimer->waitForTasks(10s));
  EXPECT_EQ(claimer->GetStatus().ActiveTasks, 0);
  EXPECT_TRUE(claimer->GetStatus().LastError.starts_with("获取任务列表出错："));
}

TEST_F(Claimer, StopDuringAPassStillBooksItsClaims) {
  config_.Interval = 1000;
  platform_->addItems("audittask", numberedItems(1, 2));
  platform_->script(Endpoint::Claim, Reply::usual().after(300ms));
  platform_->scriptNext(Endpoint::List, Reply::json({{"errno", 1}}));
  auto claimer = start();
  ASSERT_TRUE(eventually([&] {
    return claimer->GetStatus().AttemptCount == 1 && claimer->GetStatus().ActiveTasks == 0;
  }));
  ASSERT_FALSE(claimer->GetStatus().LastError.empty());

  std::stop_source signal;  // a pass that began before the stop
  std::thread pass([&] { claimer->performAutoClaiming(signal.get_token()); });
  ASSERT_TRUE(eventually([&] { return countRequests(*platform_, "/claim") >= 1; }));
  claimer->Stop();
  EXPECT_FALSE(claimer->GetStatus().IsActive);
  pass.join();
  auto status = claimer->GetStatus();
  EXPECT_EQ(status.SuccessfulClaims, 2);
  EXPECT_EQ(status.LastError, "");
  EXPECT_FALSE(status.IsActive);
}

TEST_F(Claimer, StopsItselfAtTheLimitAndCountsPastIt) {
  config_.Interval = 1000;
  config_.ClaimLimit = 10;
  platform_->addItems("audittask", numberedItems(1, 1));
  platform_->scriptNext(Endpoint::Claim, Reply::json({{"errno", 0}, {"data", {{"success", 9}}}}));
  auto claimer = start();
  ASSERT_TRUE(eventually([&] { return claimer->GetStatus().SuccessfulClaims == 9; }));
  EXPECT_TRUE(claimer->GetStatus().IsActive);

  platform_->addItems("audittask", numberedItems(2, 5));
  platform_->scriptNext(Endpoint::Claim, Reply::json({{"errno", 0}, {"data", {{"success", 3}}}}));
  std::stop_source signal;
  claimer->performAutoClaiming(signal.get_token());
  auto status = claimer->GetStatus();
  EXPECT_EQ(status.SuccessfulClaims, 12);
  EXPECT_FALSE(status.IsActive);
  EXPECT_EQ(countRequests(*platform_, "/claim"), 2u);  // quota 1: one id sent
}

TEST_F(Claimer, LimitReachedStopsTheLoopAndNoMorePassesRun) {
  config_.Interval = 0.02;
  config_.ClaimLimit = 3;
  platform_->addItems("audittask", numberedItems(1, 10));
  auto claimer = start();
  ASSERT_TRUE(eventually([&] { return !claimer->GetStatus().IsActive; }));
  EXPECT_TRUE(claimer->waitForTasks(5s));
  EXPECT_EQ(claimer->GetStatus().SuccessfulClaims, 3);
  EXPECT_EQ(platform_->claimedIds("audittask").size(), 3u);
  auto lists = countRequests(*platform_, "/list");
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(countRequests(*platform_, "/list"), lists);
}

TEST_F(Claimer, OverlappingPassesNeverClaimPastTheLimit) {
  // Passes start every 20 ms while each claim takes 150 ms: several passes see
  // the same total, and without reservations each would claim its own quota.
  config_.Interval = 0.02;
  config_.ClaimLimit = 5;
  config_.ConcurrentClaims = 2;
  platform_->addItems("audittask", numberedItems(1, 40));
  platform_->script(Endpoint::Claim, Reply::usual().after(150ms));
  auto claimer = start();
  ASSERT_TRUE(eventually([&] { return !claimer->GetStatus().IsActive; }));
  EXPECT_TRUE(claimer->waitForTasks(10s));
  EXPECT_EQ(platform_->claimedIds("audittask").size(), 5u);
  EXPECT_EQ(countRequests(*platform_, "/claim"), 5u);
  auto status = claimer->GetStatus();
  EXPECT_EQ(status.SuccessfulClaims, 5);
  EXPECT_EQ(status.LastError, "");
  EXPECT_GT(status.AttemptCount, 2);  // passes did overlap
}

TEST_F(Claimer, ParentSignalEndsSchedulingButLeavesItActive) {
  config_.Interval = 0.02;
  std::stop_source parent;
  auto claimer = start(parent.get_token());
  ASSERT_TRUE(eventually([&] { return countRequests(*platform_, "/list") >= 2; }));
  parent.request_stop();
  EXPECT_TRUE(claimer->waitForTasks(5s));
  auto lists = countRequests(*platform_, "/list");
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(countRequests(*platform_, "/list"), lists);
  EXPECT_TRUE(claimer->GetStatus().IsActive);
  claimer->Stop();
  EXPECT_FALSE(claimer->GetStatus().IsActive);
}

TEST_F(Claimer, AlreadyFiredParentStartsNoTicks) {
  config_.Interval = 0.01;
  std::stop_source parent;
  parent.request_stop();
  auto claimer = start(parent.get_token());
  EXPECT_TRUE(claimer->waitForTasks(5s));
  EXPECT_LE(countRequests(*platform_, "/list"), 0u);
  EXPECT_TRUE(claimer->GetStatus().IsActive);
}

TEST_F(Claimer, DroppedRunningClaimerLivesUntilItsTasksEnd) {
  config_.Interval = 0.02;
  platform_->script(Endpoint::List, Reply::usual().after(50ms));
  std::stop_source parent;
  std::weak_ptr<AutoClaimer> watch;
  {
    EngineOptions options;
    options.echo = [](std::string_view) {};
    auto claimer = StartAutoClaiming(parent.get_token(), config_, options);
    ASSERT_TRUE(claimer.has_value());
    watch = *claimer;
  }  // the only holder lets go while it runs
  ASSERT_TRUE(eventually([&] { return countRequests(*platform_, "/list") >= 3; }));
  EXPECT_FALSE(watch.expired());
  parent.request_stop();
  EXPECT_TRUE(eventually([&] { return watch.expired(); }));
}

}  // namespace
}  // namespace quorvane::claim
