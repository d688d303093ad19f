// The fixture over HTTP/2 beside HTTP/1.1, seen through libcurl's multi interface: what ALPN
// chooses, streams sharing a connection, what each request records, and the scripted faults.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/fake_platform/tls_client_naming.h"
#include "tests/support/child_process.h"
#include "tools/loopback_http/alpn.h"
#include "tools/sandbox/fake_platform.h"

// Named, so that a unity build can put it beside the other test files of this program.
namespace quorvane::fake::over_http2 {
namespace {

using test_support::ChildProcess;
using namespace std::chrono_literals;

struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
  ~CurlGlobal() { curl_global_cleanup(); }
};
const CurlGlobal curlGlobal;

constexpr const char* kListQuery = "?clueID=&clueType=1&pn=1&rn=20&step=1&subject=2";
constexpr const char* kListPath = "/edushop/question/audittask/list";
// Claims in the other task type, so that the list's count does not depend on which comes first.
constexpr const char* kClaimPath = "/edushop/question/producetaskcommit/claim";
constexpr const char* kLabelPath = "/edushop/question/audittask/getlabel";
constexpr const char* kUserPath = "/edushop/user/common/info";

enum class Ask { Http2, Http1 };

struct Transfer {
  std::string path{};
  std::string body{};  // POSTed when not empty
  std::vector<std::string> headers{};
  std::string acceptEncoding{};
  // Results.
  CURLcode code = CURLE_OK;
  long status = 0;
  long httpVersion = 0;  // CURLINFO_HTTP_VERSION
  std::string received{};
  std::string receivedHeaders{};
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

// Runs transfers at once on one multi handle that multiplexes where the server allows, every one
// waiting for a connection that may carry it rather than opening its own. The multi handle keeps
// its connections from one run() to the next, and a share keeps the TLS sessions, as the
// engine's do. One thread uses it, so the share needs no locks.
class MultiClient {
 public:
  MultiClient() : multi_(curl_multi_init()), share_(curl_share_init()) {
    curl_multi_setopt(multi_, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
    curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, 4L);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  ~MultiClient() {
    curl_multi_cleanup(multi_);
    curl_share_cleanup(share_);
  }
  MultiClient(const MultiClient&) = delete;
  MultiClient& operator=(const MultiClient&) = delete;

  void run(const FakePlatform& platform, std::vector<Transfer>& transfers, Ask ask,
           bool freshConnection = false) {
    std::vector<CURL*> handles;
    std::vector<curl_slist*> lists;
    for (Transfer& transfer : transfers) {
      CURL* easy = curl_easy_init();
      const std::string url = platform.baseUrl() + transfer.path;
      curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
      curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
      curl_easy_setopt(easy, CURLOPT_HTTP_VERSION,
                       ask == Ask::Http2 ? CURL_HTTP_VERSION_2TLS : CURL_HTTP_VERSION_1_1);
      curl_easy_setopt(easy, CURLOPT_PIPEWAIT, 1L);
      curl_easy_setopt(easy, CURLOPT_SHARE, share_);
      curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 20000L);
      if (freshConnection) curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
      if (platform.tls()) curl_easy_setopt(easy, CURLOPT_CAINFO, platform.caCertPath().c_str());
      curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, collect);
      curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer.received);
      curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, collect);
      curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer.receivedHeaders);
      if (!transfer.body.empty()) {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, transfer.body.c_str());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(transfer.body.size()));
      }
      if (!transfer.acceptEncoding.empty()) {
        curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, transfer.acceptEncoding.c_str());
      }
      curl_slist* list = nullptr;
      for (const std::string& header : transfer.headers) {
        list = curl_slist_append(list, header.c_str());
      }
      curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);
      curl_easy_setopt(easy, CURLOPT_PRIVATE, &transfer);
      curl_multi_add_handle(multi_, easy);
      handles.push_back(easy);
      lists.push_back(list);
    }
    int running = 1;
    while (running > 0) {
      if (curl_multi_perform(multi_, &running) != CURLM_OK) break;
      if (running > 0) curl_multi_poll(multi_, nullptr, 0, 100, nullptr);
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        Transfer* transfer = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
        transfer->code = message->data.result;
        curl_easy_getinfo(message->easy_handle, CURLINFO_RESPONSE_CODE, &transfer->status);
        curl_easy_getinfo(message->easy_handle, CURLINFO_HTTP_VERSION, &transfer->httpVersion);
      }
    }
    for (CURL* easy : handles) {
      curl_multi_remove_handle(multi_, easy);
      curl_easy_cleanup(easy);
    }
    for (curl_slist* list : lists) curl_slist_free_all(list);
  }

 private:
  CURLM* multi_;
  CURLSH* share_;
};

// Why a case that needs an HTTP/2 client, or a resumed session, is skipped on a system whose
// libcurl has neither (tls_client_naming.h).
constexpr const char* kNoHttp2Client = "this system's libcurl offers no h2";
constexpr const char* kNoResumption = "this system's TLS client resumes no session";

std::unique_ptr<FakePlatform> startPlatform(FakePlatformOptions options) {
  auto platform = FakePlatform::start(std::move(options));
  if (!platform) ADD_FAILURE() << "fake platform did not start: " << platform.error();
  return platform ? std::move(*platform) : nullptr;
}

Item auditItem(std::int64_t taskID) {
  Item item;
  item.taskID = taskID;
  item.clueID = taskID + 100000;
  item.brief = "审核 " + std::to_string(taskID);
  item.dispatchTime = "2024-05-01 08:30:00";
  return item;
}

Transfer listTransfer() {
  return Transfer{
      .path = std::string(kListPath) + kListQuery, .body = {}, .headers = {"Cookie: sid=worker-1"}};
}

// The three ways a test reaches the fixture.
struct Transport {
  const char* name;
  FakePlatformOptions options;
  Ask ask;
  const char* version;  // what the request records
  long curlVersion;
};

const Transport kTransports[] = {
    {"Http", {.tls = false}, Ask::Http1, "HTTP/1.1", CURL_HTTP_VERSION_1_1},
    {"Https1", {.tls = true}, Ask::Http1, "HTTP/1.1", CURL_HTTP_VERSION_1_1},
    {"Https2", {.tls = true, .http2 = true}, Ask::Http2, "HTTP/2", CURL_HTTP_VERSION_2_0},
};

void PrintTo(const Transport& transport, std::ostream* out) {
  *out << transport.name;
}

class OverEachTransport : public testing::TestWithParam<Transport> {};

// Every endpoint answers the same, and records the same, whichever version carried it.
TEST_P(OverEachTransport, EndpointsAnswerAndRecordAlike) {
  if (GetParam().options.http2 && !tlsClientSpeaksHttp2()) GTEST_SKIP() << kNoHttp2Client;
  auto platform = startPlatform(GetParam().options);
  ASSERT_TRUE(platform);
  platform->addItems(kAuditTask, {auditItem(101), auditItem(102)});
  platform->addItems(kProduceTask, {Item{.taskID = 7, .clueID = 5}});
  std::vector<Transfer> transfers = {
      listTransfer(),
      {.path = kClaimPath,
       .body = R"({"clueIDs":[5]})",
       .headers = {"Content-Type: application/json", "Cookie: sid=worker-1", "X-Trace: a1"}},
      {.path = kLabelPath},
      {.path = kUserPath, .body = {}, .headers = {"Cookie: a=1; b=2"}},
      {.path = "/nowhere"},
      {.path = kClaimPath},  // a GET where a POST belongs
  };
  MultiClient client;
  client.run(*platform, transfers, GetParam().ask);

  for (const Transfer& transfer : transfers) {
    EXPECT_EQ(transfer.code, CURLE_OK)
        << transfer.path << ": " << curl_easy_strerror(transfer.code);
    EXPECT_EQ(transfer.httpVersion, GetParam().curlVersion) << transfer.path;
  }
  EXPECT_EQ(nlohmann::json::parse(transfers[0].received)["data"]["total"], 2);
  EXPECT_EQ(nlohmann::json::parse(transfers[1].received)["data"]["success"], 1);
  EXPECT_EQ(nlohmann::json::parse(transfers[2].received)["data"]["filter"].size(), 3u);
  EXPECT_EQ(nlohmann::json::parse(transfers[3].received)["errno"], 10001);
  EXPECT_EQ(transfers[4].status, 404);
  EXPECT_EQ(transfers[5].status, 405);
  EXPECT_EQ(platform->claimedIds(kProduceTask), std::vector<std::int64_t>{5});

  const std::vector<RecordedRequest> requests = platform->requests();
  ASSERT_EQ(requests.size(), transfers.size());
  for (const RecordedRequest& request : requests) {
    EXPECT_EQ(request.httpVersion, GetParam().version) << request.path;
    EXPECT_EQ(request.http2(), GetParam().options.http2);
    EXPECT_EQ(request.tls, GetParam().options.tls);
    EXPECT_GE(request.requestOnConnection, 1u);
  }
  const auto claim = std::ranges::find(requests, std::string("POST"), &RecordedRequest::method);
  ASSERT_NE(claim, requests.end());
  EXPECT_EQ(claim->path, kClaimPath);
  EXPECT_EQ(claim->body, R"({"clueIDs":[5]})");
  EXPECT_EQ(claim->header("x-trace"), "a1");
  EXPECT_EQ(claim->header("Cookie"), "sid=worker-1");
  const auto list = std::ranges::find(requests, std::string(kListPath), &RecordedRequest::path);
  ASSERT_NE(list, requests.end());
  EXPECT_EQ("?" + list->query, kListQuery);
  const auto user = std::ranges::find(requests, std::string(kUserPath), &RecordedRequest::path);
  ASSERT_NE(user, requests.end());
  EXPECT_EQ(user->header("cookie"), "a=1; b=2");
}

TEST_P(OverEachTransport, ALimitOfRequestsPerConnectionMakesTheClientReconnect) {
  if (GetParam().options.http2 && !tlsClientSpeaksHttp2()) GTEST_SKIP() << kNoHttp2Client;
  FakePlatformOptions options = GetParam().options;
  options.requestsPerConnection = 3;
  auto platform = startPlatform(options);
  ASSERT_TRUE(platform);
  MultiClient client;
  for (int i = 0; i < 7; ++i) {
    std::vector<Transfer> one = {listTransfer()};
    client.run(*platform, one, GetParam().ask);
    ASSERT_EQ(one[0].code, CURLE_OK) << i << ": " << curl_easy_strerror(one[0].code);
  }
  std::vector<std::uint64_t> ordinals;
  std::vector<std::uint64_t> carriers;
  for (const RecordedRequest& request : platform->requests()) {
    ordinals.push_back(request.requestOnConnection);
    carriers.push_back(request.connection);
  }
  EXPECT_EQ(ordinals, (std::vector<std::uint64_t>{1, 2, 3, 1, 2, 3, 1}));
  EXPECT_EQ(carriers, (std::vector<std::uint64_t>{1, 1, 1, 2, 2, 2, 3}));
  EXPECT_EQ(platform->connectionsAccepted(), 3u);
}

// A second connection resumes the TLS session of the first, and the fixture tells. Each new one
// opens while the ones before are still open: libcurl 7.88 ends an HTTP/2 connection without
// TLS's close_notify, after which OpenSSL no longer offers that connection's session, so after a
// GOAWAY its next connection starts afresh (docs/fake-platform.md).
TEST_P(OverEachTransport, ANewConnectionResumesTheTlsSession) {
  if (GetParam().options.http2 && !tlsClientSpeaksHttp2()) GTEST_SKIP() << kNoHttp2Client;
  if (GetParam().options.tls && !tlsClientResumesSessions()) GTEST_SKIP() << kNoResumption;
  auto platform = startPlatform(GetParam().options);
  ASSERT_TRUE(platform);
  MultiClient client;
  for (int i = 0; i < 3; ++i) {
    std::vector<Transfer> one = {listTransfer()};
    client.run(*platform, one, GetParam().ask, /*freshConnection=*/true);
    ASSERT_EQ(one[0].code, CURLE_OK) << i << ": " << curl_easy_strerror(one[0].code);
  }
  const std::vector<ConnectionRecord> connections = platform->connections();
  ASSERT_EQ(connections.size(), 3u);
  EXPECT_EQ(platform->connectionsAccepted(), 3u);
  std::vector<bool> resumed;
  for (std::size_t i = 0; i < connections.size(); ++i) {
    EXPECT_EQ(connections[i].number, i + 1);
    EXPECT_EQ(connections[i].tls, GetParam().options.tls);
    EXPECT_EQ(connections[i].http2, GetParam().options.http2);
    resumed.push_back(connections[i].tlsResumed);
  }
  const bool tls = GetParam().options.tls;
  EXPECT_EQ(resumed, (std::vector<bool>{false, tls, tls}));
  const std::vector<RecordedRequest> requests = platform->requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_FALSE(requests[0].tlsResumed);
  EXPECT_EQ(requests[2].tlsResumed, tls);
  for (const RecordedRequest& request : requests) EXPECT_EQ(request.requestOnConnection, 1u);
}

INSTANTIATE_TEST_SUITE_P(Fixture, OverEachTransport, testing::ValuesIn(kTransports),
                         [](const auto& info) { return std::string(info.param.name); });

// What ALPN settles on: h2 only where the fixture offers it and the client asks for it.
struct Negotiation {
  const char* name;
  bool offered;
  Ask ask;
  bool http2;
};

const Negotiation kNegotiations[] = {
    {"OfferedAndAsked", true, Ask::Http2, true},
    {"OfferedButHttp1Asked", true, Ask::Http1, false},
    {"NotOfferedButAsked", false, Ask::Http2, false},
    {"NeitherOfferedNorAsked", false, Ask::Http1, false},
};

void PrintTo(const Negotiation& negotiation, std::ostream* out) {
  *out << negotiation.name;
}

class WhatAlpnChooses : public testing::TestWithParam<Negotiation> {};

TEST_P(WhatAlpnChooses, TheVersionFollowsTheOfferAndTheAsk) {
  if (GetParam().http2 && !tlsClientSpeaksHttp2()) GTEST_SKIP() << kNoHttp2Client;
  auto platform = startPlatform({.tls = true, .http2 = GetParam().offered});
  ASSERT_TRUE(platform);
  EXPECT_EQ(platform->http2(), GetParam().offered);
  std::vector<Transfer> transfers = {listTransfer()};
  MultiClient client;
  client.run(*platform, transfers, GetParam().ask);
  ASSERT_EQ(transfers[0].code, CURLE_OK) << curl_easy_strerror(transfers[0].code);
  EXPECT_EQ(transfers[0].httpVersion,
            GetParam().http2 ? CURL_HTTP_VERSION_2_0 : CURL_HTTP_VERSION_1_1);
  ASSERT_EQ(platform->requests().size(), 1u);
  EXPECT_EQ(platform->requests()[0].httpVersion, GetParam().http2 ? "HTTP/2" : "HTTP/1.1");
  ASSERT_EQ(platform->connections().size(), 1u);
  EXPECT_EQ(platform->connections()[0].http2, GetParam().http2);
}

INSTANTIATE_TEST_SUITE_P(Fixture, WhatAlpnChooses, testing::ValuesIn(kNegotiations),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Http2, ConcurrentStreamsShareOneConnection) {
  if (!tlsClientSpeaksHttp2()) GTEST_SKIP() << kNoHttp2Client;
  auto platform = startPlatform({.tls = true, .http2 = true});
  ASSERT_TRUE(platform);
  // Held back long enough that every request is in before the first answer leaves.
  platform->script(Endpoint::List, Reply::usual().after(1500ms));
  constexpr std::size_t kStreams = 40;
  std::vector<Transfer> transfers(kStreams, listTransfer());
  MultiClient client;
  client.run(*platform, transfers, Ask::Http2);

  for (const Transfer& transfer : transfers) {
    EXPECT_EQ(transfer.code, CURLE_OK) << curl_easy_strerror(transfer.code);
    EXPECT_EQ(transfer.status, 200);
  }
  EXPECT_EQ(platform->connectionsAccepted(), 1u);
  const std::vector<RecordedRequest> requests = platform->requests();
  ASSERT_EQ(requests.size(), kStreams);
  std::set<std::uint64_t> ordinals;
  Clock::time_point lastIn = requests.front().receivedAt;
  Clock::time_point firstOut = Clock::time_point::max();
  for (const RecordedRequest& request : requests) {
    EXPECT_EQ(request.connection, 1u);
    ordinals.insert(request.requestOnConnection);
    lastIn = std::max(lastIn, request.receivedAt);
    ASSERT_TRUE(request.repliedAt.has_value());
    firstOut = std::min(firstOut, *request.repliedAt);
  }
  EXPECT_EQ(ordinals.size(), kStreams);
  EXPECT_EQ(*ordinals.rbegin(), kStreams);
  // They were in flight together, not one after another.
  EXPECT_LT(lastIn, firstOut);
}

// The scripted faults over HTTP/2, each on a stream beside a usual one on the same connection:
// what the client sees of the scripted stream, and whether its neighbour got through.
struct StreamFault {
  const char* name;
  Reply reply;
  bool scriptedSucceeds;
  std::size_t bodyBytes;  // of the scripted reply, when it succeeds
  bool neighbourSurvives;
};

const StreamFault kStreamFaults[] = {
    {"Delay", Reply::usual().after(200ms), true, 0, true},
    {"Drip", Reply::bulk(40).dripping(8, 20ms), true, 40, true},
    {"Bulk", Reply::bulk(3'000'000), true, 3'000'000, true},
    {"ResetStream", Reply::resetStream(), false, 0, true},
    {"ResetConnection", Reply::reset().after(300ms), false, 0, false},
    {"ResetAfterPartOfTheBody", Reply::bulk(5000).resettingAfter(100).after(300ms), false, 0,
     false},
    {"Redirect", Reply::redirect(302, "/moved"), true, 0, true},
    {"Status", Reply::answer(503, "<html>Service Unavailable</html>"), true, 32, true},
};

void PrintTo(const StreamFault& fault, std::ostream* out) {
  *out << fault.name;
}

class Http2Faults : public testing::TestWithParam<StreamFault> {};

TEST_P(Http2Faults, OneStreamsFaultAndItsNeighbour) {
  if (!tlsClientSpeaksHttp2()) GTEST_SKIP() << kNoHttp2Client;
  auto platform = startPlatform({.tls = true, .http2 = true});
  ASSERT_TRUE(platform);
  platform->script(Endpoint::UserInfo, GetParam().reply);
  // The neighbour is answered after the fault has had its moment.
  platform->script(Endpoint::Label, Reply::usual().after(600ms));
  std::vector<Transfer> transfers = {{.path = kUserPath}, {.path = kLabelPath}};
  MultiClient client;
  client.run(*platform, transfers, Ask::Http2);

  const Transfer& scripted = transfers[0];
  EXPECT_EQ(scripted.code == CURLE_OK, GetParam().scriptedSucceeds)
      << curl_easy_strerror(scripted.code);
  if (GetParam().bodyBytes > 0) {
    EXPECT_EQ(scripted.received.size(), GetParam().bodyBytes);
  }
  EXPECT_EQ(transfers[1].code == CURLE_OK, GetParam().neighbourSurvives)
      << curl_easy_strerror(transfers[1].code);
  if (GetParam().neighbourSurvives) {
    EXPECT_EQ(platform->connectionsAccepted(), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(Fixture, Http2Faults, testing::ValuesIn(kStreamFaults),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Http2, DripsArriveInTimedSteps) {
  if (!tlsClientSpeaksHttp2()) GTEST_SKIP() << kNoHttp2Client;
  auto platform = startPlatform({.tls = true, .http2 = true});
  ASSERT_TRUE(platform);
  platform->script(Endpoint::UserInfo, Reply::bulk(40).dripping(10, 100ms));
  std::vector<Transfer> transfers = {{.path = kUserPath}};
  MultiClient client;
  const auto start = Clock::now();
  client.run(*platform, transfers, Ask::Http2);
  // Four steps with three pauses between them.
  EXPECT_GE(Clock::now() - start, 300ms);
  EXPECT_EQ(transfers[0].code, CURLE_OK);
  EXPECT_EQ(transfers[0].received.size(), 40u);
  EXPECT_TRUE(transfers[0].received.ends_with("null"));
}

TEST(Http2, CompressesAndNamesHeadersInLowerCase) {
  if (!tlsClientSpeaksHttp2()) GTEST_SKIP() << kNoHttp2Client;
  auto platform = startPlatform({.tls = true, .http2 = true});
  ASSERT_TRUE(platform);
  platform->setCompression(true);
  std::vector<Transfer> transfers = {
      {.path = kLabelPath, .body = {}, .headers = {}, .acceptEncoding = "gzip"}};
  MultiClient client;
  client.run(*platform, transfers, Ask::Http2);
  ASSERT_EQ(transfers[0].code, CURLE_OK);
  EXPECT_NE(transfers[0].receivedHeaders.find("content-encoding: gzip"), std::string::npos)
      << transfers[0].receivedHeaders;
  EXPECT_EQ(nlohmann::json::parse(transfers[0].received)["data"]["filter"].size(), 3u);
}

TEST(Http2, StoppingEndsHungStreams) {
  if (!tlsClientSpeaksHttp2()) GTEST_SKIP() << kNoHttp2Client;
  auto platform = startPlatform({.tls = true, .http2 = true});
  ASSERT_TRUE(platform);
  platform->script(Endpoint::List, Reply::hang());
  const FakePlatform& served = *platform;
  auto pending = std::async(std::launch::async, [&served] {
    std::vector<Transfer> transfers(3, listTransfer());
    MultiClient client;
    client.run(served, transfers, Ask::Http2);
    return transfers;
  });
  const auto deadline = Clock::now() + 10s;
  while (platform->requests().size() < 3 && Clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_EQ(platform->requests().size(), 3u);
  EXPECT_EQ(platform->connectionsAccepted(), 1u);
  // The client thread reads the base address and CA path before its first request; both stay
  // put until the fixture goes.
  const auto stopping = Clock::now();
  platform.reset();
  EXPECT_LT(Clock::now() - stopping, 2s);
  ASSERT_EQ(pending.wait_for(10s), std::future_status::ready);
  for (const Transfer& transfer : pending.get()) EXPECT_NE(transfer.code, CURLE_OK);
}

// The body cap holds per stream over HTTP/2: the stream is refused, its neighbour served, the
// connection kept.
TEST(Http2, AnOversizedBodyIsRefusedOnItsStreamAlone) {
  if (!tlsClientSpeaksHttp2()) GTEST_SKIP() << kNoHttp2Client;
  auto platform = startPlatform({.tls = true, .http2 = true});
  ASSERT_TRUE(platform);
  std::vector<Transfer> transfers = {
      {.path = kClaimPath, .body = std::string(17 * 1024 * 1024, ' ')},
      {.path = kLabelPath},
  };
  MultiClient client;
  client.run(*platform, transfers, Ask::Http2);
  for (const Transfer& transfer : transfers) {
    EXPECT_EQ(transfer.code, CURLE_OK)
        << transfer.path << ": " << curl_easy_strerror(transfer.code);
  }
  EXPECT_EQ(transfers[0].status, 413);
  EXPECT_EQ(transfers[1].status, 200);
  EXPECT_EQ(platform->connectionsAccepted(), 1u);
  ASSERT_EQ(platform->requests().size(), 1u);
  EXPECT_EQ(platform->requests()[0].path, kLabelPath);
}

TEST(Http2, NeedsTls) {
  const auto refused = FakePlatform::start({.tls = false, .http2 = true});
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("tls"), std::string::npos) << refused.error();
}

TEST(Http2, TheProgramOffersHttp2WhenAsked) {
  if (!tlsClientSpeaksHttp2()) GTEST_SKIP() << kNoHttp2Client;
  ChildProcess program({QUORVANE_FAKE_PLATFORM_PROGRAM, "--tls", "--http2"});
  std::string line = program.readLine();
  const std::size_t url = line.find("url=");
  const std::size_t ca = line.find(" ca=");
  ASSERT_NE(url, std::string::npos) << line;
  ASSERT_NE(ca, std::string::npos) << line;
  if (line.ends_with('\n')) line.pop_back();
  const std::string address = line.substr(url + 4, ca - url - 4) + kUserPath;
  const std::string caFile = line.substr(ca + 4);
  CURL* easy = curl_easy_init();
  std::string body;
  curl_easy_setopt(easy, CURLOPT_URL, address.c_str());
  curl_easy_setopt(easy, CURLOPT_CAINFO, caFile.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2TLS);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
  EXPECT_EQ(curl_easy_perform(easy), CURLE_OK);
  long version = 0;
  curl_easy_getinfo(easy, CURLINFO_HTTP_VERSION, &version);
  curl_easy_cleanup(easy);
  EXPECT_EQ(version, CURL_HTTP_VERSION_2_0);
  EXPECT_EQ(program.terminate(), 0);
}

TEST(Http2, TheProgramRefusesHttp2WithoutTls) {
  ChildProcess program({QUORVANE_FAKE_PLATFORM_PROGRAM, "--http2"});
  EXPECT_EQ(program.wait(), 2);
}

}  // namespace
}  // namespace quorvane::fake::over_http2
