#include "app/runtime_download.h"

#include <gtest/gtest.h>

#include <future>
#include <string>

#include "platform/platform_test_support.h"
#include "tools/loopback_http/http_server.h"

namespace quorvane::app {
namespace {

// Answers by path: the installer, a redirect to it, and the failures a
// download meets.
class InstallerSite : public loopback::RequestHandler {
 public:
  loopback::ServerReply handle(loopback::HttpRequest request,
                               const loopback::ConnectionInfo&) override {
    loopback::ServerReply reply;
    if (request.path == "/setup.exe") {
      reply.response = {.status = 200, .headers = {}, .body = installer()};
    } else if (request.path == "/latest") {
      // The Location is relative, so the client has to resolve it against the address it asked.
      reply.response = {.status = 302, .headers = {{"Location", "/setup.exe"}}, .body = {}};
    } else if (request.path == "/broken") {
      reply.response = {.status = 500, .headers = {}, .body = "internal error"};
    } else if (request.path == "/reset") {
      reply.action = loopback::ServerReply::Action::Reset;
    } else {
      reply.response = {.status = 404, .headers = {}, .body = "not here"};
    }
    return reply;
  }
  void replyGoingOut(std::uint64_t) override {}

  // Bytes of every value, NUL included, so the body is taken as bytes.
  static std::string installer() {
    std::string bytes = "MZ";
    // With the two leading letters the body is 70,002 bytes, well over the 1024 set as the small
    // limit below.
    for (int i = 0; i < 70'000; ++i) bytes.push_back(static_cast<char>(i % 256));
    return bytes;
  }
};

class RuntimeDownloadTest : public testing::Test {
 protected:
  void SetUp() override {
    // Port 0 lets the system pick a free port, which at() reads back.
    auto started = loopback::HttpServer::start(0, nullptr, site_);
    ASSERT_TRUE(started) << started.error();
    server_ = std::move(*started);
  }
  std::string at(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(server_->port()) + path;
  }

  InstallerSite site_;
  std::unique_ptr<loopback::HttpServer> server_;
  const std::unique_ptr<platform::IoLoop> ownedLoop_ = platform::testing::startLoop();
  platform::IoLoop& loop_ = *ownedLoop_;
};

TEST_F(RuntimeDownloadTest, TheWholeBodyOfA200AfterRedirects) {
  for (const char* path : {"/setup.exe", "/latest"}) {
    const auto body = downloadWithin(loop_, at(path));
    ASSERT_TRUE(body) << path << ": " << body.error().message;
    EXPECT_EQ(*body, InstallerSite::installer()) << path;
  }
}

TEST_F(RuntimeDownloadTest, EveryOtherOutcomeIsAFailureOfItsKind) {
  struct Case {
    std::string address;
    ErrorKind kind;
    long status;
  };
  // A port that was listening a moment ago and is closed now: nothing answers.
  std::string closed;
  {
    // Declared before its server, so it outlives it; both end at the closing brace and just the
    // address is kept.
    InstallerSite other;
    auto gone = loopback::HttpServer::start(0, nullptr, other);
    ASSERT_TRUE(gone);
    closed = "http://127.0.0.1:" + std::to_string((*gone)->port()) + "/setup.exe";
  }
  // A status is expected where the server answered; a failure without an answer carries 0.
  const Case cases[] = {
      {at("/missing"), ErrorKind::HttpStatus, 404}, {at("/broken"), ErrorKind::HttpStatus, 500},
      {at("/reset"), ErrorKind::Transport, 0},      {closed, ErrorKind::Transport, 0},
      {"not an address", ErrorKind::Invalid, 0},
  };
  for (const Case& c : cases) {
    const auto body = downloadWithin(loop_, c.address);
    ASSERT_FALSE(body) << c.address;
    EXPECT_EQ(body.error().kind, c.kind) << c.address << ": " << body.error().message;
    EXPECT_EQ(body.error().httpStatus, c.status) << c.address;
    EXPECT_FALSE(body.error().message.empty());
  }
}

TEST_F(RuntimeDownloadTest, ABodyOverTheLimitIsRefused) {
  platform::ClientOptions small = kInstallerDownloadLimits;
  small.maxBodyBytes = 1024;
  EXPECT_FALSE(downloadWithin(loop_, at("/setup.exe"), small));
}

TEST_F(RuntimeDownloadTest, RefusedOnTheLoopsOwnThreadInsteadOfWaitingForItself) {
  std::promise<bool> refused;
  // Without the refusal the task would block the very thread that has to deliver the response. The
  // get() below waits for the task, so the captured promise is still there when it is set.
  loop_.post([&] { refused.set_value(!downloadWithin(loop_, at("/setup.exe")).has_value()); });
  EXPECT_TRUE(refused.get_future().get());
}

}  // namespace
}  // namespace quorvane::app
