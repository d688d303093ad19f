#include "platform/http_client.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>

#include "platform/platform_client.h"
#include "platform/platform_test_support.h"
#include "platform/proxy_settings.h"
#include "tests/fake_platform/tls_client_naming.h"
#include "tests/fake_platform/unrelated_ca.h"
#include "tools/sandbox/fake_platform.h"

namespace quorvane::platform {
namespace {

using fake::Endpoint;
using fake::FakePlatform;
using fake::Reply;
using testing::BlockingClient;

// A failed start is recorded as a test failure with its reason, and the caller gets null. EXPECT
// is used because ASSERT returns from the function without a value and so cannot stand in one that
// returns a pointer.
std::unique_ptr<FakePlatform> startFake(fake::FakePlatformOptions options = {}) {
  auto started = FakePlatform::start(std::move(options));
  EXPECT_TRUE(started.has_value()) << (started ? "" : started.error());
  return started ? std::move(*started) : nullptr;
}

// Reads the whole file through its stream buffer, so line endings and blank lines arrive
// unchanged. A file that cannot be opened gives an empty string, not an error.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Builds a POST that carries both a body and a cookie, so that one redirect shows what happens to
// the method, the body and the headers together. The body's presence is flagged separately from
// its text.
HttpRequest claimRequest(const std::string& url, std::string cookie) {
  HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.headers = {{"Content-Type", "application/json"}, {"Cookie", std::move(cookie)}};
  request.body = R"({"taskIDs":[1]})";
  request.hasBody = true;
  return request;
}

TEST(HeaderValues, ControlCharactersOtherThanTabAreUnsafe) {
  EXPECT_TRUE(HttpClient::isSafeHeaderValue("a=1; b=2\tc"));
  // The string with a NUL is built with an explicit length of 3; from the bare literal it would
  // end at "a" and test nothing. The list also covers CR and LF each alone, DEL (0x7f) and ESC
  // (0x1b).
  for (const std::string& value : std::vector<std::string>{
           "a\r\nX-Evil: 1", "a\n", "a\r", std::string("a\0b", 3), "a\x7f", "\x1b"}) {
    EXPECT_FALSE(HttpClient::isSafeHeaderValue(value));
  }
}

TEST(HttpClient, CookieWithLineBreakIsRefusedBeforeAnythingIsSent) {
  auto platform = startFake();
  BlockingClient client;
  // The value holds a recognizable word so that the test can also prove the error names the header
  // without quoting its contents, which may be a live login.
  const std::string cookie = "session=SECRET-COOKIE-VALUE\r\nX-Injected: 1";
  auto reply = client.GetUserInfo(platform->baseUrl(), cookie);
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error().message, "invalid header field value for \"Cookie\"");
  EXPECT_EQ(reply.error().kind, ErrorKind::Invalid);
  EXPECT_EQ(reply.error().message.find("SECRET"), std::string::npos);
  EXPECT_TRUE(platform->requests().empty());
  // Zero connections is stronger than zero requests: the refusal comes before the client even
  // connects.
  EXPECT_EQ(platform->connectionsAccepted(), 0u);
}

// Why the check above exists: libcurl itself puts a header value with a line
// break on the wire as two header lines.
TEST(HttpClient, BareLibcurlWouldSendAnInjectedHeaderLine) {
  auto platform = startFake();
  CURL* curl = curl_easy_init();
  ASSERT_NE(curl, nullptr);
  // curl_slist_append copies the string, but CURLOPT_HTTPHEADER does not copy the list, so the
  // list has to live until the transfer is over and is freed only after curl_easy_perform.
  curl_slist* headers = curl_slist_append(nullptr, "Cookie: a=1\r\nX-Injected: yes");
  const std::string url = platform->baseUrl() + "/edushop/user/common/info";
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // Discards the body by reporting every byte as consumed; a smaller count would make libcurl end
  // the transfer with a write error. The unary plus turns the lambda into a plain function
  // pointer, which a variadic call needs.
  curl_easy_setopt(
      curl, CURLOPT_WRITEFUNCTION,
      +[](char*, size_t size, size_t count, void*) { return size * count; });
  EXPECT_EQ(curl_easy_perform(curl), CURLE_OK);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  ASSERT_EQ(platform->requests().size(), 1u);
  EXPECT_EQ(platform->requests()[0].header("X-Injected"), "yes");
}

TEST(HttpClient, Post302BecomesBodilessGetAnd307RepeatsThePost) {
  auto platform = startFake();
  platform->routePath("/target", Reply::json({{"errno", 0}}));
  BlockingClient client;
  // 301, 302 and 303 turn the POST into a GET without a body; 307 and 308 repeat method and body
  // unchanged. Both hops stay on one host, so the cookie is expected for each status.
  for (int status : {301, 302, 303, 307, 308}) {
    platform->clearRequests();
    platform->scriptNext(Endpoint::Claim, Reply::redirect(status, "/target"));
    auto response = client.send(
        claimRequest(platform->baseUrl() + "/edushop/question/audittaskcommit/claim", "c=1"));
    ASSERT_TRUE(response.has_value()) << response.error().message;
    EXPECT_EQ(response->status, 200);
    auto requests = platform->requests();
    // Two requests arrive per status: index 0 is the claim answered with the redirect, index 1 the
    // one that followed it.
    ASSERT_EQ(requests.size(), 2u) << status;
    const auto& followed = requests[1];
    EXPECT_EQ(followed.path, "/target");
    bool repeats = status == 307 || status == 308;
    EXPECT_EQ(followed.method, repeats ? "POST" : "GET") << status;
    EXPECT_EQ(followed.body, repeats ? R"({"taskIDs":[1]})" : "") << status;
    EXPECT_EQ(followed.header("Cookie"), "c=1") << status;
    EXPECT_EQ(followed.header("Referer"),
              platform->baseUrl() + "/edushop/question/audittaskcommit/claim");
  }
}

TEST(HttpClient, CookieFollowsOnlyToSameHostOrSubdomain) {
  auto first = startFake();
  auto second = startFake();
  second->routePath("/landing", Reply::json({{"errno", 0}}));
  BlockingClient client;
  struct Case {
    std::string target;
    bool cookieExpected;
  };
  // Ports differ, hosts decide; *.localhost resolves to loopback in libcurl.
  const Case cases[] = {
      {"http://127.0.0.1:" + std::to_string(second->port()) + "/landing", true},
      {"http://localhost:" + std::to_string(second->port()) + "/landing", false},
  };
  for (const auto& c : cases) {
    second->clearRequests();
    first->scriptNext(Endpoint::UserInfo, Reply::redirect(302, c.target));
    HttpRequest request;
    request.url = first->baseUrl() + "/edushop/user/common/info";
    request.headers = {{"Cookie", "sid=1"}, {"User-Agent", "ua"}};
    auto response = client.send(request);
    ASSERT_TRUE(response.has_value()) << response.error().message;
    auto landed = second->requests();
    ASSERT_EQ(landed.size(), 1u);
    EXPECT_EQ(landed[0].header("Cookie").has_value(), c.cookieExpected) << c.target;
    // Only the cookie is withheld from the other host; an ordinary header such as User-Agent still
    // goes along.
    EXPECT_EQ(landed[0].header("User-Agent"), "ua");
  }

  // From localhost to a sub-domain of it the cookie goes along.
  first->scriptNext(
      Endpoint::UserInfo,
      Reply::redirect(302, "http://api.localhost:" + std::to_string(second->port()) + "/landing"));
  // The loop's last case left its landing request recorded here, which would break the count of
  // one below.
  second->clearRequests();
  HttpRequest request;
  request.url = "http://localhost:" + std::to_string(first->port()) + "/edushop/user/common/info";
  request.headers = {{"Cookie", "sid=1"}};
  auto response = client.send(request);
  ASSERT_TRUE(response.has_value()) << response.error().message;
  ASSERT_EQ(second->requests().size(), 1u);
  EXPECT_EQ(second->requests()[0].header("Cookie"), "sid=1");
}

// The rule is about the host: the same name serves both, one fake over TLS and one without (the
// name this system's TLS client verifies the certificate under).
TEST(HttpClient, LoginCookieNeverFollowsFromHttpsDownToPlainHttp) {
  const auto baseOf = [](const FakePlatform* fake) {
    return std::string(fake->tls() ? "https" : "http") + "://" + std::string(fake::tlsHost()) +
           ":" + std::to_string(fake->port());
  };
  auto secure = startFake({.tls = true});
  auto plain = startFake();
  ASSERT_TRUE(secure && plain);
  ClientOptions trustSecure;
  trustSecure.extraCaPem = secure->caCertPem();
  BlockingClient client(trustSecure);
  const std::string cookie = "sid=DOWNGRADE-SECRET-COOKIE-443";
  struct Case {
    const char* name;
    FakePlatform* from;
    FakePlatform* to;
    bool cookieFollows;  // the Referer follows exactly when the cookie does here
  };
  const Case cases[] = {
      {"https to http", secure.get(), plain.get(), false},
      {"http to https", plain.get(), secure.get(), true},
      {"https to https", secure.get(), secure.get(), true},
      {"http to http", plain.get(), plain.get(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    secure->clearRequests();
    plain->clearRequests();
    c.to->routePath("/landing", Reply::json({{"errno", 0}}));
    c.from->scriptNext(Endpoint::UserInfo, Reply::redirect(302, baseOf(c.to) + "/landing"));
    auto reply = client.GetUserInfo(baseOf(c.from), cookie);
    ASSERT_TRUE(reply.has_value()) << reply.error().message;
    std::vector<fake::RecordedRequest> landed;
    for (const auto& arrived : c.to->requests()) {
      if (arrived.path == "/landing") landed.push_back(arrived);
    }
    ASSERT_EQ(landed.size(), 1u);
    EXPECT_EQ(landed[0].tls, c.to->tls());
    const auto sentCookie = landed[0].header("Cookie");
    EXPECT_EQ(sentCookie.has_value(), c.cookieFollows);
    EXPECT_TRUE(!sentCookie || *sentCookie == cookie);  // compared, never printed
    EXPECT_EQ(landed[0].header("Referer").has_value(), c.cookieFollows);
  }
}

TEST(HttpClient, TenRedirectsAreFollowedAndAnEleventhFails) {
  auto platform = startFake();
  // Builds a chain in which hop0 to hop10 each redirect to the next and hop11 answers. Starting at
  // hop1 takes exactly 10 redirects and succeeds; starting at hop0 takes 11 and fails.
  for (int hop = 0; hop < 11; ++hop) {
    platform->routePath("/hop" + std::to_string(hop),
                        Reply::redirect(302, "/hop" + std::to_string(hop + 1)));
  }
  platform->routePath("/hop11", Reply::json({{"errno", 0}}));
  BlockingClient client;
  HttpRequest tenAway;
  tenAway.url = platform->baseUrl() + "/hop1";
  auto ok = client.send(tenAway);
  ASSERT_TRUE(ok.has_value()) << ok.error().message;
  EXPECT_EQ(ok->status, 200);

  HttpRequest elevenAway;
  elevenAway.url = platform->baseUrl() + "/hop0";
  auto tooMany = client.send(elevenAway);
  ASSERT_FALSE(tooMany.has_value());
  EXPECT_NE(tooMany.error().message.find("stopped after 10 redirects"), std::string::npos);
  EXPECT_EQ(tooMany.error().kind, ErrorKind::Transport);
}

TEST(HttpClient, HttpsVerifiesAgainstTrustedCaOnly) {
  auto platform = startFake({.tls = true});
  ASSERT_TRUE(platform);
  const std::string url = platform->baseUrl() + "/edushop/user/common/info";

  ClientOptions trustFake;
  trustFake.extraCaPem = platform->caCertPem();
  BlockingClient trusting(trustFake);
  auto ok = trusting.GetUserInfo(platform->baseUrl(), "c=1");
  ASSERT_TRUE(ok.has_value()) << ok.error().message;
  EXPECT_TRUE(platform->requests().at(0).tls);

  auto unrelated = fake::makeUnrelatedCaFile();
  ASSERT_TRUE(unrelated.has_value());
  ClientOptions trustOther;
  trustOther.extraCaPem = readFile(unrelated->path());
  BlockingClient wrongCa(trustOther);
  auto refused = wrongCa.GetUserInfo(platform->baseUrl(), "c=1");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, ErrorKind::Tls) << refused.error().message;
  EXPECT_EQ(platform->requests().size(), 1u);  // only the trusting client got through
}

TEST(HttpClient, HttpsRefusesACaTheSystemRootsDoNotHold) {
  auto platform = startFake({.tls = true});
  ASSERT_TRUE(platform);
  BlockingClient systemRootsOnly;
  auto untrusted = systemRootsOnly.GetUserInfo(platform->baseUrl(), "c=1");
  ASSERT_FALSE(untrusted.has_value());
  EXPECT_EQ(untrusted.error().kind, ErrorKind::Tls) << untrusted.error().message;
  EXPECT_TRUE(platform->requests().empty());
}

TEST(HttpClient, HttpsRefusesACertificateIssuedForAnotherName) {
  // The fake's certificate names 127.0.0.1 and localhost only; libcurl resolves
  // every *.localhost name to loopback, so the same server is reachable under
  // names it does not carry. Whether the address entry can match at all is the
  // client's TLS library's choice.
  auto platform = startFake({.tls = true});
  ASSERT_TRUE(platform);
  ClientOptions trustFake;
  trustFake.extraCaPem = platform->caCertPem();
  BlockingClient client(trustFake);
  const std::string port = std::to_string(platform->port());
  struct Case {
    std::string host;
    bool named;
  };
  const Case cases[] = {
      {"127.0.0.1", fake::tlsClientMatchesAddresses()},
      {"localhost", true},
      {"platform.localhost", false},
      {"127.0.0.1.localhost", false},
  };
  std::size_t arrived = 0;
  for (const auto& c : cases) {
    auto reply = client.GetUserInfo("https://" + c.host + ":" + port, "c=1");
    if (c.named) {
      EXPECT_TRUE(reply.has_value()) << c.host << ": " << reply.error().message;
      ++arrived;
    } else {
      ASSERT_FALSE(reply.has_value()) << c.host;
      EXPECT_NE(reply.error().message.find(fake::nameMismatchText()), std::string::npos)
          << c.host << ": " << reply.error().message;
      EXPECT_EQ(reply.error().kind, ErrorKind::Tls) << c.host;
    }
    EXPECT_EQ(platform->requests().size(), arrived)
        << c.host << ": nothing sent past the handshake";
  }
}

TEST(HttpClient, ConnectionsAreReusedAcrossConcurrentRequests) {
  auto platform = startFake();
  BlockingClient blocking;
  const PlatformClient client(blocking.http(), platform->baseUrl());
  constexpr int kChains = 10;
  constexpr int kPerChain = 20;
  // Each chain sends its next request from the previous one's reply: ten requests are in flight
  // at any time, and a connection one of them gives back is there for the next.
  std::atomic<int> failures{0};
  // Callbacks run on the loop thread while this thread is still starting chains and later reads
  // the failure count, hence the atomics.
  std::atomic<int> chainsLeft{kChains};
  std::promise<void> allDone;
  // The callback runs after this call has returned, so it takes `left` by value and the rest by
  // reference. Those locals stay alive because the test blocks until the last chain ends. With
  // left at 20 a chain sends 20 requests, the last with left at 1.
  std::function<void(int)> sendNext = [&](int left) {
    client.GetUserInfo("c=1", [&, left](Result<UserInfoResponse> reply) {
      // A failure is counted but the chain goes on, so the wait below still ends and the test
      // reports the failure instead of hanging.
      if (!reply) ++failures;
      if (left > 1) {
        sendNext(left - 1);
      } else if (--chainsLeft == 0) {
        // Only the chain that brings the counter to zero gets here; setting a promise twice would
        // throw.
        allDone.set_value();
      }
    });
  };
  for (int chain = 0; chain < kChains; ++chain) sendNext(kPerChain);
  allDone.get_future().get();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(platform->requests().size(), static_cast<std::size_t>(kChains * kPerChain));
  // 200 requests over at most 10 connections: one for each request that can be in flight at once,
  // with no new one opened while an idle one is available.
  EXPECT_LE(platform->connectionsAccepted(), static_cast<std::size_t>(kChains));
}

// A connection verified under one client's trust is never used by another client's request.
TEST(HttpClient, CopiesShareOneConnectionCacheAndOtherClientsKeepTheirOwn) {
  auto platform = startFake();
  const auto ownedLoop = testing::startLoop();
  IoLoop& loop = *ownedLoop;
  const HttpClient first(loop);
  const HttpClient copy = first;
  const HttpClient other(loop);
  HttpRequest request;
  request.url = platform->baseUrl() + "/edushop/user/common/info";
  for (const HttpClient* client : {&first, &copy, &other, &first, &other}) {
    auto reply =
        testing::await<HttpResponse>([&](auto done) { client->send(request, std::move(done)); });
    ASSERT_TRUE(reply.has_value()) << reply.error().message;
  }
  std::vector<std::uint64_t> connections;
  for (const auto& arrived : platform->requests()) connections.push_back(arrived.connection);
  EXPECT_EQ(connections, (std::vector<std::uint64_t>{1, 1, 2, 1, 2}));
}

TEST(HttpClient, CompressedRepliesAreDecompressed) {
  auto platform = startFake();
  platform->setCompression(true);
  platform->addUser("c=1", fake::UserProfile{.userName = "压缩"});
  BlockingClient client;
  auto reply = client.GetUserInfo(platform->baseUrl(), "c=1");
  ASSERT_TRUE(reply.has_value()) << reply.error().message;
  EXPECT_EQ(reply->Data.UserName, "压缩");
  // Shows that the client offered compression itself; the caller set no such header.
  EXPECT_TRUE(platform->requests().at(0).header("Accept-Encoding").has_value());
}

TEST(HttpClient, ReplyCookiesAreNeverSentBack) {
  auto platform = startFake();
  platform->script(Endpoint::UserInfo,
                   Reply::answer(200, R"({"errno":0})", {{"Set-Cookie", "tracker=1; Path=/"}}));
  BlockingClient client;
  // The first reply sets a cookie with Path=/, which a client with a cookie store would return on
  // the second call to the same server. Index 1 below is that second request.
  ASSERT_TRUE(client.GetUserInfo(platform->baseUrl(), "").has_value());
  ASSERT_TRUE(client.GetUserInfo(platform->baseUrl(), "").has_value());
  EXPECT_FALSE(platform->requests().at(1).header("Cookie").has_value());
}

TEST(HttpClient, TransportFailuresAreErrorValues) {
  auto platform = startFake();
  ClientOptions options;
  // Far below the default of 60 seconds, so the reply that never comes ends the test quickly. The
  // same client serves the later cases, which fail by other means and must not be reported as
  // timeouts.
  options.requestTimeout = std::chrono::milliseconds(300);
  BlockingClient quick(options);
  platform->scriptNext(Endpoint::List, Reply::hang());
  auto hung = quick.GetAuditTaskList(ListQuery{}, platform->baseUrl(), "c=1");
  ASSERT_FALSE(hung.has_value());
  EXPECT_NE(hung.error().message.find(platform->baseUrl()), std::string::npos);
  EXPECT_EQ(hung.error().kind, ErrorKind::Timeout) << hung.error().message;

  platform->scriptNext(Endpoint::List, Reply::reset());
  auto reset = quick.GetAuditTaskList(ListQuery{}, platform->baseUrl(), "c=1");
  ASSERT_FALSE(reset.has_value());
  EXPECT_EQ(reset.error().kind, ErrorKind::Transport) << reset.error().message;

  // The address is copied first because the next line destroys the server; the port then has no
  // listener and the connection is refused.
  std::string closedPort = platform->baseUrl();
  platform.reset();
  auto refused = quick.GetUserInfo(closedPort, "c=1");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, ErrorKind::Transport) << refused.error().message;
}

TEST(HttpClient, OversizedBodyFailsLikeABrokenTransfer) {
  auto platform = startFake();
  // The body is 4100 bytes of valid JSON, spaces followed by null, so the failure comes from the
  // 1024-byte limit and not from parsing.
  platform->script(Endpoint::UserInfo, Reply::answer(200, std::string(4096, ' ') + "null"));
  ClientOptions options;
  options.maxBodyBytes = 1024;
  BlockingClient small(options);
  auto reply = small.GetUserInfo(platform->baseUrl(), "c=1");
  ASSERT_FALSE(reply.has_value());
  EXPECT_NE(reply.error().message.find("larger than 1024 bytes"), std::string::npos);
  EXPECT_EQ(reply.error().kind, ErrorKind::Transport);
}

TEST(ProxySettings, ChoosesByScheme_SkipsLoopbackAndNoProxyHosts) {
  ProxySettings settings{.httpProxy = "http://p:1",
                         .httpsProxy = "http://s:2",
                         .noProxy = "internal.example, .corp.example"};
  struct Case {
    std::string scheme, host, proxy;
  };
  // A no-proxy entry covers the host itself and its sub-domains, matched at a dot:
  // api.internal.example is skipped, while notinternal.example merely ends in the same letters and
  // still goes through the proxy. Loopback hosts are skipped without being listed, including the
  // bracketed IPv6 form found in URLs.
  const Case cases[] = {
      {"https", "platform.example", "http://s:2"},
      {"http", "platform.example", "http://p:1"},
      {"https", "127.0.0.1", ""},
      {"https", "localhost", ""},
      {"https", "[::1]", ""},
      {"https", "internal.example", ""},
      {"https", "api.internal.example", ""},
      {"https", "notinternal.example", "http://s:2"},
      {"https", "x.corp.example", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(settings.proxyFor(c.scheme, c.host), c.proxy) << c.host;
  // A lone star switches the proxy off for a host that used it in the table above.
  settings.noProxy = "*";
  EXPECT_EQ(settings.proxyFor("https", "platform.example"), "");
}

}  // namespace
}  // namespace quorvane::platform
