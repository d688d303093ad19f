// Platform faults as the page meets them: a lookup rejects with the failure's text, and an
// account task's status carries it as LastError until the platform recovers. No text and no
// log line holds the login cookie (the fixture's teardown checks the log and the echo).
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "backend/backend_test_support.h"
#include "backend/binding.h"
#include "claim/claim_test_support.h"

namespace quorvane::backend {
namespace {

using namespace std::chrono_literals;
using fake::Endpoint;
using fake::FakePlatform;
using fake::Reply;
using nlohmann::json;
using testing::kSecretCookie;

// Short enough that the hang and the drip end quickly: 500 bytes at one byte per 150 ms would take
// 75 s, far beyond this limit.
constexpr auto kRequestLimit = 600ms;
// The longest a status may take to show a failure or a recovery. It is an upper bound: polling
// ends as soon as the condition holds.
constexpr auto kPatience = 40s;

struct Fault {
  const char* name;  // of the case: one per fault, so that a system can leave out one of them
  std::function<void(FakePlatform&, Endpoint)> arrange;
  std::vector<std::string> parts;  // of the failure's text
};

const std::vector<Fault>& faults() {
  static const std::vector<Fault> all{
      {"Hang",
       [](FakePlatform& p, Endpoint e) { p.script(e, Reply::hang()); },
       {"Operation timed out after"}},
      {"Drip",
       [](FakePlatform& p, Endpoint e) { p.script(e, Reply::bulk(500).dripping(1, 150ms)); },
       {"Operation timed out after", " out of 500 bytes received"}},
      {"ResetMidBody",
       [](FakePlatform& p, Endpoint e) {
         p.script(e, Reply::answer(200, R"({"errno":0,"errmsg":""})").resettingAfter(5));
       },
       {"Connection reset by peer"}},
      {"RedirectLoop",
       [](FakePlatform& p, Endpoint e) {
         p.script(e, Reply::redirect(302, "/a"));
         p.routePath("/a", Reply::redirect(302, "/b"));
         p.routePath("/b", Reply::redirect(302, "/a"));
       },
       {"stopped after 10 redirects"}},
      {"FiftyMegabyteBody",
       [](FakePlatform& p, Endpoint e) { p.script(e, Reply::bulk(50'000'000)); },
       {fmt::format("reply body larger than {} bytes", platform::kMaxReplyBytes)}},
      {"NotJson",
       [](FakePlatform& p, Endpoint e) { p.script(e, Reply::answer(200, "<html/>")); },
       {"json: "}},
  };
  return all;
}

class BackendFaults : public testing::BackendTest,
                      public ::testing::WithParamInterface<std::size_t> {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    // The same App, but with a request limit short enough for a test.
    platform::ClientOptions limits;
    limits.requestTimeout = kRequestLimit;
    AppOptions options;
    options.platformBaseUrl = platform_->baseUrl();
    options.client = limits;
    options.echo = [this](std::string_view line) { output_.add(line); };
    options.logger = Logger([this](std::string_view line) { log_.add(line); });
    app_ = testing::createApp(std::move(options));
    app_->startup({windowClosed_.get_token()});
  }

  const Fault& fault() const { return faults()[GetParam()]; }
};

TEST_P(BackendFaults, LookupsRejectWithTheFailureAndWorkAgainAfterwards) {
  Binding binding(*app_);
  struct Lookup {
    const char* operation;
    Endpoint endpoint;
    json arguments;
  };
  const Lookup lookups[] = {
      {"GetTaskLabels", Endpoint::Label, json::array({"audittask", kSecretCookie})},
      {"GetUserInfo", Endpoint::UserInfo, json::array({kSecretCookie})},
  };
  for (const auto& lookup : lookups) {
    SCOPED_TRACE(lookup.operation);
    platform_->clearScripts();
    fault().arrange(*platform_, lookup.endpoint);
    auto rejected = binding.callWithJson(lookup.operation, lookup.arguments);
    ASSERT_FALSE(rejected.has_value()) << rejected->dump();
    for (const auto& part : fault().parts) {
      EXPECT_NE(rejected.error().find(part), std::string::npos) << rejected.error();
    }
    EXPECT_EQ(rejected.error().find("SECRET-COOKIE"), std::string::npos) << rejected.error();

    platform_->clearScripts();
    auto served = binding.callWithJson(lookup.operation, lookup.arguments);
    ASSERT_TRUE(served.has_value()) << served.error();
    EXPECT_EQ(served->at("errno"), 0);
  }
}

TEST_P(BackendFaults, AccountTaskStatusCarriesTheFailureUntilThePlatformRecovers) {
  fault().arrange(*platform_, Endpoint::List);
  // Two items wait for the task; they are claimed once the list is served again.
  platform_->addItems(fake::kAuditTask, claim::testing::numberedItems(1, 2));
  claim::AutoClaimConfig task = config();
  task.Interval = 0.02;
  task.ConcurrentClaims = 2;
  task.ClaimLimit = 100;
  const MultiTaskResponse started = app_->StartAccountTask(task);
  ASSERT_TRUE(started.Success) << started.Message;
  auto claimer = testing::registry(*app_).find(started.TaskID);
  ASSERT_NE(claimer, nullptr);
  remember(std::move(claimer));  // waited for at teardown

  const std::string prefix = "获取任务列表出错：";
  ASSERT_TRUE(claim::testing::eventually(
      [&] { return app_->GetTaskStatus(started.TaskID).LastError.starts_with(prefix); }, kPatience))
      << app_->GetTaskStatus(started.TaskID).LastError;
  const AutoClaimStatusResponse failing = app_->GetTaskStatus(started.TaskID);
  EXPECT_TRUE(failing.Success);
  EXPECT_TRUE(failing.IsActive);
  EXPECT_EQ(failing.SuccessfulClaims, 0);
  for (const auto& part : fault().parts) {
    EXPECT_NE(failing.LastError.find(part), std::string::npos) << failing.LastError;
  }
  EXPECT_EQ(toJson(failing).dump().find("SECRET-COOKIE"), std::string::npos);

  platform_->clearScripts();
  ASSERT_TRUE(claim::testing::eventually(
      [&] {
        const auto status = app_->GetTaskStatus(started.TaskID);
        return status.SuccessfulClaims == 2 &&
               (status.LastError.empty() || status.LastError == "线索池中没任务");
      },
      kPatience))
      << app_->GetTaskStatus(started.TaskID).LastError;
  EXPECT_TRUE(app_->GetTaskStatus(started.TaskID).IsActive);
  EXPECT_TRUE(app_->StopTask(started.TaskID).Success);
  EXPECT_EQ(platform_->claimedIds(fake::kAuditTask).size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(EachFault, BackendFaults,
                         ::testing::Range<std::size_t>(0, faults().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           return std::string(faults()[info.param].name);
                         });

}  // namespace
}  // namespace quorvane::backend
