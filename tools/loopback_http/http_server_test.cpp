// Who gets served when the server runs out of room or of threads, seen from raw sockets.
#include "tools/loopback_http/http_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "tests/support/raw_client_test_support.h"

namespace quorvane::loopback {
namespace {

using testing::RawClient;
using testing::statusOf;
using namespace std::chrono_literals;

constexpr std::string_view kRequest = "GET / HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n";

// Answers 200; while held, requests wait inside the handler, so their connections stay busy.
class HoldingHandler : public RequestHandler {
 public:
  ServerReply handle(HttpRequest, const ConnectionInfo&) override {
    std::unique_lock lock(mutex_);
    ++entered_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !held_; });
    ServerReply reply;
    reply.response.body = "ok";
    return reply;
  }
  void replyGoingOut(std::uint64_t) override {}

  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void release() {
    std::lock_guard lock(mutex_);
    held_ = false;
    changed_.notify_all();
  }
  // True once `count` requests have come in; the wait is only a guard against a hang.
  bool awaitEntered(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 60s, [&] { return entered_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int entered_ = 0;
  bool held_ = false;
};

std::string servedStatus(std::uint16_t port) {
  RawClient client(port);
  if (!client.connected() || !client.send(kRequest)) return "no connection";
  return std::to_string(statusOf(client.readToEnd()));
}

TEST(HttpServerRoom, AThreadThatCannotStartIsAnswered503AndTheNextConnectionIsServed) {
  // true: the connection's thread fails to start, as it does when the system has none to give.
  const std::vector<bool> failures = {true, false, true, true, false};
  std::atomic<std::size_t> started{0};
  ThreadStarter starter = [&](std::function<void()> run) {
    if (failures.at(started++)) throw std::system_error(EAGAIN, std::generic_category());
    return std::thread(std::move(run));
  };
  HoldingHandler handler;
  auto server = HttpServer::start(0, nullptr, handler, {}, starter);
  ASSERT_TRUE(server.has_value()) << server.error();
  for (std::size_t i = 0; i < failures.size(); ++i) {
    RawClient client((*server)->port());
    ASSERT_TRUE(client.connected());
    if (failures[i]) {
      // Answered at once, before the request: no thread will ever read it.
      bool ended = false;
      EXPECT_EQ(statusOf(client.readToEnd(&ended)), 503) << "connection " << i;
      EXPECT_TRUE(ended) << "connection " << i;
    } else {
      ASSERT_TRUE(client.send(kRequest));
      EXPECT_EQ(statusOf(client.readToEnd()), 200) << "connection " << i;
    }
  }
  EXPECT_EQ(started.load(), failures.size());
}

TEST(HttpServerRoom, AtTheCapTheLongestIdleConnectionMakesWayAndBusyOnesDoNot) {
  HoldingHandler handler;
  auto server =
      HttpServer::start(0, nullptr, handler, ServerLimits{.request = {}, .maxConnections = 3});
  ASSERT_TRUE(server.has_value()) << server.error();
  const std::uint16_t port = (*server)->port();

  // Three idle connections fill the server; each newcomer closes the one idle longest.
  RawClient first(port), second(port), third(port);
  EXPECT_EQ(servedStatus(port), "200");
  EXPECT_TRUE(first.endedAlready()) << "the longest idle connection stays";
  EXPECT_FALSE(second.endedAlready());
  RawClient fourth(port);  // full again: second, third, fourth
  EXPECT_EQ(servedStatus(port), "200");
  EXPECT_TRUE(second.endedAlready());
  EXPECT_FALSE(third.endedAlready());
  EXPECT_FALSE(fourth.endedAlready());
  EXPECT_LE((*server)->connectionsOpen(), 3u);

  // Three requests in the handler: nothing may be closed for a newcomer, which gets 503.
  handler.hold();
  RawClient busy1(port), busy2(port), busy3(port);
  for (RawClient* busy : {&busy1, &busy2, &busy3}) ASSERT_TRUE(busy->send(kRequest));
  ASSERT_TRUE(handler.awaitEntered(5));
  {
    RawClient newcomer(port);
    bool ended = false;
    EXPECT_EQ(statusOf(newcomer.readToEnd(&ended)), 503);
    EXPECT_TRUE(ended);
  }
  handler.release();
  for (RawClient* busy : {&busy1, &busy2, &busy3}) EXPECT_EQ(statusOf(busy->readToEnd()), 200);
  EXPECT_EQ(servedStatus(port), "200");
}

// Answers /bulk with a body far too long to read at a trickle, written a piece at a time;
// /large with one that goes out in a single write, far more than both ends' buffers hold; and
// anything else with "ok".
class BulkHandler : public RequestHandler {
 public:
  static constexpr std::size_t kBodyBytes = std::size_t{1} << 30;
  static constexpr std::size_t kLargeBytes = std::size_t{16} << 20;
  ServerReply handle(HttpRequest request, const ConnectionInfo&) override {
    ServerReply reply;
    if (request.path == "/bulk") {
      reply.pacing.bulkBytes = kBodyBytes;
    } else if (request.path == "/large") {
      reply.response.body = std::string(kLargeBytes, 'x');
    } else {
      reply.response.body = "ok";
    }
    return reply;
  }
  void replyGoingOut(std::uint64_t) override {}
};

constexpr std::string_view kBulkRequest =
    "GET /bulk HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n";
constexpr std::string_view kLargeRequest =
    "GET /large HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n";

TEST(HttpServerRoom, AtTheCapAReplyItsReaderTakesSlowlyMakesWayForANewcomer) {
  BulkHandler handler;
  ServerLimits limits;
  limits.maxConnections = 1;
  // Far beyond the test's guards: only making way can serve the newcomer.
  limits.replyDeadline = std::chrono::hours(1);
  auto server = HttpServer::start(0, nullptr, handler, limits);
  ASSERT_TRUE(server.has_value()) << server.error();
  const std::uint16_t port = (*server)->port();

  // One large reply goes out in a single write: under Wine a shutdown does not wake a thread
  // blocked in such a send, so the server must not wait for room inside one.
  RawClient slow(port);
  ASSERT_TRUE(slow.send(kLargeRequest));
  // A few bytes now and then: each send of the reply moves on a little, none ever times out.
  std::atomic<bool> newcomerServed{false};
  std::atomic<std::size_t> received{0};
  std::thread reader([&] {
    char few[256];
    while (!newcomerServed) {
      const std::int64_t n = slow.readNow(few, sizeof few);
      if (n < 0) return;
      received += static_cast<std::size_t>(n);
      std::this_thread::sleep_for(2ms);
    }
  });
  for (int i = 0; i < 60'000 && received == 0; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_GT(received.load(), 0u) << "the reply never started";

  EXPECT_EQ(servedStatus(port), "200");
  newcomerServed = true;
  reader.join();
  bool ended = false;
  const std::size_t rest = slow.readToEnd(&ended).size();
  EXPECT_TRUE(ended);
  EXPECT_LT(received + rest, BulkHandler::kLargeBytes) << "the slow reply went out whole";
}

TEST(HttpServerDeadlines, AReaderThatTakesAFewBytesNowAndThenCannotHoldAReplyPastItsDeadline) {
  BulkHandler handler;
  // Every send still makes progress well within the deadline; only the whole reply can run out.
  ServerLimits limits;
  limits.replyDeadline = 300ms;
  auto server = HttpServer::start(0, nullptr, handler, limits);
  ASSERT_TRUE(server.has_value()) << server.error();
  RawClient reader((*server)->port());
  ASSERT_TRUE(reader.send(kBulkRequest));

  // Reading at most 16 KiB a millisecond, the whole body would take over a minute; the reader
  // gives up after 64 MiB, far more than the buffers of both ends hold.
  constexpr std::size_t kEnough = std::size_t{64} << 20;
  std::size_t received = 0;
  bool ended = false;
  std::vector<char> buffer(16 * 1024);
  while (!ended && received < kEnough) {
    const std::int64_t n = reader.readNow(buffer.data(), buffer.size());
    if (n < 0) ended = true;
    if (n > 0) received += static_cast<std::size_t>(n);
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(ended) << "the reply went on past its deadline: " << received << " bytes read";
  EXPECT_LT(received, kEnough);
  // The server let go of the connection by itself, while the reader still holds its end.
  for (int i = 0; i < 60'000 && (*server)->connectionsOpen() > 0; ++i) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ((*server)->connectionsOpen(), 0u);
}

}  // namespace
}  // namespace quorvane::loopback
