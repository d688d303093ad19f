// Hostile clients against the dev server's own limits, over raw sockets: while each attack is
// under way a real bridge call is still answered, the server's threads stay within its
// connection cap, and the attack itself gets the refusal its bytes call for. No assertion is on
// a duration; waits are guards against a hang.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <limits>
#include <regex>
#include <thread>

#include "backend/backend_test_support.h"
#include "tests/support/raw_client_test_support.h"
#include "tools/devserver/bridge_handler.h"
#include "tools/devserver/server_limits.h"

namespace quorvane::devserver {
namespace {

using loopback::testing::RawClient;
using loopback::testing::statusOf;
using namespace std::chrono_literals;

constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef0123456789abcdef";
constexpr std::size_t kTenMegabytes = 10 * 1024 * 1024;

class DevServerLimits : public backend::testing::BackendTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    handler_ = std::make_unique<BridgeHandler>(backend::Binding(*app_), std::string(kToken));
    limits_ = serverLimits();
    // The program's own caps, with deadlines short enough that a drip test ends soon.
    limits_.requestDeadline = 2s;
    limits_.replyDeadline = 2s;
    auto server = loopback::HttpServer::start(0, nullptr, *handler_, limits_);
    ASSERT_TRUE(server.has_value()) << server.error();
    server_ = std::move(*server);
    handler_->setPort(server_->port());
    host_ = "127.0.0.1:" + std::to_string(server_->port());
  }
  void TearDown() override {
    server_.reset();
    BackendTest::TearDown();
  }

  // A bridge call as the page makes it, on a connection of its own.
  std::string greet() {
    RawClient client(server_->port());
    const std::string body = R"(["Li"])";
    if (!client.send("POST /bridge/Greet HTTP/1.1\r\nHost: " + host_ +
                     "\r\nX-Quorvane-Token: " + std::string(kToken) +
                     "\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) +
                     "\r\n\r\n" + body)) {
      return "not sent";
    }
    const std::string answer = client.readToEnd();
    return answer.substr(answer.find("\r\n\r\n") + 4);
  }

  // The page's largest file: its script, found in the start page.
  std::string scriptPath() {
    RawClient client(server_->port());
    if (!client.send("GET / HTTP/1.1\r\nHost: " + host_ + "\r\nConnection: close\r\n\r\n")) {
      return "";
    }
    const std::string page = client.readToEnd();
    std::smatch script;
    if (!std::regex_search(page, script, std::regex(R"(/assets/index-[^"/]+\.js)"))) return "";
    return script.str();
  }

  // True once the server has taken `count` connections off its listen queue; polled, with a
  // guard against a hang.
  bool awaitAccepted(std::size_t count) {
    for (int i = 0; i < 60'000 && server_->connectionsAccepted() < count; ++i) {
      std::this_thread::sleep_for(1ms);
    }
    return server_->connectionsAccepted() >= count;
  }

  std::unique_ptr<BridgeHandler> handler_;
  loopback::ServerLimits limits_;
  std::unique_ptr<loopback::HttpServer> server_;
  std::string host_;
};

TEST_F(DevServerLimits, HostileClientsAreRefusedWhileEveryOtherClientIsServed) {
  const std::size_t cap = limits_.maxConnections;
  const std::size_t bodyCap = limits_.request.bodyBytes;
  const std::string post = "POST /bridge/Greet HTTP/1.1\r\nHost: " + host_ + "\r\n";
  const std::string sixtyFourK(64 * 1024, 'b');
  const std::string script = scriptPath();
  ASSERT_FALSE(script.empty()) << "no page script to ask for";
  // Far more of the script than the socket buffers of both ends hold.
  std::string scriptAgainAndAgain;
  for (int i = 0; i < 64; ++i) {
    scriptAgainAndAgain += "GET " + script + " HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n";
  }
  struct Attack {
    const char* name;
    std::size_t connections;
    std::string opening;  // sent on every connection as soon as it is open
    std::string piece;    // then sent again and again on the first connection...
    std::size_t pieces;   // ...this many times, or until the server ends the connection
    bool drip;            // a pause between pieces
    int status;           // the answer on the first connection; 0: ended without one
    bool unreadTail;      // the server stops reading long before the last piece
    bool slowReaders;     // every connection reads its answers a few bytes at a time
  };
  const Attack attacks[] = {
      {"unterminated chunk-size line of 10 MB", 1, post + "Transfer-Encoding: chunked\r\n\r\n",
       std::string(64 * 1024, 'f'), kTenMegabytes / (64 * 1024), false, 400, true, false},
      {"a thousand idle connections", 1000, "", "", 0, false, 0, false, false},
      {"announced body over the cap", 1,
       post + "Content-Length: " + std::to_string(bodyCap + 1) + "\r\n\r\n", sixtyFourK,
       bodyCap / sixtyFourK.size() + 1, false, 413, false, false},
      {"chunked body over the cap", 1, post + "Transfer-Encoding: chunked\r\n\r\n",
       "10000\r\n" + sixtyFourK + "\r\n", bodyCap / sixtyFourK.size() + 1, false, 413, false,
       false},
      {"slow header drip", 1, "GET / HTTP/1.1\r\nHost: " + host_ + "\r\nX-Drip: ", "d",
       std::numeric_limits<std::size_t>::max(), true, 408, false, false},
      // Each one's replies fill both ends' buffers, and each read makes room for a few more
      // bytes long before any one send could time out.
      {"slow readers on every connection", cap, scriptAgainAndAgain, "", 0, false, 0, false, true},
  };

  for (const Attack& attack : attacks) {
    SCOPED_TRACE(attack.name);
    const std::int64_t threadsBefore = backend::testing::threadsOfThisProcess();
    std::vector<std::unique_ptr<RawClient>> clients;
    const std::size_t acceptedBefore = server_->connectionsAccepted();
    for (std::size_t i = 0; i < attack.connections; ++i) {
      clients.push_back(std::make_unique<RawClient>(server_->port()));
      ASSERT_TRUE(clients.back()->connected()) << "connection " << i;
      if (!attack.opening.empty()) {
        ASSERT_TRUE(clients.back()->send(attack.opening));
      }
      // In batches that the listen queue holds, so that the server takes them in order.
      if ((i + 1) % 100 == 0) {
        ASSERT_TRUE(awaitAccepted(acceptedBefore + i + 1));
      }
    }
    ASSERT_TRUE(awaitAccepted(acceptedBefore + attack.connections));
    std::atomic<std::size_t> sent{0};
    std::atomic<bool> attackOver{false};
    std::atomic<std::size_t> readersAnswered{0};
    std::thread feeder([&] {
      for (std::size_t i = 0; i < attack.pieces && clients.front()->send(attack.piece); ++i) {
        sent += attack.piece.size();
        if (attack.drip) std::this_thread::sleep_for(2ms);
      }
      char few[256];
      std::vector<bool> answered(clients.size(), false);
      while (attack.slowReaders && !attackOver) {
        for (std::size_t i = 0; i < clients.size(); ++i) {
          if (clients[i]->readNow(few, sizeof few) > 0 && !answered[i]) {
            answered[i] = true;
            ++readersAnswered;
          }
        }
        std::this_thread::sleep_for(2ms);
      }
    });
    // Every slow reader's answers are under way before the real call comes.
    for (int i = 0; i < 60'000 && attack.slowReaders && readersAnswered < clients.size(); ++i) {
      std::this_thread::sleep_for(1ms);
    }

    EXPECT_EQ(greet(), R"({"ok":"Hello Li, It's show time!"})");
    EXPECT_LE(server_->connectionsOpen(), cap);
    // The feeder is the only thread this test adds; the rest are the server's.
    EXPECT_LE(backend::testing::threadsOfThisProcess(),
              threadsBefore + static_cast<std::int64_t>(cap) + 1);

    if (attack.slowReaders) {
      EXPECT_EQ(readersAnswered.load(), clients.size());
    } else if (attack.connections > 1) {
      // Each newcomer past the cap closed the connection idle longest, the bridge call's
      // included, so all but the last `cap` are gone already.
      std::size_t ended = 0;
      for (const auto& client : clients) ended += client->endedAlready() ? 1 : 0;
      EXPECT_GE(ended, attack.connections + 1 - cap);
    } else {
      bool ended = false;
      const std::string answer = clients.front()->readToEnd(&ended);
      EXPECT_EQ(statusOf(answer), attack.status);
      EXPECT_TRUE(ended) << "the server kept the connection";
    }
    attackOver = true;
    feeder.join();
    if (attack.unreadTail) {
      // Stopped reading at the cap: the rest never left the sender's full buffers.
      EXPECT_LT(sent.load(), attack.pieces * attack.piece.size()) << "the server read it all";
    }
  }
  EXPECT_EQ(greet(), R"({"ok":"Hello Li, It's show time!"})");
}

}  // namespace
}  // namespace quorvane::devserver
