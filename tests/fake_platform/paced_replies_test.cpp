// Replies whose body is dripped, cut by a reset, or made on the fly, seen from a raw socket so
// that every byte and the way the connection ends are visible.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tools/loopback_http/paced_body.h"
#include "tools/loopback_http/socket_api.h"
#include "tools/sandbox/fake_platform.h"

namespace quorvane::fake {

using loopback::bulkSlice;

namespace {

using namespace std::chrono_literals;

// What one request on a fresh connection brought back, up to the connection's end.
struct RawExchange {
  std::string bytes;
  Clock::time_point sentAt{};
  std::vector<Clock::time_point> arrivals;  // one per read that returned data
  enum class End { Closed, Reset, Failed };
  End end = End::Closed;  // how the connection ended
  std::string head() const { return bytes.substr(0, bytes.find("\r\n\r\n") + 4); }
  std::string body() const { return bytes.substr(bytes.find("\r\n\r\n") + 4); }
};

RawExchange exchangeRaw(std::uint16_t port, const std::string& path, std::size_t stopAfter = 0) {
  RawExchange out;
  const loopback::Socket fd = loopback::connectToLoopback(port);
  EXPECT_NE(fd, loopback::kNoSocket);
  // A generous limit: a broken fixture fails the test instead of hanging it.
  loopback::setReceiveTimeout(fd, std::chrono::seconds(20));
  const std::string request =
      "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  out.sentAt = Clock::now();
  EXPECT_EQ(loopback::sendSome(fd, request.data(), request.size()),
            static_cast<std::int64_t>(request.size()));
  char buffer[64 * 1024];
  for (;;) {
    const std::int64_t n = loopback::receive(fd, buffer, sizeof buffer);
    if (n <= 0) {
      out.end = n == 0                            ? RawExchange::End::Closed
                : loopback::lastFailureWasReset() ? RawExchange::End::Reset
                                                  : RawExchange::End::Failed;
      break;
    }
    out.bytes.append(buffer, static_cast<std::size_t>(n));
    out.arrivals.push_back(Clock::now());
    if (stopAfter > 0 && out.bytes.size() >= stopAfter) break;
  }
  loopback::closeSocket(fd);
  return out;
}

std::unique_ptr<FakePlatform> startPacedPlatform() {
  auto started = FakePlatform::start();
  EXPECT_TRUE(started.has_value()) << (started ? "" : started.error());
  return started ? std::move(*started) : nullptr;
}

constexpr const char* kInfoPath = "/edushop/user/common/info";

TEST(PacedReplies, DripSendsTheWholeBodyInTimedSteps) {
  struct Case {
    const char* name;
    Reply reply;
    std::string body;  // empty: the endpoint's usual body, read without pacing first
  };
  const Case cases[] = {
      {"answer dripped", Reply::answer(200, "0123456789").dripping(3, 40ms), "0123456789"},
      {"usual dripped", Reply::drip(16, 30ms), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto platform = startPacedPlatform();
    ASSERT_TRUE(platform);
    const std::string expected =
        c.body.empty() ? exchangeRaw(platform->port(), kInfoPath).body() : c.body;
    platform->scriptNext(Endpoint::UserInfo, c.reply);
    const RawExchange dripped = exchangeRaw(platform->port(), kInfoPath);
    EXPECT_EQ(dripped.end, RawExchange::End::Closed);
    EXPECT_NE(dripped.head().find("Content-Length: " + std::to_string(expected.size())),
              std::string::npos);
    EXPECT_EQ(dripped.body(), expected);
    // Steps are waited for, so the body cannot be complete before its pauses have passed (the
    // first step goes out with the headers); reads may merge steps on a busy machine, but not
    // all of them.
    const std::size_t steps = (expected.size() + c.reply.dripBytes - 1) / c.reply.dripBytes;
    ASSERT_GE(dripped.arrivals.size(), 2u);
    EXPECT_GE(dripped.arrivals.back() - dripped.sentAt,
              c.reply.dripEvery * static_cast<int>(steps - 1));
    ASSERT_EQ(platform->requests().size(), c.body.empty() ? 2u : 1u);
    EXPECT_TRUE(platform->requests().back().repliedAt.has_value());
  }
}

TEST(PacedReplies, ResetAfterSendsHeadersAndPartOfTheBodyThenResets) {
  const std::string body = R"({"errno":0,"errmsg":"","data":{"userName":"王老师"}})";
  struct Case {
    const char* name;
    Reply reply;
    std::size_t bodyBytesSeen;
  };
  const Case cases[] = {
      {"part of the body", Reply::answer(200, body).resettingAfter(7), 7},
      {"headers only", Reply::answer(200, body).resettingAfter(0), 0},
      {"past the end", Reply::answer(200, body).resettingAfter(body.size() + 50), body.size()},
      {"usual reply cut", Reply::resetAfter(5), 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto platform = startPacedPlatform();
    ASSERT_TRUE(platform);
    platform->scriptNext(Endpoint::UserInfo, c.reply);
    const RawExchange cut = exchangeRaw(platform->port(), kInfoPath);
    EXPECT_EQ(cut.end, RawExchange::End::Reset);
    EXPECT_TRUE(cut.head().starts_with("HTTP/1.1 200 OK\r\n")) << cut.head();
    EXPECT_EQ(cut.body().size(), c.bodyBytesSeen);
    EXPECT_EQ(cut.head().find("Content-Length: 0\r\n"), std::string::npos) << "announces it all";
    // The connection is gone, the fixture is not: the next request gets its usual answer.
    EXPECT_EQ(exchangeRaw(platform->port(), kInfoPath).end, RawExchange::End::Closed);
  }
}

TEST(PacedReplies, BulkBodyIsMadeWhileWrittenAndEndsInNull) {
  EXPECT_EQ(bulkSlice(6, 0, 6), "  null");
  EXPECT_EQ(bulkSlice(6, 3, 3), "ull");
  EXPECT_EQ(bulkSlice(3, 0, 3), "   ");

  auto platform = startPacedPlatform();
  ASSERT_TRUE(platform);
  constexpr std::size_t kSize = 3'000'000;
  platform->scriptNext(Endpoint::UserInfo, Reply::bulk(kSize));
  const RawExchange whole = exchangeRaw(platform->port(), kInfoPath);
  EXPECT_EQ(whole.end, RawExchange::End::Closed);
  EXPECT_NE(whole.head().find("Content-Length: 3000000\r\n"), std::string::npos);
  ASSERT_EQ(whole.body().size(), kSize);
  EXPECT_TRUE(whole.body().ends_with("   null"));
  EXPECT_EQ(whole.body().find_first_not_of(' '), kSize - 4);

  platform->scriptNext(Endpoint::UserInfo, Reply::bulk(kSize).resettingAfter(100'000));
  const RawExchange cut = exchangeRaw(platform->port(), kInfoPath);
  EXPECT_EQ(cut.end, RawExchange::End::Reset);
  EXPECT_EQ(cut.body().size(), 100'000u);
}

TEST(PacedReplies, AClientLeavingADripIsHarmlessAndTheFixtureEndsDrips) {
  auto platform = startPacedPlatform();
  ASSERT_TRUE(platform);
  // Left after its first bytes: the fixture's next write fails; other requests are unaffected.
  platform->scriptNext(Endpoint::UserInfo,
                       Reply::answer(200, std::string(50, 'x')).dripping(1, 20ms));
  const RawExchange left = exchangeRaw(platform->port(), kInfoPath, 1);
  EXPECT_FALSE(left.bytes.empty());
  EXPECT_EQ(exchangeRaw(platform->port(), kInfoPath).end, RawExchange::End::Closed);

  // A drip that would take 100 s ends with the fixture.
  platform->script(Endpoint::UserInfo, Reply::answer(200, std::string(100, 'x')).dripping(1, 1s));
  const std::uint16_t port = platform->port();
  std::thread reader([port] { (void)exchangeRaw(port, kInfoPath); });
  const auto deadline = Clock::now() + 10s;
  while (platform->requests().size() < 3 && Clock::now() < deadline) {
    std::this_thread::sleep_for(2ms);
  }
  ASSERT_EQ(platform->requests().size(), 3u);
  const auto stopping = Clock::now();
  platform.reset();
  EXPECT_LT(Clock::now() - stopping, 5s);
  reader.join();
}

}  // namespace
}  // namespace quorvane::fake
