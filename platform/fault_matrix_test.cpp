// Every platform request against every way the platform can fail it: each fault ends as an
// error value that says what happened and never holds the login cookie, or (where the reply is
// readable after all) as a record; and the same client works again once the fault is gone.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform_client.h"
#include "platform/platform_test_support.h"
#include "tests/fake_platform/platform_transports.h"
#include "tools/loopback_http/socket_api.h"
#include "tools/sandbox/fake_platform.h"

namespace quorvane::platform {
namespace {

using namespace std::chrono_literals;
using fake::Endpoint;
using fake::FakePlatform;
using fake::Reply;
using nlohmann::json;
using testing::BlockingClient;

constexpr std::string_view kCookie = "sid=FAULT-MATRIX-SECRET-COOKIE-5150";
constexpr std::string_view kCookieSecret = "SECRET-COOKIE";
// Short for the tests; production allows 60 s. The drip sends a byte every quarter of it, so
// no pause ever reaches the limit: only the whole-request limit can end the transfer.
constexpr auto kRequestLimit = 800ms;
constexpr auto kDripEvery = 200ms;
// libcurl's timer may fire a hair before our clock says the limit is up.
constexpr auto kNearTheLimit = kRequestLimit - 100ms;
// Each hop of a slow redirect chain is well inside the limit, the whole chain far beyond it: the
// one deadline ends it, where a limit per hop would let it run all ten hops (3.3 s) or more.
constexpr auto kSlowHop = 300ms;
constexpr auto kWithinOneLimit = kRequestLimit + 1200ms;
constexpr std::size_t kFiftyMegabytes = 50'000'000;
const std::string kCapText = fmt::format("reply body larger than {} bytes", kMaxReplyBytes);

// A port on which nothing listens, held so no one else can take it while the test runs:
// bound, never listening, so a connection to it is refused.
class RefusingPort {
 public:
  RefusingPort() : port_(loopback::reserveRefusingPort()) {
    EXPECT_NE(port_.socket, loopback::kNoSocket);
  }
  ~RefusingPort() {
    if (port_.socket != loopback::kNoSocket) loopback::closeSocket(port_.socket);
  }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  std::string baseUrl(bool tls) const {
    return fmt::format("{}://127.0.0.1:{}", tls ? "https" : "http", port_.port);
  }

 private:
  loopback::SocketLibrary sockets_;  // first: the port needs it
  loopback::Listener port_;
};

// One request of the client: how to send it and what its reply looks like.
struct Request {
  const char* name;
  Endpoint endpoint;
  const char* method;
  std::string pathAndQuery;
  // Sends it; the decoded record as JSON, or the error.
  std::function<Result<json>(const BlockingClient&, const std::string& baseUrl)> send;
  // A reply of the platform's shape whose list member holds an object instead.
  std::string listAsObject;
  // The claim reply's data has no fixed shape: any kind of data is read.
  bool dataOfAnyShape = false;
};

template <class T>
Result<json> asJson(const Result<T>& reply) {
  if (!reply) return std::unexpected(reply.error());
  return toJson(*reply);
}

const std::vector<Request>& requests() {
  static const std::vector<Request> all{
      {"GetAuditTaskList", Endpoint::List, "GET",
       "/edushop/question/audittask/list?clueID=&clueType=1&pn=1&rn=20&step=1&subject=2",
       [](const BlockingClient& client, const std::string& base) {
         return asJson(client.GetAuditTaskList(ListQuery{}, base, kCookie));
       },
       R"({"errno":0,"errmsg":"","data":{"total":1,"list":{"taskID":1}}})"},
      {"ClaimAuditTask", Endpoint::Claim, "POST", "/edushop/question/audittaskcommit/claim",
       [](const BlockingClient& client, const std::string& base) {
         const std::vector<std::string> ids{"101"};
         return asJson(client.ClaimAuditTask(ids, "audittask", base, kCookie));
       },
       R"({"errno":0,"errmsg":"","data":{"success":{"list":{}}}})", true},
      {"GetAuditTaskLabel", Endpoint::Label, "GET", "/edushop/question/audittask/getlabel",
       [](const BlockingClient& client, const std::string& base) {
         return asJson(client.GetAuditTaskLabel("audittask", base, kCookie));
       },
       R"({"errno":0,"errmsg":"","data":{"filter":{"id":"step"}}})"},
      {"GetUserInfo", Endpoint::UserInfo, "GET", "/edushop/user/common/info",
       [](const BlockingClient& client, const std::string& base) {
         return asJson(client.GetUserInfo(base, kCookie));
       },
       R"({"errno":0,"errmsg":"","data":{"roleNames":{"a":1}}})"},
  };
  return all;
}

// Where one request of the matrix goes, for building the texts expected of it.
struct Cell {
  const Request& request;
  std::string baseUrl;
  const fake::PlatformTransport& transport;
  std::string url() const { return baseUrl + request.pathAndQuery; }
  std::string transportPrefix() const { return fmt::format("{} \"{}\": ", request.method, url()); }
};

// What a fault must end as: an error of a kind whose text holds every part (or is exactly the
// text given), or a readable record.
struct Outcome {
  std::optional<ErrorKind> kind{};  // empty: a record
  std::vector<std::string> errorParts{};
  std::optional<std::string> exactError{};
};

Outcome record() {
  return {};
}

Outcome error(ErrorKind kind, std::vector<std::string> parts) {
  return {kind, std::move(parts)};
}

Outcome exactly(ErrorKind kind, std::string text) {
  return {kind, {}, std::move(text)};
}

struct Fault {
  const char* name;
  // Scripts the fault as the standing reply of the request's endpoint.
  std::function<void(FakePlatform&, const Request&)> arrange;
  std::function<Outcome(const Cell&)> expect;
  bool refusedConnection = false;
  // The request may not end before this; it must end all the same.
  std::chrono::milliseconds endsNoSooner{0};
  // When set, a generous bound on how long it may take: for faults that a wrong limit would
  // drag out far beyond it.
  std::optional<std::chrono::milliseconds> endsWithin{};
};

Outcome statusError(long status, const std::string& url) {
  return exactly(ErrorKind::HttpStatus,
                 fmt::format("HTTP error! status: {}, URL: {}", status, url));
}

const std::vector<Fault>& faults() {
  static const std::vector<Fault> all{
      {"ConnectionRefused", [](FakePlatform&, const Request&) {},
       [](const Cell& c) {
         return error(ErrorKind::Transport,
                      {c.transportPrefix(), "Failed to connect", "Couldn't connect to server"});
       },
       true},
      {"ResetMidBody",
       [](FakePlatform& p, const Request& r) { p.script(r.endpoint, Reply::resetAfter(10)); },
       [](const Cell& c) {
         // Over HTTP/2 libcurl words it as the reset read by the socket or as the stream it
         // cut ("HTTP/2 stream 1 was not closed cleanly"), as the bytes happen to fall.
         if (c.transport.http2) return error(ErrorKind::Transport, {c.transportPrefix()});
         return error(ErrorKind::Transport,
                      {c.transportPrefix(), "Recv failure: Connection reset by peer"});
       }},
      {"HangPastTheRequestLimit",
       [](FakePlatform& p, const Request& r) { p.script(r.endpoint, Reply::hang()); },
       [](const Cell& c) {
         return error(ErrorKind::Timeout,
                      {c.transportPrefix(), "Operation timed out after", " with 0 bytes received"});
       },
       false, kNearTheLimit},
      {"BodyDrippedPastTheRequestLimit",
       [](FakePlatform& p, const Request& r) {
         p.script(r.endpoint, Reply::bulk(1000).dripping(1, kDripEvery));
       },
       [](const Cell& c) {
         // Some bytes came, far from all: the transfer was under way when the limit ended it.
         return error(ErrorKind::Timeout, {c.transportPrefix(), "Operation timed out after",
                                           " out of 1000 bytes received"});
       },
       false, kNearTheLimit},
      {"ServerError",
       [](FakePlatform& p, const Request& r) {
         p.script(r.endpoint, Reply::answer(503, "<html>Service Unavailable</html>"));
       },
       [](const Cell& c) { return statusError(503, c.url()); }},
      {"RedirectWithoutLocation",
       [](FakePlatform& p, const Request& r) { p.script(r.endpoint, Reply::redirect(302, "")); },
       [](const Cell& c) { return statusError(302, c.url()); }},
      {"RedirectToAServerError",
       [](FakePlatform& p, const Request& r) {
         p.script(r.endpoint, Reply::redirect(307, "/maintenance"));
         p.routePath("/maintenance", Reply::answer(502, "bad gateway"));
       },
       // The status is the last reply's; the address stays the one that was asked for.
       [](const Cell& c) { return statusError(502, c.url()); }},
      {"RedirectLoop",
       [](FakePlatform& p, const Request& r) {
         p.script(r.endpoint, Reply::redirect(302, "/loop/a"));
         p.routePath("/loop/a", Reply::redirect(302, "/loop/b"));
         p.routePath("/loop/b", Reply::redirect(302, "/loop/a"));
       },
       [](const Cell& c) {
         // Ten hops (a, b, a, ...) after the first: the eleventh request is to /loop/b.
         return exactly(ErrorKind::Transport,
                        fmt::format("GET \"{}/loop/b\": stopped after 10 redirects", c.baseUrl));
       }},
      {"SlowRedirectChain",
       [](FakePlatform& p, const Request& r) {
         p.script(r.endpoint, Reply::redirect(307, "/slow/a").after(kSlowHop));
         p.routePath("/slow/a", Reply::redirect(307, "/slow/b").after(kSlowHop));
         p.routePath("/slow/b", Reply::redirect(307, "/slow/a").after(kSlowHop));
       },
       [](const Cell& c) {
         // Which hop the deadline catches depends on the machine's pace; it is one of the chain's.
         return error(ErrorKind::Timeout,
                      {fmt::format("{} \"{}/slow/", c.request.method, c.baseUrl)});
       },
       false, kNearTheLimit, kWithinOneLimit},
      {"BodyNotJson",
       [](FakePlatform& p, const Request& r) {
         p.script(r.endpoint, Reply::answer(200, "<html><body>登录已过期</body></html>",
                                            {{"Content-Type", "text/html"}}));
       },
       [](const Cell&) {
         return error(ErrorKind::Decode, {"json: ", "parse error"});
       }},
      {"ErrnoAsText",
       [](FakePlatform& p, const Request& r) {
         p.script(r.endpoint, Reply::answer(200, R"({"errno":"0","errmsg":"","data":null})"));
       },
       [](const Cell&) {
         return error(ErrorKind::Decode, {"json: cannot read string into field ", "errno"});
       }},
      {"DataAsArray",
       [](FakePlatform& p, const Request& r) {
         p.script(r.endpoint, Reply::answer(200, R"({"errno":0,"errmsg":"","data":[1,2]})"));
       },
       [](const Cell& c) {
         if (c.request.dataOfAnyShape) return record();
         return error(ErrorKind::Decode, {"json: cannot read array into record "});
       }},
      {"ListAsObject",
       [](FakePlatform& p, const Request& r) {
         p.script(r.endpoint, Reply::answer(200, r.listAsObject));
       },
       [](const Cell& c) {
         if (c.request.dataOfAnyShape) return record();
         return error(ErrorKind::Decode, {"json: cannot read object into field "});
       }},
      {"FiftyMegabyteBody",
       [](FakePlatform& p, const Request& r) {
         p.script(r.endpoint, Reply::bulk(kFiftyMegabytes));
       },
       [](const Cell& c) {
         return error(ErrorKind::Transport, {c.transportPrefix(), kCapText});
       }},
      {"FiftyMegabyteErrorPage",
       [](FakePlatform& p, const Request& r) {
         // Bodies of other statuses are drained, not kept, and still capped.
         Reply page = Reply::bulk(kFiftyMegabytes);
         page.status = 500;
         p.script(r.endpoint, std::move(page));
       },
       [](const Cell& c) {
         return error(ErrorKind::Transport, {c.transportPrefix(), kCapText});
       }},
  };
  return all;
}

class FaultMatrix
    : public ::testing::TestWithParam<std::tuple<std::size_t, std::size_t, std::size_t>> {
 protected:
  const Fault& fault() const { return faults().at(std::get<0>(GetParam())); }
  const Request& request() const { return requests().at(std::get<1>(GetParam())); }
  const fake::PlatformTransport& transport() const {
    return fake::kEveryTransport[std::get<2>(GetParam())];
  }
};

TEST_P(FaultMatrix, EndsAsTheRightValueAndTheClientRecovers) {
  auto started = FakePlatform::start(fake::over(transport()));
  ASSERT_TRUE(started.has_value()) << started.error();
  FakePlatform& platform = **started;
  platform.addUser(std::string(kCookie), fake::UserProfile{.userName = "王老师"});
  RefusingPort refusing;

  ClientOptions options;
  options.requestTimeout = kRequestLimit;
  options.extraCaPem = platform.caCertPem();
  const BlockingClient client(options);
  const Cell cell{
      request(), fault().refusedConnection ? refusing.baseUrl(transport().tls) : platform.baseUrl(),
      transport()};
  fault().arrange(platform, request());

  const auto sentAt = std::chrono::steady_clock::now();
  const Result<json> reply = request().send(client, cell.baseUrl);
  const auto took = std::chrono::steady_clock::now() - sentAt;

  const Outcome expected = fault().expect(cell);
  if (!expected.kind) {
    ASSERT_TRUE(reply.has_value()) << reply.error().message;
    EXPECT_EQ(reply->at("errno"), 0);
  } else {
    ASSERT_FALSE(reply.has_value()) << reply->dump();
    const std::string& text = reply.error().message;
    EXPECT_EQ(reply.error().kind, *expected.kind) << text;
    if (expected.exactError) {
      EXPECT_EQ(text, *expected.exactError);
    }
    for (const std::string& part : expected.errorParts) {
      EXPECT_NE(text.find(part), std::string::npos) << "missing \"" << part << "\" in: " << text;
    }
    EXPECT_EQ(text.find(kCookieSecret), std::string::npos) << text;
  }
  EXPECT_GE(took, fault().endsNoSooner);
  if (fault().endsWithin) {
    EXPECT_LT(took, *fault().endsWithin)
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  }

  // The fault is gone: the same client, with whatever its connection cache kept, is served again.
  platform.clearScripts();
  const Result<json> again = request().send(client, platform.baseUrl());
  ASSERT_TRUE(again.has_value()) << again.error().message;
  EXPECT_TRUE(again->contains("errno"));
}

std::string cellName(const ::testing::TestParamInfo<FaultMatrix::ParamType>& info) {
  return std::string(faults().at(std::get<0>(info.param)).name) + "_" +
         requests().at(std::get<1>(info.param)).name + "_" +
         fake::kEveryTransport[std::get<2>(info.param)].name;
}

INSTANTIATE_TEST_SUITE_P(
    AllRequests, FaultMatrix,
    ::testing::Combine(::testing::Range<std::size_t>(0, faults().size()),
                       ::testing::Range<std::size_t>(0, requests().size()),
                       ::testing::Range<std::size_t>(0, std::size(fake::kEveryTransport))),
    cellName);

// A body announced as too large fails at its first byte, holding nothing: here it would drip
// for hours and the limit is generous, so only the announcement can end it this way. A body
// whose length is not known ahead (compressed here) is still cut at the cap as it arrives.
TEST(OversizedBodies, FailAtTheAnnouncementOrAtTheCap) {
  auto started = FakePlatform::start();
  ASSERT_TRUE(started.has_value()) << started.error();
  FakePlatform& platform = **started;
  ClientOptions options;
  options.requestTimeout = 30s;
  const BlockingClient client(options);

  platform.scriptNext(Endpoint::UserInfo, Reply::bulk(kFiftyMegabytes).dripping(1, 10s));
  auto announced = client.GetUserInfo(platform.baseUrl(), kCookie);
  ASSERT_FALSE(announced.has_value());
  EXPECT_NE(announced.error().message.find(kCapText), std::string::npos)
      << announced.error().message;
  EXPECT_EQ(announced.error().kind, ErrorKind::Transport);

  platform.setCompression(true);
  platform.scriptNext(Endpoint::UserInfo,
                      Reply::answer(200, std::string(34'000'000, ' ') + "null"));
  auto unannounced = client.GetUserInfo(platform.baseUrl(), kCookie);
  ASSERT_FALSE(unannounced.has_value());
  EXPECT_NE(unannounced.error().message.find(kCapText), std::string::npos)
      << unannounced.error().message;
  EXPECT_EQ(unannounced.error().kind, ErrorKind::Transport);
  const auto sent = platform.requests().back().header("Accept-Encoding");
  EXPECT_TRUE(sent && sent->find("gzip") != std::string::npos) << "the body went out compressed";
}

}  // namespace
}  // namespace quorvane::platform
