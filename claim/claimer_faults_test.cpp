// Running claimers against every way the platform can fail the list or the claim request: the
// status names the failure, the claimer stays active and keeps starting passes, and once the
// platform behaves again the waiting items are claimed.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "claim/auto_claimer.h"
#include "claim/claim_test_support.h"
#include "claim/claim_texts.h"
#include "platform/io_loop.h"

namespace quorvane::claim {
namespace {

using namespace std::chrono_literals;
using fake::Endpoint;
using fake::FakePlatform;
using fake::Reply;
using testing::eventually;
using testing::numberedItems;

constexpr std::string_view kCookie = "sid=CLAIMER-FAULT-COOKIE-8086";
constexpr std::string_view kCookieSecret = "CLAIMER-FAULT-COOKIE";
constexpr auto kRequestLimit = 600ms;
constexpr auto kPatience = 40s;  // generous: a loaded machine may be slow, never wrong
constexpr std::int64_t kItems = 3;
const std::string kCapText =
    fmt::format("reply body larger than {} bytes", platform::kMaxReplyBytes);

// Which request of a pass a fault hits, and the start of the text a failed pass leaves.
struct Target {
  const char* name;
  Endpoint endpoint;
  std::string_view failurePrefix;  // a format with one {} for the error
  std::string path;
};

const std::vector<Target>& targets() {
  static const std::vector<Target> all{
      {"List", Endpoint::List, texts::kListRequestFailed, "/edushop/question/audittask/list?"},
      {"Claim", Endpoint::Claim, texts::kClaimsFailed, "/edushop/question/audittaskcommit/claim"},
  };
  return all;
}

struct Fault {
  const char* name;
  std::function<void(FakePlatform&, Endpoint)> arrange;
  // Parts of the platform error inside LastError (after the pass's prefix); empty: the claim
  // reply is readable and the pass completes with nothing granted.
  std::function<std::vector<std::string>(const std::string& baseUrl, const Target&)> errorParts;
  bool readableAsClaimReply = false;
  // Long enough for the fault to show as itself rather than as the request limit.
  std::chrono::milliseconds requestLimit = kRequestLimit;
  // Every poll meets the request limit. Over TLS the polls queue for a connection behind the
  // ones the platform sits on (platform/request_lanes.h), and one that waited away most of its
  // limit is answered without being sent: the last error may then be that answer.
  bool pollsTimeOut = false;
};

constexpr std::string_view kAnsweredInTheLane = "no answer within ";
constexpr std::string_view kCutStream = "was not closed cleanly";

const std::vector<Fault>& faults() {
  // A claim reply granting one item: cut or dripped, it never arrives whole.
  static const std::string granted = R"({"errno":0,"errmsg":"","data":{"success":1}})";
  static const std::vector<Fault> all{
      {"ResetMidBody",
       [](FakePlatform& p, Endpoint e) {
         p.script(e, Reply::answer(200, granted).resettingAfter(10));
       },
       [](const std::string&, const Target&) -> std::vector<std::string> {
         return {"Recv failure: Connection reset by peer"};
       }},
      {"HangPastTheRequestLimit", [](FakePlatform& p, Endpoint e) { p.script(e, Reply::hang()); },
       [](const std::string&, const Target&) -> std::vector<std::string> {
         return {"Operation timed out after"};
       },
       false, kRequestLimit, true},
      {"BodyDrippedPastTheRequestLimit",
       [](FakePlatform& p, Endpoint e) { p.script(e, Reply::bulk(1000).dripping(1, 150ms)); },
       [](const std::string&, const Target&) -> std::vector<std::string> {
         return {"Operation timed out after", " out of 1000 bytes received"};
       },
       false, kRequestLimit, true},
      {"ServerError", [](FakePlatform& p, Endpoint e) { p.script(e, Reply::answer(503, "")); },
       [](const std::string& base, const Target& t) -> std::vector<std::string> {
         return {"HTTP error! status: 503, URL: " + base + t.path};
       }},
      {"RedirectWithoutLocation",
       [](FakePlatform& p, Endpoint e) { p.script(e, Reply::redirect(302, "")); },
       [](const std::string& base, const Target& t) -> std::vector<std::string> {
         return {"HTTP error! status: 302, URL: " + base + t.path};
       }},
      {"RedirectToAServerError",
       [](FakePlatform& p, Endpoint e) {
         p.script(e, Reply::redirect(307, "/maintenance"));
         p.routePath("/maintenance", Reply::answer(502, ""));
       },
       [](const std::string& base, const Target& t) -> std::vector<std::string> {
         return {"HTTP error! status: 502, URL: " + base + t.path};
       }},
      {"RedirectLoop",
       [](FakePlatform& p, Endpoint e) {
         p.script(e, Reply::redirect(302, "/loop/a"));
         p.routePath("/loop/a", Reply::redirect(302, "/loop/b"));
         p.routePath("/loop/b", Reply::redirect(302, "/loop/a"));
       },
       [](const std::string& base, const Target&) -> std::vector<std::string> {
         return {fmt::format("GET \"{}/loop/b\": stopped after 10 redirects", base)};
       }},
      {"BodyNotJson",
       [](FakePlatform& p, Endpoint e) { p.script(e, Reply::answer(200, "<html>登录</html>")); },
       [](const std::string&, const Target&) -> std::vector<std::string> {
         return {"json: ", "parse error"};
       }},
      {"ErrnoAsText",
       [](FakePlatform& p, Endpoint e) {
         p.script(e, Reply::answer(200, R"({"errno":"0","errmsg":"","data":null})"));
       },
       [](const std::string&, const Target&) -> std::vector<std::string> {
         return {"json: cannot read string into field ", "errno"};
       }},
      {"DataAsArray",
       [](FakePlatform& p, Endpoint e) {
         p.script(e, Reply::answer(200, R"({"errno":0,"errmsg":"","data":[1]})"));
       },
       [](const std::string&, const Target&) -> std::vector<std::string> {
         return {"json: cannot read array into record "};
       },
       true},
      {"ListAsObject",
       [](FakePlatform& p, Endpoint e) {
         p.script(e, Reply::answer(200, R"({"errno":0,"errmsg":"","data":{"list":{"taskID":1}}})"));
       },
       [](const std::string&, const Target&) -> std::vector<std::string> {
         return {"json: cannot read object into field "};
       },
       true},
      {"FiftyMegabyteBody",
       [](FakePlatform& p, Endpoint e) { p.script(e, Reply::bulk(50'000'000)); },
       [](const std::string&, const Target&) -> std::vector<std::string> { return {kCapText}; },
       // Several 32 MiB transfers at once take a while on a busy (or sanitized) build.
       false, 30s},
  };
  return all;
}

AutoClaimConfig quickConfig(const std::string& baseUrl) {
  AutoClaimConfig config;
  config.ServerBaseURL = baseUrl;
  config.Cookie = std::string(kCookie);
  config.Interval = 0.02;
  config.ConcurrentClaims = 2;  // a ceiling of 4 passes
  config.MaxPages = 1;
  config.ClaimLimit = 100;  // never reached: the claimer must not stop on its own
  // Every fault here is met at full pace; the back-off on 429 and 503 has tests of its own.
  config.ThrottleBackoff = false;
  return *normaliseConfig(config);
}

// `loop` must outlive the claimer.
std::shared_ptr<AutoClaimer> startQuick(platform::IoLoop& loop, const AutoClaimConfig& config,
                                        std::chrono::milliseconds requestLimit = kRequestLimit,
                                        std::string trustedPem = {}) {
  platform::ClientOptions options;
  options.requestTimeout = requestLimit;
  options.extraCaPem = std::move(trustedPem);
  EngineOptions engine(platform::HttpClient(loop, options));
  engine.echo = [](std::string_view) {};
  auto started = StartAutoClaiming({}, config, engine);
  EXPECT_TRUE(started.has_value()) << (started ? "" : started.error().message);
  return started ? *started : nullptr;
}

// The claimer is still active and starts further passes.
void expectStillRunning(const AutoClaimer& claimer) {
  const ClaimStatus before = claimer.GetStatus();
  EXPECT_TRUE(before.IsActive);
  EXPECT_TRUE(eventually(
      [&] { return claimer.GetStatus().AttemptCount >= before.AttemptCount + 3; }, kPatience))
      << "passes stopped at " << claimer.GetStatus().AttemptCount;
  EXPECT_TRUE(claimer.GetStatus().IsActive);
}

// With the platform behaving again, every waiting item is claimed and the status says so: the
// count, the reply, and soon no error other than an empty pool. (A pass that hung through the
// recovery may still write its failure when it ends; the passes after it replace it.)
void expectRecovery(FakePlatform& platform, const AutoClaimer& claimer) {
  ASSERT_TRUE(eventually([&] { return claimer.GetStatus().SuccessfulClaims == kItems; }, kPatience))
      << "claimed " << claimer.GetStatus().SuccessfulClaims << ", last error "
      << claimer.GetStatus().LastError;
  EXPECT_EQ(platform.claimedIds(fake::kAuditTask).size(), static_cast<std::size_t>(kItems));
  EXPECT_TRUE(eventually(
      [&] {
        const std::string error = claimer.GetStatus().LastError;
        return error.empty() || error == texts::kNothingToClaim;
      },
      kPatience))
      << claimer.GetStatus().LastError;
  const ClaimStatus status = claimer.GetStatus();
  EXPECT_TRUE(status.IsActive);
  EXPECT_TRUE(status.LastResponse);
  EXPECT_EQ(status.SuccessfulClaims, kItems);
}

class ClaimerFaults
    : public ::testing::TestWithParam<std::tuple<std::size_t, std::size_t, std::size_t>> {
 protected:
  const Fault& fault() const { return faults().at(std::get<0>(GetParam())); }
  const Target& target() const { return targets().at(std::get<1>(GetParam())); }
  const fake::PlatformTransport& transport() const {
    return fake::kEveryTransport[std::get<2>(GetParam())];
  }

  void TearDown() override {
    if (claimer_) {
      claimer_->Stop();
      // Hung requests end at the request limit, so the passes end soon after.
      EXPECT_TRUE(testing::waitForTasks(*claimer_, kPatience));
    }
  }

  const std::unique_ptr<platform::IoLoop> ownedLoop_ =
      platform::testing::startLoop();  // before the claimer, which it outlives
  platform::IoLoop& loop_ = *ownedLoop_;
  std::shared_ptr<AutoClaimer> claimer_;
};

TEST_P(ClaimerFaults, StatusNamesTheFaultAndTheClaimerRecovers) {
  auto platform = testing::startPlatform(fake::over(transport()));
  ASSERT_TRUE(platform);
  platform->addItems(fake::kAuditTask, numberedItems(1, kItems));
  fault().arrange(*platform, target().endpoint);
  claimer_ = startQuick(loop_, quickConfig(platform->baseUrl()), fault().requestLimit,
                        platform->caCertPem());
  ASSERT_TRUE(claimer_);

  if (target().endpoint == Endpoint::Claim && fault().readableAsClaimReply) {
    // The claim reply's data has no fixed shape: the pass completes, granting nothing.
    ASSERT_TRUE(
        eventually([&] { return claimer_->GetStatus().LastResponse != nullptr; }, kPatience));
    EXPECT_EQ(claimer_->GetStatus().LastError, "");
    EXPECT_EQ(claimer_->GetStatus().SuccessfulClaims, 0);
  } else {
    const std::string prefix = fmt::format(fmt::runtime(target().failurePrefix), "");
    ASSERT_TRUE(
        eventually([&] { return claimer_->GetStatus().LastError.starts_with(prefix); }, kPatience))
        << "last error: " << claimer_->GetStatus().LastError;
    const std::string lastError = claimer_->GetStatus().LastError;
    const bool answeredInTheLane = fault().pollsTimeOut && transport().tls &&
                                   target().endpoint == Endpoint::List &&
                                   lastError.find(kAnsweredInTheLane) != std::string::npos;
    // Over HTTP/2 libcurl may word a reset as the stream it cut, as the bytes happen to fall.
    const bool cutStream = transport().http2 && std::string_view(fault().name) == "ResetMidBody" &&
                           lastError.find(kCutStream) != std::string::npos;
    if (!answeredInTheLane && !cutStream) {
      for (const std::string& part : fault().errorParts(platform->baseUrl(), target())) {
        EXPECT_NE(lastError.find(part), std::string::npos)
            << "missing \"" << part << "\" in " << lastError;
      }
    }
    EXPECT_EQ(lastError.find(kCookieSecret), std::string::npos) << lastError;
    EXPECT_EQ(claimer_->GetStatus().SuccessfulClaims, 0);
  }
  expectStillRunning(*claimer_);
  EXPECT_TRUE(platform->claimedIds(fake::kAuditTask).empty());

  platform->clearScripts();
  expectRecovery(*platform, *claimer_);
}

std::string cellName(const ::testing::TestParamInfo<ClaimerFaults::ParamType>& info) {
  return std::string(faults().at(std::get<0>(info.param)).name) + "_At" +
         targets().at(std::get<1>(info.param)).name + "_" +
         fake::kEveryTransport[std::get<2>(info.param)].name;
}

INSTANTIATE_TEST_SUITE_P(
    ListAndClaim, ClaimerFaults,
    ::testing::Combine(::testing::Range<std::size_t>(0, faults().size()),
                       ::testing::Range<std::size_t>(0, targets().size()),
                       ::testing::Range<std::size_t>(0, std::size(fake::kEveryTransport))),
    cellName);

// Refused connections hit every request at once, so they get a test of their own: the
// platform is down when the claimer starts and comes back on the same address.
TEST(ClaimerFaultsAlone, PlatformDownThenBackOnTheSameAddress) {
  auto first = testing::startPlatform();
  ASSERT_TRUE(first);
  const std::uint16_t port = first->port();
  const std::string baseUrl = first->baseUrl();
  first.reset();

  const auto ownedLoop = platform::testing::startLoop();
  platform::IoLoop& loop = *ownedLoop;
  auto claimer = startQuick(loop, quickConfig(baseUrl));
  ASSERT_TRUE(claimer);
  const std::string prefix = fmt::format(texts::kListRequestFailed, "");
  ASSERT_TRUE(
      eventually([&] { return claimer->GetStatus().LastError.starts_with(prefix); }, kPatience));
  const std::string lastError = claimer->GetStatus().LastError;
  EXPECT_NE(lastError.find("Failed to connect"), std::string::npos) << lastError;
  EXPECT_EQ(lastError.find(kCookieSecret), std::string::npos) << lastError;
  expectStillRunning(*claimer);

  auto back = FakePlatform::start({.port = port});
  ASSERT_TRUE(back.has_value()) << back.error();
  (*back)->addItems(fake::kAuditTask, numberedItems(1, kItems));
  expectRecovery(**back, *claimer);
  claimer->Stop();
  EXPECT_TRUE(testing::waitForTasks(*claimer, kPatience));
}

// A claim reply whose success is negative grants nothing. Booked as it reads, it would lower the
// count (-1e300 even to the int64 minimum, and the next quota computation would overflow) and
// let the claimer claim past its limit.
TEST(ClaimerFaultsAlone, NegativeSuccessNeitherLowersTheCountNorLiftsTheLimit) {
  for (const double success : {-1e300, -1.0}) {
    SCOPED_TRACE(success);
    auto platform = testing::startPlatform();
    ASSERT_TRUE(platform);
    platform->addItems(fake::kAuditTask, numberedItems(1, 10));
    // The first list shows one item, and the first claim reply grants the negative count; that
    // reply claims nothing in the pool, so the item stays to be claimed again.
    platform->scriptNext(Endpoint::List,
                         Reply::json({{"errno", 0}, {"data", {{"list", {{{"taskID", 1}}}}}}}));
    platform->scriptNext(
        Endpoint::Claim,
        Reply::json({{"errno", 0}, {"errmsg", ""}, {"data", {{"success", success}}}}));
    AutoClaimConfig config = quickConfig(platform->baseUrl());
    config.ClaimLimit = 3;
    const auto ownedLoop = platform::testing::startLoop();
    platform::IoLoop& loop = *ownedLoop;
    auto claimer = startQuick(loop, config);
    ASSERT_TRUE(claimer);

    std::int64_t lowest = 0;
    ASSERT_TRUE(eventually(
        [&] {
          const ClaimStatus status = claimer->GetStatus();
          lowest = std::min(lowest, status.SuccessfulClaims);
          return !status.IsActive;
        },
        kPatience))
        << "claimed " << claimer->GetStatus().SuccessfulClaims;
    EXPECT_TRUE(testing::waitForTasks(*claimer, kPatience));
    EXPECT_EQ(lowest, 0);
    const ClaimStatus status = claimer->GetStatus();
    EXPECT_EQ(status.SuccessfulClaims, 3);
    EXPECT_EQ(status.LastError, "");
    EXPECT_EQ(platform->claimedIds(fake::kAuditTask).size(), 3u);
    // Three granted by the pool, and the one that the negative reply answered.
    std::size_t claims = 0;
    for (const auto& request : platform->requests()) {
      if (request.path.ends_with("/claim")) ++claims;
    }
    EXPECT_GE(claims, 4u);
  }
}

}  // namespace
}  // namespace quorvane::claim
