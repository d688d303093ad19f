// How requests share connections to a platform host, over each transport a platform may offer.
#include <gtest/gtest.h>

#include <future>
#include <vector>

#include "platform/connection_policy.h"
#include "platform/http_client.h"
#include "platform/platform_test_support.h"
#include "tests/fake_platform/platform_transports.h"
#include "tests/fake_platform/tls_client_naming.h"
#include "tests/fake_platform/unrelated_ca.h"
#include "tools/sandbox/fake_platform.h"

namespace quorvane::platform {
namespace {

using namespace std::chrono_literals;
using fake::Endpoint;
using fake::FakePlatform;
using fake::Reply;
using testing::BlockingClient;

using fake::PlatformTransport;

class ConnectionPool : public ::testing::TestWithParam<PlatformTransport> {
 protected:
  static bool speaksHttp2() { return GetParam().http2 && fake::tlsClientSpeaksHttp2(); }
  void SetUp() override {
    auto started = FakePlatform::start(fake::over(GetParam()));
    ASSERT_TRUE(started.has_value()) << started.error();
    platform_ = std::move(*started);
  }
  ClientOptions trustingOptions() const {
    ClientOptions options;
    options.extraCaPem = platform_->caCertPem();
    return options;
  }
  HttpRequest profileRequest(Urgency urgency = Urgency::Routine) const {
    HttpRequest request;
    request.url = platform_->baseUrl() + "/edushop/user/common/info";
    request.urgency = urgency;
    return request;
  }
  HttpRequest listRequest() const {
    HttpRequest request;
    request.url = platform_->baseUrl() + "/edushop/question/audittask/list?page=1";
    return request;
  }
  std::size_t requestsTo(std::string_view path) const {
    std::size_t count = 0;
    for (const auto& request : platform_->requests()) count += request.path == path ? 1 : 0;
    return count;
  }
  // Sends every request at once and waits for every answer.
  static std::vector<Result<HttpResponse>> sendAll(const HttpClient& http,
                                                   std::vector<HttpRequest> requests) {
    std::vector<std::future<Result<HttpResponse>>> answers;
    for (auto& request : requests) {
      auto promise = std::make_shared<std::promise<Result<HttpResponse>>>();
      answers.push_back(promise->get_future());
      http.send(std::move(request), [promise](Result<HttpResponse> outcome) {
        promise->set_value(std::move(outcome));
      });
    }
    std::vector<Result<HttpResponse>> outcomes;
    for (auto& answer : answers) outcomes.push_back(answer.get());
    return outcomes;
  }

  std::unique_ptr<FakePlatform> platform_;
};

TEST_P(ConnectionPool, ARequestTheHostDropsIsSentTwiceAtMost) {
  BlockingClient client(trustingOptions());
  // Several warm connections in the pool: a dead one was resent on each of them before.
  platform_->script(Endpoint::UserInfo, Reply::usual().after(100ms));
  const auto warm = sendAll(client.http(), std::vector<HttpRequest>(4, profileRequest()));
  for (const auto& outcome : warm) ASSERT_TRUE(outcome.has_value()) << outcome.error().message;
  platform_->clearRequests();
  platform_->script(Endpoint::UserInfo, Reply::reset());

  auto dropped = client.send(profileRequest());
  ASSERT_FALSE(dropped.has_value());
  EXPECT_EQ(dropped.error().kind, ErrorKind::Transport);
  EXPECT_LE(requestsTo("/edushop/user/common/info"), 2u);

  // The host's next good answer is served as ever.
  platform_->clearScripts();
  EXPECT_TRUE(client.send(profileRequest()).has_value());
}

TEST_P(ConnectionPool, TasksStartedTogetherNeverOpenAConnectionEach) {
  BlockingClient client(trustingOptions());
  const auto outcomes = sendAll(client.http(), std::vector<HttpRequest>(60, listRequest()));
  for (const auto& outcome : outcomes) ASSERT_TRUE(outcome.has_value()) << outcome.error().message;
  // Plain http is as it always was: a connection for each request under way.
  if (speaksHttp2()) {
    EXPECT_EQ(platform_->connectionsAccepted(), 1u);
    for (const auto& request : platform_->requests()) EXPECT_TRUE(request.http2());
  } else if (GetParam().tls) {
    EXPECT_LE(platform_->connectionsAccepted(), connections::kSerialMax);
  }
}

TEST_P(ConnectionPool, AConnectionThatReplacesAClosedOneResumesItsSession) {
  if (!GetParam().tls) GTEST_SKIP() << "no TLS session over plain http";
  if (!fake::tlsClientResumesSessions()) GTEST_SKIP() << "this TLS client never resumes";
  platform_.reset();
  auto started = FakePlatform::start(fake::over(GetParam(), {.requestsPerConnection = 1}));
  ASSERT_TRUE(started.has_value()) << started.error();
  platform_ = std::move(*started);
  BlockingClient client(trustingOptions());
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(client.send(listRequest()).has_value());
  const auto arrived = platform_->requests();
  ASSERT_EQ(arrived.size(), 3u);
  EXPECT_EQ(platform_->connectionsAccepted(), 3u);
  EXPECT_FALSE(arrived[0].tlsResumed);
  // libcurl 7.88 keeps no session ticket that arrives on an HTTP/2 connection (its TLS layer
  // reads it with no transfer at hand), so a replaced HTTP/2 connection shakes hands in full.
  // That is rare: one HTTP/2 connection carries every request. HTTP/1.1 replaces connections
  // as its pool grows and shrinks, and resumes.
  const bool resumes = !speaksHttp2();
  EXPECT_EQ(arrived[1].tlsResumed, resumes);
  EXPECT_EQ(arrived[2].tlsResumed, resumes);
  for (const auto& request : arrived) EXPECT_EQ(request.http2(), speaksHttp2());
}

TEST_P(ConnectionPool, AClaimNeverWaitsBehindPollsThatHang) {
  ClientOptions options = trustingOptions();
  options.requestTimeout = 3s;
  BlockingClient client(options);
  ASSERT_TRUE(client.send(listRequest()).has_value());  // the host is known
  platform_->script(Endpoint::List, Reply::hang());
  std::vector<std::future<Result<HttpResponse>>> polls;
  for (int i = 0; i < 30; ++i) {
    auto promise = std::make_shared<std::promise<Result<HttpResponse>>>();
    polls.push_back(promise->get_future());
    client.http().send(listRequest(), [promise](Result<HttpResponse> outcome) {
      promise->set_value(std::move(outcome));
    });
  }
  HttpRequest claim = profileRequest(Urgency::Urgent);
  auto answered = client.send(std::move(claim));
  ASSERT_TRUE(answered.has_value()) << answered.error().message;
  // Answered while every poll still hangs.
  for (auto& poll : polls) EXPECT_EQ(poll.wait_for(0s), std::future_status::timeout);
  // Polls that waited for a connection end at their deadline like the ones under way.
  for (auto& poll : polls) {
    auto outcome = poll.get();
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().kind, ErrorKind::Timeout) << outcome.error().message;
  }
}

INSTANTIATE_TEST_SUITE_P(EachTransport, ConnectionPool, ::testing::ValuesIn(fake::kEveryTransport),
                         [](const auto& info) { return std::string(info.param.name); });

// libcurl shares one parsed CA store between the connections of its loop; a client trusting a
// test CA keeps its own, so no other client comes to trust that CA through the shared one.
TEST(ConnectionTrust, ACaTrustedByOneClientIsNeverTrustedByAnother) {
  auto started = FakePlatform::start({.tls = true, .http2 = true});
  ASSERT_TRUE(started.has_value()) << started.error();
  auto& platform = **started;
  const auto ownedLoop = testing::startLoop();
  IoLoop& loop = *ownedLoop;
  ClientOptions trusting;
  trusting.extraCaPem = platform.caCertPem();
  auto other = fake::makeUnrelatedCaFile();
  ASSERT_TRUE(other.has_value());
  ClientOptions trustingAnother;
  trustingAnother.extraCaPem = other->pem();
  const HttpClient clients[] = {HttpClient(loop, trusting), HttpClient(loop),
                                HttpClient(loop, trustingAnother), HttpClient(loop, trusting)};
  const bool verifies[] = {true, false, false, true};
  // Twice round, so that each client meets a store the others have used.
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < std::size(clients); ++i) {
      HttpRequest request;
      request.url = platform.baseUrl() + "/edushop/user/common/info";
      auto outcome = testing::await<HttpResponse>(
          [&](auto done) { clients[i].send(std::move(request), std::move(done)); });
#if defined(_WIN32)
      // Schannel keeps TLS sessions per process, by host name, and a client of the system's
      // roots alone (whose chain Schannel checks itself) resumes the session another client
      // verified against its extra CA. Only tests and tools trust extra CAs; the program has one
      // client. docs/windows.md.
      if (i == 1) continue;
#endif
      EXPECT_EQ(outcome.has_value(), verifies[i]) << "client " << i << " round " << round;
      if (!outcome) {
        EXPECT_EQ(outcome.error().kind, ErrorKind::Tls) << outcome.error().message;
      }
    }
  }
}

}  // namespace
}  // namespace quorvane::platform
