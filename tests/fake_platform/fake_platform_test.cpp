#include "tools/sandbox/fake_platform.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "tests/fake_platform/tls_client_naming.h"
#include "tests/fake_platform/unrelated_ca.h"
#include "tests/support/child_process.h"
#include "tools/sandbox/control_api.h"

namespace quorvane::fake {
namespace {

using namespace std::chrono_literals;

// As a namespace-scope object it is built before any test runs, so libcurl's global setup is over
// before the tests start threads that use it.
struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
  ~CurlGlobal() { curl_global_cleanup(); }
};
const CurlGlobal curlGlobal;

// Transport and HTTP outcomes are kept apart: when no reply arrives, code holds the libcurl error
// and status stays 0.
struct Response {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
  std::string headers;
};

// The body is sent for POST alone; with any other method string, send() makes a plain GET.
struct RequestOptions {
  std::string method = "GET";
  std::string body;
  std::vector<std::string> headers;
  std::string caFile;
  std::string acceptEncoding;  // empty: none sent
  bool followRedirects = false;
};

// Serves both the body and the header callback, with the target string telling them apart.
// Returning fewer bytes than were offered would make libcurl abort the transfer.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

// One libcurl handle, so consecutive requests may reuse its connection.
class Client {
 public:
  Client() : easy_(curl_easy_init()) {}
  ~Client() { curl_easy_cleanup(easy_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // A handle must not be used by two threads at once, so tests with several threads give each its
  // own Client.
  Response send(const std::string& url, const RequestOptions& options = {}) {
    Response response;
    // Clears the options of the previous request but keeps open connections, which is what lets
    // the keep-alive test see a single connection.
    curl_easy_reset(easy_);
    curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
    // Keeps libcurl from using signals, which do not mix well with the threaded tests.
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, &response.body);
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, collect);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, &response.headers);
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, options.followRedirects ? 1L : 0L);
    if (options.method == "POST") {
      // Setting the fields also turns the request into a POST. libcurl does not copy this text, so
      // options.body must stay alive until the transfer is done; the explicit size spares it from
      // looking for a terminating zero.
      curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, options.body.c_str());
      curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE, static_cast<long>(options.body.size()));
    }
    if (!options.caFile.empty()) curl_easy_setopt(easy_, CURLOPT_CAINFO, options.caFile.c_str());
    // Setting this also makes libcurl unpack the body, so a test sees plain JSON while the headers
    // still show the encoding. The empty case is skipped because libcurl reads an empty string as
    // an offer of every encoding it supports.
    if (!options.acceptEncoding.empty()) {
      curl_easy_setopt(easy_, CURLOPT_ACCEPT_ENCODING, options.acceptEncoding.c_str());
    }
    curl_slist* headers = nullptr;
    for (const std::string& header : options.headers) {
      headers = curl_slist_append(headers, header.c_str());
    }
    // The list is borrowed, not copied, so it can be freed only after the transfer. With no extra
    // headers it stays null, which libcurl accepts.
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers);
    response.code = curl_easy_perform(easy_);
    // After followed redirects this is the status of the last reply, while the collected headers
    // hold those of every hop.
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &response.status);
    curl_slist_free_all(headers);
    return response;
  }

 private:
  CURL* easy_;
};

// A failed start marks the test as failed and gives null. Callers follow up with ASSERT_TRUE to
// leave before using the pointer.
std::unique_ptr<FakePlatform> startPlatform(FakePlatformOptions options = {}) {
  auto platform = FakePlatform::start(std::move(options));
  if (!platform) ADD_FAILURE() << "fake platform did not start: " << platform.error();
  return platform ? std::move(*platform) : nullptr;
}

// The two ids differ on purpose, so that mixing them up shows: item 101 has clueID 100101. The
// default step, subject and clueType match kListQuery.
Item auditItem(std::int64_t taskID, std::int64_t step = 1, std::int64_t subject = 2) {
  Item item;
  item.taskID = taskID;
  item.clueID = taskID + 100000;
  item.brief = "审核 " + std::to_string(taskID);
  item.step = step;
  item.subject = subject;
  item.clueType = 1;
  item.dispatchTime = "2024-05-01 08:30:00";
  return item;
}

// The default cookie is the same worker throughout, so a test names one only when a second worker
// or an unusual header matters.
RequestOptions claimOf(std::string body, std::string cookie = "sid=worker-1") {
  RequestOptions options;
  options.method = "POST";
  options.body = std::move(body);
  options.headers = {"Content-Type: application/json", "Cookie: " + cookie};
  return options;
}

// The last argument turns exceptions off, so text that is not JSON gives a discarded value here
// instead of throwing from the parser.
nlohmann::json parsed(const Response& response) {
  return nlohmann::json::parse(response.body, nullptr, false);
}

// Selects items with clueType 1, step 1 and subject 2, which are also the defaults of Item; the
// empty clueID does not narrow the list.
constexpr const char* kListQuery = "?clueID=&clueType=1&pn=1&rn=20&step=1&subject=2";

TEST(FakePlatform, EachItemIsClaimedOnlyOnce) {
  auto platform = startPlatform();
  ASSERT_TRUE(platform);
  // One above 2^53: a claim parsed through a double would land on its neighbour.
  constexpr std::int64_t kBigId = 9007199254740993;
  platform->addItems(kAuditTask, {auditItem(101), auditItem(102), auditItem(kBigId)});
  const std::string claimUrl = platform->baseUrl() + "/edushop/question/audittaskcommit/claim";
  Client client;

  const Response first = client.send(claimUrl, claimOf(R"({"taskIDs":[101]})"));
  ASSERT_EQ(first.code, CURLE_OK);
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(parsed(first)["errno"], 0);
  EXPECT_EQ(parsed(first)["data"]["success"], 1);

  // A repeated claim is refused inside a 200 reply: the error is in errno, not in the HTTP status.
  const Response again = client.send(claimUrl, claimOf(R"({"taskIDs":[101]})", "sid=worker-2"));
  EXPECT_EQ(again.status, 200);
  EXPECT_NE(parsed(again)["errno"], 0);

  // This id is 2^53 and was never added. A double cannot hold 9007199254740993 and would round it
  // to this number, so rounding on either side would make this claim succeed.
  const Response unknown = client.send(claimUrl, claimOf(R"({"taskIDs":[9007199254740992]})"));
  EXPECT_NE(parsed(unknown)["errno"], 0);

  const Response big = client.send(claimUrl, claimOf(R"({"taskIDs":[9007199254740993]})"));
  EXPECT_EQ(parsed(big)["errno"], 0);

  EXPECT_EQ(platform->claimedIds(kAuditTask), (std::vector<std::int64_t>{101, kBigId}));
  const std::vector<ClaimRecord> claims = platform->claims();
  // Two of the four claims were granted. The refused ones, including that of worker-2, leave no
  // record.
  ASSERT_EQ(claims.size(), 2u);
  EXPECT_EQ(claims[0].cookie, "sid=worker-1");

  const Response list =
      client.send(platform->baseUrl() + "/edushop/question/audittask/list" + kListQuery);
  const nlohmann::json listed = parsed(list);
  // Of the three items only 102 is unclaimed, and the total has to drop along with the list.
  ASSERT_EQ(listed["data"]["list"].size(), 1u);
  EXPECT_EQ(listed["data"]["list"][0]["taskID"], 102);
  EXPECT_EQ(listed["data"]["total"], 1);
}

// With taskID 7 and clueID 5, the three claims separate the possible mistakes: the right member
// with the wrong number, the wrong member with the right number, and then both right.
TEST(FakePlatform, ProductionItemsAreClaimedByClueId) {
  auto platform = startPlatform();
  ASSERT_TRUE(platform);
  Item item = auditItem(7);
  item.clueID = 5;
  platform->addItems(kProduceTask, {item});
  const std::string url = platform->baseUrl() + "/edushop/question/producetaskcommit/claim";
  Client client;

  EXPECT_NE(parsed(client.send(url, claimOf(R"({"clueIDs":[7]})")))["errno"], 0);
  EXPECT_NE(parsed(client.send(url, claimOf(R"({"taskIDs":[5]})")))["errno"], 0);
  EXPECT_EQ(parsed(client.send(url, claimOf(R"({"clueIDs":[5]})")))["errno"], 0);
  EXPECT_EQ(platform->claimedIds(kProduceTask), std::vector<std::int64_t>{5});
}

TEST(FakePlatform, ListFiltersWithZeroAsAnyAndPages) {
  auto platform = startPlatform();
  ASSERT_TRUE(platform);
  platform->addItems(
      kAuditTask, {auditItem(1, 1, 2), auditItem(2, 2, 2), auditItem(3, 1, 3), auditItem(4, 1, 2)});
  Client client;
  const std::string list = platform->baseUrl() + "/edushop/question/audittask/list";

  // Items 1 and 4 have step 1 and subject 2. Item 2 fails on the step and item 3 on the subject,
  // so the second entry listed is 4.
  const nlohmann::json matching =
      parsed(client.send(list + "?clueID=&clueType=1&pn=1&rn=20&step=1&subject=2"));
  EXPECT_EQ(matching["data"]["total"], 2);
  ASSERT_EQ(matching["data"]["list"].size(), 2u);
  EXPECT_EQ(matching["data"]["list"][1]["taskID"], 4);

  // Zero filters let all four items through. In pages of two, the second page holds items 3 and 4,
  // while the total still counts every match and not just the page.
  const nlohmann::json anyStep =
      parsed(client.send(list + "?clueID=&clueType=0&pn=2&rn=2&step=0&subject=0"));
  EXPECT_EQ(anyStep["data"]["total"], 4);
  ASSERT_EQ(anyStep["data"]["list"].size(), 2u);
  EXPECT_EQ(anyStep["data"]["list"][0]["taskID"], 3);

  const nlohmann::json otherType =
      parsed(client.send(platform->baseUrl() + "/edushop/question/producetask/list" + kListQuery));
  // A pool without items has to give an empty array, not null or a missing member.
  EXPECT_TRUE(otherType["data"]["list"].is_array());
  EXPECT_TRUE(otherType["data"]["list"].empty());
}

TEST(FakePlatform, KeepAliveRequestsShareOneConnection) {
  auto platform = startPlatform();
  ASSERT_TRUE(platform);
  const std::string url = platform->baseUrl() + "/edushop/question/audittask/getlabel";
  {
    // The inner scope destroys the client, and its connection with it, before the next one is
    // made.
    Client client;
    for (int i = 0; i < 20; ++i) ASSERT_EQ(client.send(url).status, 200);
  }
  EXPECT_EQ(platform->connectionsAccepted(), 1u);
  Client other;
  ASSERT_EQ(other.send(url).status, 200);
  EXPECT_EQ(platform->connectionsAccepted(), 2u);

  const std::vector<RecordedRequest> requests = platform->requests();
  // Twenty requests from the first client and one from the second; each record carries the number
  // of the connection it came on.
  ASSERT_EQ(requests.size(), 21u);
  EXPECT_EQ(requests.front().connection, 1u);
  EXPECT_EQ(requests.back().connection, 2u);
}

TEST(FakePlatform, ConcurrentClientsEachKeepTheirConnection) {
  auto platform = startPlatform();
  ASSERT_TRUE(platform);
  constexpr int kThreads = 10;
  constexpr int kRequestsEach = 50;
  std::vector<Item> items;
  for (int i = 1; i <= kThreads * kRequestsEach; ++i) items.push_back(auditItem(i));
  platform->addItems(kAuditTask, std::move(items));
  const std::string url = platform->baseUrl() + "/edushop/question/audittaskcommit/claim";

  // The worker threads only count, and all checks wait until they are joined. The counter is
  // atomic because all ten threads raise it.
  std::atomic<int> granted = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      Client client;
      for (int i = 0; i < kRequestsEach; ++i) {
        // Every thread tries every id of a shared range, so most claims collide.
        const int id = (i * kThreads + t) % (kRequestsEach) + 1;
        const Response reply =
            client.send(url, claimOf(R"({"taskIDs":[)" + std::to_string(id) + "]}"));
        if (parsed(reply)["errno"] == 0) ++granted;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // The ids tried run from 1 to 50 and each can be granted once, so 500 requests give exactly 50
  // grants. The pool holds 500 items, so a claim is refused because its id is taken and not
  // because it is missing.
  EXPECT_EQ(granted.load(), kRequestsEach);
  EXPECT_EQ(platform->claimedIds(kAuditTask).size(), static_cast<std::size_t>(kRequestsEach));
  EXPECT_EQ(platform->requests().size(), static_cast<std::size_t>(kThreads * kRequestsEach));
  // Each thread used one client for its 50 requests, so keep-alive has to hold under load for this
  // count to be 10.
  EXPECT_EQ(platform->connectionsAccepted(), static_cast<std::size_t>(kThreads));
}

TEST(FakePlatform, RecordsHeadersInArrivalOrderWithTheirCase) {
  auto platform = startPlatform();
  ASSERT_TRUE(platform);
  Client client;
  RequestOptions options = claimOf(R"({"taskIDs":[1]})", "a=1; b=2");
  options.headers.push_back("X-Mixed-Case: v");
  const auto before = Clock::now();
  // No item was added, so the claim itself is refused. That does not matter here, since recording
  // does not depend on the outcome. The query contains an escape to show that it is stored
  // undecoded.
  client.send(platform->baseUrl() + "/edushop/question/audittaskcommit/claim?x=%20y", options);

  const std::vector<RecordedRequest> requests = platform->requests();
  ASSERT_EQ(requests.size(), 1u);
  const RecordedRequest& request = requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/edushop/question/audittaskcommit/claim");
  EXPECT_EQ(request.query, "x=%20y");
  EXPECT_EQ(request.body, R"({"taskIDs":[1]})");
  EXPECT_FALSE(request.tls);
  std::vector<std::string> names;
  for (const Header& header : request.headers) names.push_back(header.first);
  const auto position = [&](std::string_view name) {
    // A missing name gives names.size(), which is larger than any real position.
    return std::ranges::find(names, name) - names.begin();
  };
  EXPECT_LT(position("Host"), position("Content-Type"));
  EXPECT_LT(position("Content-Type"), position("Cookie"));
  EXPECT_LT(position("Cookie"), position("X-Mixed-Case"));
  // Closes the chain: if the last name is present, the increasing positions above prove that the
  // others are too.
  EXPECT_LT(position("X-Mixed-Case"), static_cast<std::ptrdiff_t>(names.size()));
  // Looked up in lower case although it was sent as "Cookie".
  EXPECT_EQ(request.header("cookie"), "a=1; b=2");
  EXPECT_GE(request.receivedAt, before);
  // The time is stamped before the reply's bytes go out, so it must be set once the client has the
  // reply.
  ASSERT_TRUE(request.repliedAt.has_value());
  EXPECT_GE(*request.repliedAt, request.receivedAt);

  platform->clearRequests();
  EXPECT_TRUE(platform->requests().empty());
}

TEST(FakePlatform, HttpsIsTrustedOnlyThroughItsOwnCa) {
  auto platform = startPlatform({.tls = true});
  ASSERT_TRUE(platform);
  ASSERT_TRUE(platform->baseUrl().starts_with("https://" + std::string(tlsHost()) + ":"));
  ASSERT_FALSE(platform->caCertPath().empty());
  platform->addUser("sid=ok", UserProfile{.userName = "张三", .avatar = "https://a/b.png"});
  RequestOptions options;
  options.caFile = platform->caCertPath();
  options.headers = {"Cookie: sid=ok"};
  Client client;

  const Response trusted = client.send(platform->baseUrl() + "/edushop/user/common/info", options);
  ASSERT_EQ(trusted.code, CURLE_OK) << curl_easy_strerror(trusted.code);
  EXPECT_EQ(parsed(trusted)["data"]["userName"], "张三");
  const Response byName = client.send(
      "https://localhost:" + std::to_string(platform->port()) + "/edushop/user/common/info",
      options);
  EXPECT_EQ(byName.code, CURLE_OK) << curl_easy_strerror(byName.code);

  auto unrelated = makeUnrelatedCaFile();
  ASSERT_TRUE(unrelated) << unrelated.error();
  options.caFile = unrelated->path();
  Client stranger;
  const Response refused =
      stranger.send(platform->baseUrl() + "/edushop/user/common/info", options);
  EXPECT_EQ(refused.code, CURLE_PEER_FAILED_VERIFICATION) << curl_easy_strerror(refused.code);

  ASSERT_FALSE(platform->requests().empty());
  EXPECT_TRUE(platform->requests().front().tls);
}

TEST(FakePlatform, UnknownCookiesAreNotLoggedInOnceUsersExist) {
  auto platform = startPlatform();
  ASSERT_TRUE(platform);
  platform->addItems(kAuditTask, {auditItem(1)});
  Client client;
  const std::string list = platform->baseUrl() + "/edushop/question/audittask/list" + kListQuery;
  const std::string info = platform->baseUrl() + "/edushop/user/common/info";
  RequestOptions stranger;
  stranger.headers = {"Cookie: sid=nobody"};

  // Before any user exists, lists are open to every cookie, but user info already has nobody to
  // describe and reports 10001.
  EXPECT_EQ(parsed(client.send(list, stranger))["errno"], 0);
  EXPECT_EQ(parsed(client.send(info, stranger))["errno"], 10001);

  platform->addUser("sid=known", UserProfile{.userName = "李四"});
  EXPECT_EQ(parsed(client.send(list, stranger))["errno"], 10001);
  // Sending no cookie at all is refused in the same way as sending an unknown one.
  EXPECT_EQ(parsed(client.send(list))["errno"], 10001);
  RequestOptions known;
  // The registered cookie is the second pair in the header, so it has to be found among others and
  // not by comparing the whole header.
  known.headers = {"Cookie: other=x; sid=known"};
  EXPECT_EQ(parsed(client.send(list, known))["errno"], 0);
  EXPECT_EQ(parsed(client.send(info, known))["data"]["userName"], "李四");
}

TEST(FakePlatform, ScriptedRepliesComeFirstThenTheUsualOnes) {
  auto platform = startPlatform();
  ASSERT_TRUE(platform);
  const std::string url = platform->baseUrl() + "/edushop/question/audittask/getlabel";
  // The queue now holds 500, 500 and 302, used up by the first three requests in that order. The
  // fourth finds it empty and gets the usual labels.
  platform->scriptNext(Endpoint::Label, Reply::answer(500, "oops", {{"Content-Type", "text/html"}}),
                       2);
  platform->scriptNext(Endpoint::Label, Reply::redirect(302, ""));
  Client client;

  const Response first = client.send(url);
  EXPECT_EQ(first.status, 500);
  EXPECT_EQ(first.body, "oops");
  EXPECT_NE(first.headers.find("Content-Type: text/html"), std::string::npos);
  EXPECT_EQ(client.send(url).status, 500);
  const Response redirect = client.send(url);
  EXPECT_EQ(redirect.status, 302);
  // An empty location means no header at all, which is how a broken redirect is produced.
  EXPECT_EQ(redirect.headers.find("Location"), std::string::npos);
  const Response usual = client.send(url);
  EXPECT_EQ(usual.status, 200);
  EXPECT_EQ(parsed(usual)["data"]["filter"][0]["id"], "step");

  // A standing reply keeps redirecting the label endpoint. The target is no endpoint, so it can be
  // answered only through routePath.
  platform->script(Endpoint::Label, Reply::redirect(307, "/elsewhere"));
  platform->routePath("/elsewhere", Reply::answer(200, "<html>login</html>"));
  RequestOptions follow;
  follow.followRedirects = true;
  const Response followed = client.send(url, follow);
  EXPECT_EQ(followed.status, 200);
  EXPECT_EQ(followed.body, "<html>login</html>");
}

TEST(FakePlatform, ResetClosesWithoutAnAnswer) {
  auto platform = startPlatform();
  ASSERT_TRUE(platform);
  platform->scriptNext(Endpoint::UserInfo, Reply::reset());
  Client client;
  const Response reset = client.send(platform->baseUrl() + "/edushop/user/common/info");
  // Which of the two errors libcurl reports depends on how the reset reaches it, so both are
  // accepted.
  EXPECT_TRUE(reset.code == CURLE_RECV_ERROR || reset.code == CURLE_GOT_NOTHING)
      << curl_easy_strerror(reset.code);
  EXPECT_EQ(client.send(platform->baseUrl() + "/edushop/user/common/info").status, 200);
  // The reset hit a new connection. libcurl quietly repeats a request only when it failed on a
  // reused one, so exactly two are recorded here.
  ASSERT_EQ(platform->requests().size(), 2u);
  EXPECT_FALSE(platform->requests()[0].repliedAt.has_value());
}

TEST(FakePlatform, DelayHoldsTheUsualReplyBack) {
  auto platform = startPlatform();
  ASSERT_TRUE(platform);
  // The delay applies to the usual reply, so the body still has to be a normal success.
  platform->script(Endpoint::Label, Reply::usual().after(200ms));
  Client client;
  const auto start = Clock::now();
  // Any task type is accepted in a label path, so "x" will do.
  const Response delayed = client.send(platform->baseUrl() + "/edushop/question/x/getlabel");
  EXPECT_GE(Clock::now() - start, 200ms);
  EXPECT_EQ(parsed(delayed)["errno"], 0);
}

TEST(FakePlatform, StoppingEndsAHungRequest) {
  auto platform = startPlatform();
  ASSERT_TRUE(platform);
  platform->script(Endpoint::List, Reply::hang());
  const std::string url = platform->baseUrl() + "/edushop/question/audittask/list" + kListQuery;
  // The hung request blocks its thread until the fixture stops, so it runs apart from the test;
  // the url is copied into it.
  auto pending = std::async(std::launch::async, [url] {
    Client client;
    return client.send(url);
  });
  const auto deadline = Clock::now() + 5s;
  while (platform->requests().empty() && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
  // The request is recorded although it will never be answered, so its presence shows that it is
  // hanging inside the platform and not still on its way.
  ASSERT_EQ(platform->requests().size(), 1u);
  // Shows that the client is still waiting, so that the end seen below is caused by stopping the
  // platform.
  EXPECT_EQ(pending.wait_for(100ms), std::future_status::timeout);

  const auto stopping = Clock::now();
  // Destroying the platform has to break the hung connection itself; waiting for the client to
  // give up would go past the limit of two seconds.
  platform.reset();
  EXPECT_LT(Clock::now() - stopping, 2s);
  ASSERT_EQ(pending.wait_for(5s), std::future_status::ready);
  // The client must see a transport error, not a late reply.
  EXPECT_NE(pending.get().code, CURLE_OK);
}

TEST(FakePlatform, CompressesWhenTheClientAcceptsGzip) {
  auto platform = startPlatform();
  ASSERT_TRUE(platform);
  platform->setCompression(true);
  const std::string url = platform->baseUrl() + "/edushop/question/audittask/getlabel";
  Client client;

  RequestOptions gzip;
  gzip.acceptEncoding = "gzip";
  const Response packed = client.send(url, gzip);
  EXPECT_NE(packed.headers.find("Content-Encoding: gzip"), std::string::npos);
  // libcurl has unpacked the body, so reading three label groups proves that the gzip data was
  // valid as well as announced.
  EXPECT_EQ(parsed(packed)["data"]["filter"].size(), 3u);

  // The same handle sends no Accept-Encoding this time, because send() resets its options, and
  // compression must then stay off although it is still enabled.
  const Response plain = client.send(url);
  EXPECT_EQ(plain.headers.find("Content-Encoding"), std::string::npos);
  EXPECT_EQ(parsed(plain)["data"]["filter"].size(), 3u);
}

TEST(FakePlatform, SandboxServesItemsAndItsDemoUser) {
  auto platform = startPlatform({.sandbox = true});
  ASSERT_TRUE(platform);
  // Checks for more than zero, not for the exact seed count, since the feeder may already have
  // added items.
  EXPECT_GT(platform->unclaimedCount(kAuditTask), 0u);
  EXPECT_GT(platform->unclaimedCount(kProduceTask), 0u);
  RequestOptions demo;
  // Sandbox mode registers a user, so the list request below would be refused without this cookie.
  demo.headers = {"Cookie: " + std::string(kSandboxCookie)};
  Client client;
  const nlohmann::json info =
      parsed(client.send(platform->baseUrl() + "/edushop/user/common/info", demo));
  EXPECT_EQ(info["errno"], 0);
  EXPECT_FALSE(info["data"]["userName"].get<std::string>().empty());
  const nlohmann::json list = parsed(
      client.send(platform->baseUrl() +
                      "/edushop/question/producetask/list?clueType=0&pn=1&rn=50&step=0&subject=0",
                  demo));
  ASSERT_FALSE(list["data"]["list"].empty());
  // A time such as "2024-05-01 08:30:00" has 19 characters.
  EXPECT_EQ(list["data"]["list"][0]["dispatchTime"].get<std::string>().size(), 19u);
}

// Carries no cookie: control requests are not made in the name of a worker.
RequestOptions controlPost(std::string body) {
  RequestOptions options;
  options.method = "POST";
  options.body = std::move(body);
  options.headers = {"Content-Type: application/json"};
  return options;
}

TEST(ControlServer, SeedsUsersItemsAndLabelsAndReportsClaims) {
  auto platform = startPlatform();
  ASSERT_TRUE(platform);
  // Declared after the platform and so destroyed before it, which keeps the reference held by the
  // control server valid.
  auto control = ControlServer::start(*platform);
  ASSERT_TRUE(control) << control.error();
  const std::string door = (*control)->baseUrl() + "/__control/";
  EXPECT_NE((*control)->port(), platform->port());
  Client client;

  // From here on the platform refuses unknown cookies, so the later platform requests send this
  // one.
  const Response user = client.send(
      door + "users",
      controlPost(R"({"cookie":"sid=worker-1","data":{"userName":"教研员甲","avatar":""}})"));
  EXPECT_EQ(user.status, 200);
  const Response items = client.send(
      door + "items",
      controlPost(
          R"({"taskType":"audittask","items":[{"taskID":7001,"brief":"古诗"},{"taskID":7002}]})"));
  EXPECT_EQ(items.status, 200) << items.body;
  // Read directly from the platform, to show that the control API feeds the same pool.
  EXPECT_EQ(platform->unclaimedCount(kAuditTask), 2u);
  const Response labels = client.send(
      door + "labels",
      controlPost(
          R"({"taskType":"producetask","filter":[{"id":"step","name":"学段","list":[]}]})"));
  EXPECT_EQ(labels.status, 200);

  RequestOptions asWorker;
  asWorker.headers = {"Cookie: sid=worker-1"};
  const nlohmann::json profile =
      parsed(client.send(platform->baseUrl() + "/edushop/user/common/info", asWorker));
  EXPECT_EQ(profile["data"]["userName"], "教研员甲");
  const nlohmann::json list = parsed(
      client.send(platform->baseUrl() + "/edushop/question/audittask/list" + kListQuery, asWorker));
  // The items were posted with little more than their ids; they still match kListQuery because the
  // members left out take Item's defaults of step 1, subject 2 and clueType 1.
  ASSERT_EQ(list["data"]["list"].size(), 2u);
  EXPECT_EQ(list["data"]["list"][0]["brief"], "古诗");
  const nlohmann::json groups =
      parsed(client.send(platform->baseUrl() + "/edushop/question/producetask/getlabel", asWorker));
  // The posted single group has replaced the three that a platform lists by default.
  EXPECT_EQ(groups["data"]["filter"].size(), 1u);

  // claimOf sends the cookie registered above by default, so this claim passes the login check and
  // is reported under that worker.
  client.send(platform->baseUrl() + "/edushop/question/audittaskcommit/claim",
              claimOf(R"({"taskIDs":[7002]})"));
  const nlohmann::json claims = parsed(client.send(door + "claims"));
  ASSERT_EQ(claims["claims"].size(), 1u);
  EXPECT_EQ(claims["claims"][0]["taskType"], "audittask");
  EXPECT_EQ(claims["claims"][0]["id"], 7002);
  EXPECT_EQ(claims["claims"][0]["cookie"], "sid=worker-1");
}

TEST(ControlServer, ScriptsRepliesAndClearsThem) {
  auto platform = startPlatform();
  ASSERT_TRUE(platform);
  auto control = ControlServer::start(*platform);
  ASSERT_TRUE(control) << control.error();
  const std::string door = (*control)->baseUrl() + "/__control/";
  const std::string labelUrl = platform->baseUrl() + "/edushop/question/audittask/getlabel";
  Client client;

  // With "times" the reply is queued for that many requests. The first label request gets it and
  // the second is back to the usual success.
  EXPECT_EQ(client
                .send(door + "script",
                      controlPost(R"({"endpoint":"label","times":1,)"
                                  R"("body":{"errno":3,"errmsg":"<b>x</b>","data":null}})"))
                .status,
            200);
  EXPECT_EQ(parsed(client.send(labelUrl))["errmsg"], "<b>x</b>");
  EXPECT_EQ(parsed(client.send(labelUrl))["errno"], 0);

  // Without "times" it becomes the standing reply, so both requests below get 503 until the
  // scripts are cleared.
  client.send(door + "script",
              controlPost(R"({"endpoint":"label","status":503,"body":{"errno":1}})"));
  EXPECT_EQ(client.send(labelUrl).status, 503);
  EXPECT_EQ(client.send(labelUrl).status, 503);
  EXPECT_EQ(client.send(door + "clear-scripts", controlPost("")).status, 200);
  EXPECT_EQ(client.send(labelUrl).status, 200);

  // Headers of its own (a 429's Retry-After), and a reply that never comes.
  client.send(door + "script",
              controlPost(R"({"endpoint":"label","status":429,"times":1,"body":{},)"
                          R"("headers":{"Retry-After":"8"}})"));
  const auto limited = client.send(labelUrl);
  EXPECT_EQ(limited.status, 429);
  // The line ending in the search text pins the whole value, so "80" would not pass.
  EXPECT_NE(limited.headers.find("Retry-After: 8\r\n"), std::string::npos) << limited.headers;
  EXPECT_EQ(
      client.send(door + "script", controlPost(R"({"endpoint":"label","hang":true,"times":1})"))
          .status,
      200);
  // Earlier label requests are already in the log, so the hung one is recognised by the count
  // going up by one.
  const std::size_t before = platform->requests().size();
  // Uses its own Client, because the shared handle is needed again while this request is still
  // hanging.
  auto hung = std::async(std::launch::async, [labelUrl] { return Client().send(labelUrl); });
  const auto deadline = Clock::now() + 5s;
  while (platform->requests().size() == before && Clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_EQ(platform->requests().size(), before + 1);
  EXPECT_EQ(hung.wait_for(100ms), std::future_status::timeout);
  // A hung request gets no reply time, which tells it apart in the log from an answered one.
  EXPECT_FALSE(platform->requests().back().repliedAt.has_value());
  EXPECT_EQ(client.send(labelUrl).status, 200) << "only the next request hangs";
  // The control server refers to the platform and has to be gone before it.
  control->reset();
  platform.reset();  // ends the hung request
  // Returns because stopping the platform has cut the connection; the result itself is of no
  // interest.
  hung.wait();
}

TEST(ControlServer, RefusesWhatItCannotDo) {
  auto platform = startPlatform();
  ASSERT_TRUE(platform);
  auto control = ControlServer::start(*platform);
  ASSERT_TRUE(control) << control.error();
  const std::string door = (*control)->baseUrl() + "/__control/";
  Client client;

  // The four 400 cases are text that is not JSON, an unknown task type, a user without a cookie
  // and an unknown endpoint name.
  EXPECT_EQ(client.send(door + "items", controlPost("{not json")).status, 400);
  EXPECT_EQ(client.send(door + "items", controlPost(R"({"taskType":"other","items":[]})")).status,
            400);
  EXPECT_EQ(client.send(door + "users", controlPost(R"({"data":{}})")).status, 400);
  EXPECT_EQ(client.send(door + "script", controlPost(R"({"endpoint":"x","body":{}})")).status, 400);
  // A known path with the wrong method gives 405 in both directions: GET where a POST is needed,
  // and POST on the claims, which are read with GET.
  EXPECT_EQ(client.send(door + "items").status, 405);
  EXPECT_EQ(client.send(door + "claims", controlPost("{}")).status, 405);
  EXPECT_EQ(client.send(door + "nothing").status, 404);
  EXPECT_EQ(client.send((*control)->baseUrl() + "/edushop/user/common/info").status, 404);
  // Platform paths never reach the control API, and the reverse.
  EXPECT_EQ(client.send(platform->baseUrl() + "/__control/claims").status, 404);
  // The refused item requests must not have left anything in the pool.
  EXPECT_EQ(platform->unclaimedCount(kAuditTask), 0u);
}

using test_support::ChildProcess;

// Its first line, without the newline.
std::string firstLineOf(ChildProcess& program) {
  std::string line = program.readLine();
  if (line.ends_with('\n')) line.pop_back();
  return line;
}

// The certificate file the line names is one the program wrote, wherever the system keeps them.
bool namesAnAbsoluteCaFile(const std::string& line) {
  // The leading space keeps the match at the start of a field, and the 4 below skips " ca=". In
  // "ca=/tmp/a.pem control=..." the path ends at the next space; when it is the last field, find
  // gives npos and the rest of the line is taken.
  const std::size_t at = line.find(" ca=");
  if (at == std::string::npos) return false;
  const std::string rest = line.substr(at + 4);
  return std::filesystem::path(rest.substr(0, rest.find(' '))).is_absolute();
}

TEST(FakePlatform, ProgramPrintsItsAddressAndStopsOnSigterm) {
  ChildProcess program({QUORVANE_FAKE_PLATFORM_PROGRAM, "--tls"});
  const std::string line = firstLineOf(program);
  EXPECT_TRUE(line.starts_with("fake-platform url=https://" + std::string(tlsHost()) + ":"))
      << line;
  EXPECT_TRUE(namesAnAbsoluteCaFile(line)) << line;
  EXPECT_EQ(line.find("control="), std::string::npos) << line;
  EXPECT_EQ(program.terminate(), 0);
}

TEST(FakePlatform, ProgramOpensTheControlApiOnlyWhenAsked) {
  ChildProcess program({QUORVANE_FAKE_PLATFORM_PROGRAM, "--tls", "--control"});
  const std::string line = firstLineOf(program);
  const std::size_t at = line.find(" control=http://127.0.0.1:");
  ASSERT_NE(at, std::string::npos) << line;
  EXPECT_TRUE(namesAnAbsoluteCaFile(line)) << line;
  const std::string door = line.substr(at + std::string_view(" control=").size());
  Client client;
  const Response claims = client.send(door + "/__control/claims");
  EXPECT_EQ(claims.status, 200);
  EXPECT_EQ(parsed(claims)["claims"], nlohmann::json::array());
  EXPECT_EQ(program.terminate(), 0);
}

}  // namespace
}  // namespace quorvane::fake
