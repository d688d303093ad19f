#include "claim/auto_claimer.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <limits>
#include <optional>
#include <thread>

#include "claim/claim_test_support.h"
#include "platform/io_loop.h"

namespace quorvane::claim {
namespace {

using namespace std::chrono_literals;
using fake::Endpoint;
using fake::Reply;
using testing::eventually;
using testing::numberedItems;
using testing::Passes;

std::size_t countRequests(const fake::FakePlatform& platform, std::string_view part) {
  std::size_t count = 0;
  for (const auto& request : platform.requests()) {
    if (request.path.find(part) != std::string::npos) ++count;
  }
  return count;
}

// Over each way a platform may be reached: the engine behaves the same whatever carries it.
class Claimer : public ::testing::TestWithParam<fake::PlatformTransport> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform_);
    config_.ServerBaseURL = platform_->baseUrl();
    config_.Cookie = std::string(testing::kCookie);
  }

  void TearDown() override {
    // Every claimer a test started is stopped and its tasks have ended before
    // the fake platform goes away.
    for (auto& claimer : started_) {
      claimer->Stop();
      EXPECT_TRUE(testing::waitForTasks(*claimer, 10s));
    }
  }

  std::shared_ptr<AutoClaimer> start(std::stop_token parent = {}) {
    EngineOptions options(http_);
    options.echo = [this](std::string_view line) { echoes_.emplace_back(line); };
    options.loginCheckEvery = loginCheckEvery_;
    options.loginGate = loginGate_;
    auto claimer = StartAutoClaiming(std::move(parent), config_, options);
    EXPECT_TRUE(claimer.has_value()) << (claimer ? "" : claimer.error().message);
    if (!claimer) return nullptr;
    started_.push_back(*claimer);
    return *claimer;
  }

  // The passes of a claimer, driven by the test as a started claimer drives
  // them: the ledger is active until a stop or the limit.
  Passes runningPasses() {
    Passes passes(http_, *normaliseConfig(config_));
    EXPECT_TRUE(passes.ledger().activate());
    return passes;
  }

  // Transfers still under way on the loop, read on the loop's own thread.
  std::size_t transfersInFlight() {
    std::promise<std::size_t> count;
    auto counted = count.get_future();
    loop_.post([&] { count.set_value(loop_.transfersInFlight()); });
    return counted.get();
  }

  // The loop first, so that it outlives every claimer and pass of the test.
  const std::unique_ptr<platform::IoLoop> ownedLoop_ = platform::testing::startLoop();
  platform::IoLoop& loop_ = *ownedLoop_;
  std::unique_ptr<fake::FakePlatform> platform_ = testing::startPlatform(fake::over(GetParam()));
  platform::HttpClient http_{loop_, testing::reaching(platform_)};
  AutoClaimConfig config_;
  std::chrono::milliseconds loginCheckEvery_ = std::chrono::minutes(5);
  std::shared_ptr<LoginCheckGate> loginGate_;
  std::vector<std::string> echoes_;
  std::vector<std::shared_ptr<AutoClaimer>> started_;
};

TEST_P(Claimer, StartRefusesMissingAddressOrCookieWithoutEcho) {
  EngineOptions options(http_);
  options.echo = [this](std::string_view line) { echoes_.emplace_back(line); };
  AutoClaimConfig empty;
  EXPECT_EQ(StartAutoClaiming({}, empty, options).error().message, "server base URL is required");
  config_.Cookie.clear();
  EXPECT_EQ(StartAutoClaiming({}, config_, options).error().message, "cookie is required");
  EXPECT_TRUE(echoes_.empty());
}

TEST_P(Claimer, StartsRunningWithFreshStatusAndEchoesTheIntervalAsReceived) {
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

TEST_P(Claimer, TicksKeepComingWhilePassesWaitOnASlowPlatform) {
  config_.Interval = 0.05;
  platform_->script(Endpoint::List, Reply::usual().after(400ms));
  auto claimer = start();
  // Within ~0.5 s, ten or so passes start although none has finished yet.
  ASSERT_TRUE(eventually([&] { return countRequests(*platform_, "/list") >= 6; }, 5s));
  EXPECT_GE(claimer->GetStatus().ActiveTasks, 2);
}

TEST_P(Claimer, PassesBeyondTheCeilingAreSkippedUncounted) {
  config_.Interval = 0.01;
  config_.ConcurrentClaims = 1;  // ceiling 4
  platform_->script(Endpoint::List, Reply::hang());
  auto claimer = start();
  ASSERT_TRUE(eventually([&] { return claimer->GetStatus().ActiveTasks == 4; }));
  std::this_thread::sleep_for(100ms);  // ten more ticks
  auto status = claimer->GetStatus();
  EXPECT_EQ(status.ActiveTasks, 4);
  EXPECT_EQ(status.AttemptCount, 4);
  // Over TLS the later passes' polls wait for the host's first answer instead of opening a
  // connection each (platform/request_lanes.h); this one never comes within the test.
  EXPECT_EQ(countRequests(*platform_, "/list"), GetParam().tls ? 1u : 4u);
  claimer->Stop();
  platform_.reset();  // ends the hung requests; the passes record their failures
  EXPECT_TRUE(testing::waitForTasks(*claimer, 10s));
  EXPECT_EQ(claimer->GetStatus().ActiveTasks, 0);
  EXPECT_TRUE(claimer->GetStatus().LastError.starts_with("获取任务列表出错："));
}

TEST_P(Claimer, StopDuringAPassStillBooksItsClaims) {
  config_.Interval = 1000;
  platform_->addItems("audittask", numberedItems(1, 2));
  platform_->script(Endpoint::Claim, Reply::usual().after(300ms));
  platform_->scriptNext(Endpoint::List, Reply::json({{"errno", 1}}));
  auto claimer = runningPasses();
  claimer.run();
  ASSERT_EQ(claimer.status().AttemptCount, 1);
  ASSERT_EQ(claimer.status().ActiveTasks, 0);
  ASSERT_FALSE(claimer.status().LastError.empty());

  auto pass = claimer.start();  // a pass that began before the stop
  ASSERT_TRUE(eventually([&] { return countRequests(*platform_, "/claim") >= 1; }));
  claimer.ledger().stop();  // what Stop() does to the claimer's passes
  EXPECT_FALSE(claimer.status().IsActive);
  Passes::waitFor(pass);
  auto status = claimer.status();
  EXPECT_EQ(status.SuccessfulClaims, 2);
  EXPECT_EQ(status.LastError, "");
  EXPECT_FALSE(status.IsActive);
}

TEST_P(Claimer, StopsItselfAtTheLimitAndCountsPastIt) {
  config_.Interval = 1000;
  config_.ClaimLimit = 10;
  platform_->addItems("audittask", numberedItems(1, 1));
  platform_->scriptNext(Endpoint::Claim, Reply::json({{"errno", 0}, {"data", {{"success", 9}}}}));
  auto claimer = runningPasses();
  claimer.run();
  ASSERT_EQ(claimer.status().SuccessfulClaims, 9);
  EXPECT_TRUE(claimer.status().IsActive);

  platform_->addItems("audittask", numberedItems(2, 5));
  platform_->scriptNext(Endpoint::Claim, Reply::json({{"errno", 0}, {"data", {{"success", 3}}}}));
  claimer.run();
  auto status = claimer.status();
  EXPECT_EQ(status.SuccessfulClaims, 12);
  EXPECT_FALSE(status.IsActive);
  EXPECT_EQ(countRequests(*platform_, "/claim"), 2u);  // quota 1: one id sent
}

TEST_P(Claimer, LimitReachedStopsTheLoopAndNoMorePassesRun) {
  config_.Interval = 0.02;
  config_.ClaimLimit = 3;
  platform_->addItems("audittask", numberedItems(1, 10));
  auto claimer = start();
  ASSERT_TRUE(eventually([&] { return !claimer->GetStatus().IsActive; }));
  EXPECT_TRUE(testing::waitForTasks(*claimer, 5s));
  EXPECT_EQ(claimer->GetStatus().SuccessfulClaims, 3);
  EXPECT_EQ(platform_->claimedIds("audittask").size(), 3u);
  auto lists = countRequests(*platform_, "/list");
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(countRequests(*platform_, "/list"), lists);
}

TEST_P(Claimer, OverlappingPassesNeverClaimPastTheLimit) {
  // Passes start every 20 ms while each claim takes 150 ms: several passes see
  // the same total, and without reservations each would claim its own quota.
  config_.Interval = 0.02;
  config_.ClaimLimit = 5;
  config_.ConcurrentClaims = 2;
  platform_->addItems("audittask", numberedItems(1, 40));
  platform_->script(Endpoint::Claim, Reply::usual().after(150ms));
  auto claimer = start();
  ASSERT_TRUE(eventually([&] { return !claimer->GetStatus().IsActive; }));
  EXPECT_TRUE(testing::waitForTasks(*claimer, 10s));
  EXPECT_EQ(platform_->claimedIds("audittask").size(), 5u);
  EXPECT_EQ(countRequests(*platform_, "/claim"), 5u);
  auto status = claimer->GetStatus();
  EXPECT_EQ(status.SuccessfulClaims, 5);
  EXPECT_EQ(status.LastError, "");
  EXPECT_GT(status.AttemptCount, 2);  // passes did overlap
}

TEST_P(Claimer, ParentSignalEndsSchedulingButLeavesItActive) {
  config_.Interval = 0.02;
  std::stop_source parent;
  auto claimer = start(parent.get_token());
  ASSERT_TRUE(eventually([&] { return countRequests(*platform_, "/list") >= 2; }));
  parent.request_stop();
  EXPECT_TRUE(testing::waitForTasks(*claimer, 5s));
  auto lists = countRequests(*platform_, "/list");
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(countRequests(*platform_, "/list"), lists);
  EXPECT_TRUE(claimer->GetStatus().IsActive);
  claimer->Stop();
  EXPECT_FALSE(claimer->GetStatus().IsActive);
}

TEST_P(Claimer, AlreadyFiredParentStartsNoTicks) {
  config_.Interval = 0.01;
  std::stop_source parent;
  parent.request_stop();
  auto claimer = start(parent.get_token());
  EXPECT_TRUE(testing::waitForTasks(*claimer, 5s));
  EXPECT_LE(countRequests(*platform_, "/list"), 0u);
  EXPECT_TRUE(claimer->GetStatus().IsActive);
}

TEST_P(Claimer, DroppingTheOnlyHolderEndsTheTicks) {
  config_.Interval = 0.02;
  platform_->script(Endpoint::List, Reply::usual().after(50ms));  // passes stay under way
  std::weak_ptr<AutoClaimer> watch;
  {
    EngineOptions options(http_);
    options.echo = [](std::string_view) {};
    auto claimer = StartAutoClaiming({}, config_, options);
    ASSERT_TRUE(claimer.has_value());
    watch = *claimer;
    ASSERT_TRUE(eventually([&] { return countRequests(*platform_, "/list") >= 3; }));
  }  // the only holder lets go while it runs
  // Ticks hold the claimer weakly: it goes once a tick running now is done.
  EXPECT_TRUE(eventually([&] { return watch.expired(); }));
  // The passes it left under way end (the pool is empty, so a pass is its list request).
  ASSERT_TRUE(eventually([&] { return transfersInFlight() == 0; }));
  const auto lists = countRequests(*platform_, "/list");
  std::this_thread::sleep_for(200ms);  // ten periods
  EXPECT_EQ(countRequests(*platform_, "/list"), lists);
}

// The list requests the platform received at or after `since`.
std::size_t listsSince(const fake::FakePlatform& platform, fake::Clock::time_point since) {
  std::size_t count = 0;
  for (const auto& request : platform.requests()) {
    if (request.path.find("/list") != std::string::npos && request.receivedAt >= since) ++count;
  }
  return count;
}

TEST_P(Claimer, APlatformAskingToSlowDownGetsNoListRequestsForTheTimeItAsked) {
  config_.Interval = 0.02;
  platform_->scriptNext(fake::Endpoint::List, fake::Reply::answer(429, "", {{"Retry-After", "3"}}));
  auto claimer = start();
  ASSERT_TRUE(eventually([&] { return claimer->GetHealth().backoffUntil.has_value(); }));
  // Requests that ticks had sent before the refusal was read may still land just after it.
  std::this_thread::sleep_for(200ms);
  const auto throttled = fake::Clock::now();
  // Well inside the three seconds asked for: a slow machine only makes this window safer.
  std::this_thread::sleep_for(1300ms);
  EXPECT_EQ(listsSince(*platform_, throttled), 0u);
  // Then the ticks start passes again, and the first good list reply ends the back-off.
  ASSERT_TRUE(eventually([&] { return listsSince(*platform_, throttled) > 0; }));
  ASSERT_TRUE(eventually([&] { return !claimer->GetHealth().backoffUntil.has_value(); }));
  EXPECT_TRUE(claimer->GetHealth().lastListOk.has_value());
}

TEST_P(Claimer, WithBackOffSwitchedOffRefusalsDoNotStopTheTicks) {
  config_.Interval = 0.02;
  config_.ThrottleBackoff = false;
  platform_->script(fake::Endpoint::List, fake::Reply::answer(503, "", {{"Retry-After", "60"}}));
  const auto since = fake::Clock::now();
  auto claimer = start();
  ASSERT_TRUE(eventually([&] { return listsSince(*platform_, since) >= 5; }));
  EXPECT_FALSE(claimer->GetHealth().backoffUntil.has_value());
  EXPECT_FALSE(claimer->GetHealth().lastListOk.has_value());
}

TEST_P(Claimer, RefusedClaimsAreCountedWithThePlatformsLastMessage) {
  config_.Interval = 0.02;
  platform_->addItems("audittask", numberedItems(1, 2));
  platform_->script(fake::Endpoint::Claim,
                    fake::Reply::json({{"errno", 7}, {"errmsg", "已被他人领取"}}));
  auto claimer = start();
  ASSERT_TRUE(eventually([&] { return claimer->GetHealth().refused >= 2; }));
  EXPECT_EQ(claimer->GetHealth().lastRefusal, "已被他人领取");
  EXPECT_EQ(claimer->GetStatus().LastError, "");
}

TEST_P(Claimer, OnlyARefusedLoginLookupMarksTheLoginExpired) {
  struct Case {
    const char* name;
    std::function<void(fake::FakePlatform&)> arrange;
    bool expired;
  };
  const std::vector<Case> cases{
      {"refused: the cookie is not logged in", [](fake::FakePlatform&) {}, true},
      {"answered: the cookie is a user",
       [](fake::FakePlatform& p) {
         p.addUser(std::string(testing::kCookie), fake::UserProfile{.userName = "王老师"});
       },
       false},
      {"failed: the network says nothing of the login",
       [](fake::FakePlatform& p) {
         p.script(fake::Endpoint::UserInfo, fake::Reply::answer(500, ""));
       },
       false},
  };
  loginCheckEvery_ = 20ms;
  config_.Interval = 1000;
  for (const Case& c : cases) {
    platform_ = testing::startPlatform(fake::over(GetParam()));
    ASSERT_TRUE(platform_);
    http_ = platform::HttpClient(loop_, testing::reaching(platform_));
    config_.ServerBaseURL = platform_->baseUrl();
    c.arrange(*platform_);
    auto claimer = start();
    // Several lookups, so that a wrong answer would have had its chance to show.
    ASSERT_TRUE(eventually([&] {
      std::size_t lookups = 0;
      for (const auto& request : platform_->requests()) {
        if (request.path.find("/user/common/info") != std::string::npos) ++lookups;
      }
      return lookups >= 3;
    })) << c.name;
    EXPECT_EQ(claimer->GetHealth().loginExpired, c.expired) << c.name;
    claimer->Stop();
    EXPECT_TRUE(testing::waitForTasks(*claimer, 10s));
  }
}

// The periods here are an hour: only the look-up made as a claimer starts can be seen.
TEST_P(Claimer, LooksAtTheLoginAsItStartsOncePerAccountAMinute) {
  const auto profileLookups = [&] {
    std::size_t lookups = 0;
    for (const auto& request : platform_->requests()) {
      if (request.path.find("/user/common/info") != std::string::npos) ++lookups;
    }
    return lookups;
  };
  loginCheckEvery_ = std::chrono::hours(1);
  loginGate_ = std::make_shared<LoginCheckGate>();
  config_.Interval = 1000;
  // No user is registered: the platform refuses the cookie's profile.
  auto first = start();
  ASSERT_TRUE(eventually([&] { return first->GetHealth().loginExpired; }));
  EXPECT_EQ(profileLookups(), 1u);

  // A second task of the same account within the minute asks nothing; another account does.
  auto second = start();
  config_.Cookie = "other=account";
  auto third = start();
  ASSERT_TRUE(eventually([&] { return third->GetHealth().loginExpired; }));
  EXPECT_EQ(profileLookups(), 2u);
  EXPECT_FALSE(second->GetHealth().loginExpired);
}

INSTANTIATE_TEST_SUITE_P(EachTransport, Claimer, ::testing::ValuesIn(fake::kEveryTransport),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NextTick, FollowsTheClockMergesMissedTicksAndEndsWithIt) {
  using std::chrono::nanoseconds;
  constexpr nanoseconds kPeriod{100};
  constexpr nanoseconds kNoEnd{std::numeric_limits<std::int64_t>::max()};
  struct Case {
    const char* name;
    std::int64_t tick;
    nanoseconds elapsed;
    nanoseconds period;
    nanoseconds headroom;
    std::optional<std::int64_t> next;
  };
  const Case cases[] = {
      {"on time", 1, nanoseconds(100), kPeriod, kNoEnd, 2},
      {"late within the period", 1, nanoseconds(199), kPeriod, kNoEnd, 2},
      {"a clock behind the tick never goes back", 3, nanoseconds(120), kPeriod, kNoEnd, 4},
      {"missed ticks merge into one", 1, nanoseconds(450), kPeriod, kNoEnd, 5},
      {"a tick due right now counts as missed", 1, nanoseconds(400), kPeriod, kNoEnd, 5},
      {"the last tick the clock holds", 1, nanoseconds(100), kPeriod, nanoseconds(299), 2},
      {"none past the clock's headroom", 2, nanoseconds(200), kPeriod, nanoseconds(299),
       std::nullopt},
      {"missed ticks that run past the headroom", 1, nanoseconds(1000), kPeriod, nanoseconds(500),
       std::nullopt},
      {"the clamped period has no second tick", 1, nanoseconds(5), kNoEnd, kNoEnd, std::nullopt},
      {"period 0", 1, nanoseconds(100), nanoseconds(0), kNoEnd, std::nullopt},
      {"negative period", 1, nanoseconds(100), nanoseconds(-100), kNoEnd, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(nextTick(c.tick, c.elapsed, c.period, c.headroom), c.next) << c.name;
  }
}

}  // namespace
}  // namespace quorvane::claim
