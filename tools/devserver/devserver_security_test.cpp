// The developer bridge server's gate, byte for byte: request targets are sent
// over a raw socket as written (an HTTP library would fold dot segments and
// re-encode), so every traversal spelling reaches the server unchanged.
#include <gtest/gtest.h>

#include <regex>

#include "backend/backend_test_support.h"
#include "tests/support/raw_client_test_support.h"
#include "tools/devserver/bridge_handler.h"
#include "tools/devserver/server_limits.h"
#include "tools/loopback_http/http_server.h"

namespace quorvane::devserver {
namespace {

using namespace std::string_literals;

constexpr std::string_view kServerToken = "0123456789abcdef0123456789abcdef0123456789abcdef";

// Sends `head` (request line and headers, without the final blank line) and
// returns the status code of the answer, or 0 when none came.
int statusOf(std::uint16_t port, const std::string& head, std::string* body = nullptr,
             const std::string& content = "") {
  const loopback::Socket fd = loopback::connectToLoopback(port);
  if (fd == loopback::kNoSocket) return 0;
  // The head must end with a line break, since more headers are appended straight to it.
  // "Connection: close" makes the server end the connection after its answer, and the read loop
  // below relies on that to finish.
  const std::string request =
      head + "Connection: close\r\nContent-Length: " + std::to_string(content.size()) + "\r\n\r\n" +
      content;
  std::size_t sent = 0;
  // One call may send just part of the request, so the loop goes on from the offset reached. A
  // failed send does not return early: the server may have answered and closed before reading
  // everything, and that answer is still worth reading.
  while (sent < request.size()) {
    const std::int64_t n = loopback::sendSome(fd, request.data() + sent, request.size() - sent);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  std::string answer;
  char buffer[4096];
  for (std::int64_t n; (n = loopback::receive(fd, buffer, sizeof buffer)) > 0;) {
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  loopback::closeSocket(fd);
  std::smatch status;
  if (!std::regex_search(answer, status, std::regex("^HTTP/1\\.[01] ([0-9]{3}) "))) return 0;
  // The body is what follows the first blank line, or empty without one. When the function returns
  // 0 the caller's string is left as it was.
  if (body) {
    const auto end = answer.find("\r\n\r\n");
    *body = end == std::string::npos ? "" : answer.substr(end + 4);
  }
  return std::stoi(status[1]);
}

class DevServerGate : public backend::testing::BackendTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    handler_ = std::make_unique<BridgeHandler>(backend::Binding(*app_), std::string(kServerToken));
    auto server = loopback::HttpServer::start(0, nullptr, *handler_, serverLimits());
    ASSERT_TRUE(server.has_value()) << server.error();
    server_ = std::move(*server);
    handler_->setPort(server_->port());
    host_ = "127.0.0.1:" + std::to_string(server_->port());
  }
  void TearDown() override {
    server_.reset();
    BackendTest::TearDown();
  }

  // The target goes into the request line untouched, NUL bytes included, as it is a std::string.
  // Extra headers must each end with a line break. No token is sent.
  int get(const std::string& target, const std::string& headers = "") {
    return statusOf(server_->port(),
                    "GET " + target + " HTTP/1.1\r\nHost: " + host_ + "\r\n" + headers);
  }

  std::unique_ptr<BridgeHandler> handler_;
  std::unique_ptr<loopback::HttpServer> server_;
  std::string host_;
};

TEST_F(DevServerGate, ServesOnlyTheBuiltFilesWhateverThePathSpelling) {
  // The channel itself works: the start page and one of its built scripts.
  std::string page;
  ASSERT_EQ(statusOf(server_->port(), "GET / HTTP/1.1\r\nHost: " + host_ + "\r\n", &page), 200);
  std::smatch asset;
  // The group holds the name without its extension, so "/assets/index-Ab12.js" gives "index-Ab12".
  // The cases below build misspelled forms of a file that does exist, so their 404 cannot come
  // from a missing file.
  ASSERT_TRUE(std::regex_search(page, asset, std::regex(R"(/assets/(index-[^"/]+)\.js)")));
  const std::string script = asset.str();
  const std::string name = asset[1].str();
  ASSERT_EQ(get(script), 200);

  struct Case {
    std::string target;
    int status;
  };
  // Several targets would reach a real file if the server decoded or normalised them: "%69ndex"
  // plus name.substr(5) is "index-Ab12" with its first letter encoded, and "%252e" turns into
  // "%2e" and then "." when decoded twice. The 404 shows that the path is looked up as written.
  // The s suffix keeps the bytes after a raw NUL, which a plain literal would lose on conversion.
  const Case cases[] = {
      // Plain, encoded, double-encoded and mixed dot segments.
      {"/../../../../etc/passwd", 404},
      {"/assets/../index.html", 404},
      {"/assets/../../../etc/passwd", 404},
      {"/assets/..%2f..%2fetc%2fpasswd", 404},
      {"/assets/%2e%2e/%2e%2e/etc/passwd", 404},
      {"/assets/%2E%2E%2Findex.html", 404},
      {"/assets/.%2e/index.html", 404},
      {"/assets/%252e%252e/%252e%252e/etc/passwd", 404},
      {"/assets/%252e%252e%252findex.html", 404},
      {"/%2e%2e/%2e%2e/etc/passwd", 404},
      {"/assets/./" + name + ".js", 404},
      {"/assets/" + name + "%2ejs", 404},
      {"/assets/%69ndex" + name.substr(5) + ".js", 404},
      // Absolute paths and doubled slashes.
      {"/etc/passwd", 404},
      {"//etc/passwd", 404},
      {"/assets//etc/passwd", 404},
      {"/assets/%2fetc%2fpasswd", 404},
      {"/proc/self/environ", 404},
      // Backslashes, raw and encoded.
      {"/assets\\..\\index.html", 404},
      {"/assets/..\\..\\etc\\passwd", 404},
      {"/assets%5c" + name + ".js", 404},
      {"/assets/..%5c..%5cetc%5cpasswd", 404},
      // NUL, raw and encoded, inside and after a real name.
      {"/assets/" + name + ".js%00", 404},
      {"/assets/" + name + ".js%00.png", 404},
      {"/assets/" + name + ".js\0"s, 404},
      {"/assets/\0/../../etc/passwd"s, 404},
      {"/index.html", 404},
      {"/index.html%00", 404},
      // Targets that are no path at all never reach the page lookup.
      {"*", 400},
      {"http://127.0.0.1/etc/passwd", 400},
      {"../etc/passwd", 400},
      {"%2e%2e/etc/passwd", 400},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(get(c.target), c.status) << "target: " << c.target;
  }
  // The same file under a query string is still that file: the lookup ignores queries.
  EXPECT_EQ(get(script + "?../../etc/passwd"), 200);
}

TEST_F(DevServerGate, AnswersOnlyItsOwnHostOriginAndToken) {
  const std::string port = std::to_string(server_->port());
  const std::string other = std::to_string(server_->port() == 65535 ? 1 : server_->port() + 1);
  const std::string token = "X-Quorvane-Token: " + std::string(kServerToken) + "\r\n";
  auto post = [&](const std::string& headers) {
    return statusOf(server_->port(), "POST /bridge/Greet HTTP/1.1\r\n" + headers);
  };
  struct Case {
    const char* name;
    std::string headers;  // everything but the request line
    int page;             // GET /
    int bridge;           // POST /bridge/Greet
  };
  const std::string ownHost = "Host: " + host_ + "\r\n";
  const Case cases[] = {
      {"own host, token", ownHost + token, 200, 200},
      {"own host and origin", ownHost + token + "Origin: http://" + host_ + "\r\n", 200, 200},
      {"no host", token, 403, 403},
      {"empty host", "Host: \r\n" + token, 403, 403},
      {"host without port", "Host: 127.0.0.1\r\n" + token, 403, 403},
      {"other port", "Host: 127.0.0.1:" + other + "\r\n" + token, 403, 403},
      {"localhost", "Host: localhost:" + port + "\r\n" + token, 403, 403},
      {"rebound name", "Host: evil.example:" + port + "\r\n" + token, 403, 403},
      {"suffix", "Host: " + host_ + ".evil.example\r\n" + token, 403, 403},
      {"trailing dot", "Host: 127.0.0.1.:" + port + "\r\n" + token, 403, 403},
      // Two Host lines are refused as malformed, whichever of them is ours.
      {"own host, then another", ownHost + "Host: evil.example:" + port + "\r\n" + token, 400, 400},
      {"another host, then own", "Host: evil.example:" + port + "\r\n" + ownHost + token, 400, 400},
      {"own host twice", ownHost + ownHost + token, 400, 400},
      {"foreign origin", ownHost + token + "Origin: https://evil.example\r\n", 403, 403},
      {"null origin", ownHost + token + "Origin: null\r\n", 403, 403},
      {"https origin", ownHost + token + "Origin: https://" + host_ + "\r\n", 403, 403},
      {"localhost origin", ownHost + token + "Origin: http://localhost:" + port + "\r\n", 403, 403},
      {"origin suffix", ownHost + token + "Origin: http://" + host_ + ".evil.example\r\n", 403,
       403},
      {"no token", ownHost, 200, 403},
      {"empty token", ownHost + "X-Quorvane-Token: \r\n", 200, 403},
      {"wrong token",
       ownHost + "X-Quorvane-Token: " + std::string(kServerToken.size(), 'a') + "\r\n", 200, 403},
      {"token prefix",
       ownHost + "X-Quorvane-Token: " + std::string(kServerToken.substr(0, 16)) + "\r\n", 200, 403},
      {"token and more", ownHost + "X-Quorvane-Token: " + std::string(kServerToken) + "0\r\n", 200,
       403},
      {"token upper case",
       ownHost + "X-Quorvane-Token: 0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF\r\n", 200,
       403},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(statusOf(server_->port(), "GET / HTTP/1.1\r\n" + c.headers), c.page) << c.name;
    EXPECT_EQ(post(c.headers), c.bridge) << c.name;
  }
  // A refused call runs nothing: stopping every task would log that it did.
  EXPECT_EQ(statusOf(server_->port(), "POST /bridge/StopAllTasks HTTP/1.1\r\nHost: evil.example:" +
                                          port + "\r\n" + token),
            403);
  EXPECT_FALSE(log_.contains("Stopped")) << "a refused call ran";
}

TEST_F(DevServerGate, NoAnswerToARequestWithoutTheTokenContainsIt) {
  std::string page;
  ASSERT_EQ(statusOf(server_->port(), "GET / HTTP/1.1\r\nHost: " + host_ + "\r\n", &page), 200);
  std::smatch asset;
  ASSERT_TRUE(std::regex_search(page, asset, std::regex(R"(/assets/index-[^"/]+\.js)")));
  const std::string ownHost = "Host: " + host_ + "\r\n";
  const std::string ownOrigin = "Origin: http://" + host_ + "\r\n";
  struct Case {
    std::string head;  // request line and headers, without the blank line
    int status;
  };
  const Case cases[] = {
      {"GET / HTTP/1.1\r\n" + ownHost, 200},
      {"GET / HTTP/1.1\r\n" + ownHost + ownOrigin, 200},
      {"HEAD / HTTP/1.1\r\n" + ownHost, 200},
      {"GET /?token= HTTP/1.1\r\n" + ownHost, 200},
      {"GET /#token= HTTP/1.1\r\n" + ownHost, 404},
      {"GET " + asset.str() + " HTTP/1.1\r\n" + ownHost, 200},
      {"GET /index.html HTTP/1.1\r\n" + ownHost, 404},
      {"GET /token HTTP/1.1\r\n" + ownHost, 404},
      {"GET / HTTP/1.0\r\n" + ownHost, 200},
      {"GET / HTTP/1.1\r\nHost: localhost:" + std::to_string(server_->port()) + "\r\n", 403},
      {"OPTIONS / HTTP/1.1\r\n" + ownHost, 404},
      {"POST /bridge/Greet HTTP/1.1\r\n" + ownHost, 403},
      {"POST /bridge/Greet HTTP/1.1\r\n" + ownHost + "X-Quorvane-Token: \r\n", 403},
      {"GET /bridge/Greet HTTP/1.1\r\n" + ownHost, 403},
      {"GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n" + ownHost, 414},
  };
  for (const auto& c : cases) {
    loopback::testing::RawClient client(server_->port());
    ASSERT_TRUE(client.send(c.head + "Connection: close\r\n\r\n"));
    const std::string answer = client.readToEnd();
    EXPECT_EQ(loopback::testing::statusOf(answer), c.status) << c.head.substr(0, 60);
    EXPECT_EQ(answer.find(kServerToken), std::string::npos) << c.head.substr(0, 60);
  }
}

TEST_F(DevServerGate, BridgePathsOtherThanAnOperationNameAreRefused) {
  const std::string token = "X-Quorvane-Token: " + std::string(kServerToken) + "\r\n";
  for (const std::string& path : std::vector<std::string>{
           "/bridge/", "/bridge/greet", "/bridge/%47reet", "/bridge/Greet/", "/bridge/Greet%00",
           "/bridge/../bridge/Greet", "/bridge//Greet", "/bridge/startup", "/bridge/Greet\0"s}) {
    EXPECT_EQ(
        statusOf(server_->port(), "POST " + path + " HTTP/1.1\r\nHost: " + host_ + "\r\n" + token),
        404)
        << "path: " << path;
  }
  EXPECT_EQ(
      statusOf(server_->port(), "GET /bridge/Greet HTTP/1.1\r\nHost: " + host_ + "\r\n" + token),
      405);
}

TEST_F(DevServerGate, ArgumentsThatAreNotValidTextGetAWellFormedAnswer) {
  const std::string head = "POST /bridge/Greet HTTP/1.1\r\nHost: " + host_ +
                           "\r\nX-Quorvane-Token: " + std::string(kServerToken) + "\r\n";
  const std::string prefix =
      "Greet: arguments are not JSON: json: [json.exception.parse_error.101] ";
  struct Case {
    std::string body;
    std::string error;
  };
  const Case cases[] = {
      {"[\"\xff\xfe\"]",
       prefix + "parse error at line 1, column 3: syntax error while parsing value - invalid "
                "string: ill-formed UTF-8 byte"},
      {"[\"" + std::string(backend::testing::kSecretCookie) + "\n\"]",
       prefix + "parse error at line 2, column 0: syntax error while parsing value - invalid "
                "string: control character U+000A (LF) must be escaped to \\u000A or \\n"},
      {std::string("[\"a\0\"]", 6),
       prefix + "parse error at line 1, column 4: syntax error while parsing value - invalid "
                "string: control character U+0000 (NUL) must be escaped to \\u0000"},
  };
  for (const auto& c : cases) {
    std::string body;
    ASSERT_EQ(statusOf(server_->port(), head, &body, c.body), 200);
    const auto answer = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
    ASSERT_TRUE(answer.is_object()) << "not JSON";
    EXPECT_EQ(answer.value("error", ""), c.error);
  }
}

}  // namespace
}  // namespace quorvane::devserver
