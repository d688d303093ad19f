// The listening socket and one thread per connection: HTTP/1.1 with keep-alive on 127.0.0.1.
// What to answer is the handler's business; this file only moves bytes and keeps time.
#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "tools/loopback_http/http_request_parser.h"
#include "tools/loopback_http/http_response.h"
#include "tools/loopback_http/paced_body.h"
#include "tools/loopback_http/stop_signal.h"

namespace quorvane::loopback {

struct ConnectionInfo {
  std::uint64_t number = 0;  // 1-based, in accept order
  bool tls = false;
};

struct ServerReply {
  enum class Action { Answer, Hang, Reset };
  Action action = Action::Answer;
  HttpResponse response;
  std::chrono::milliseconds delay{0};
  BodyPacing pacing{};       // how an answer's body goes out
  std::uint64_t ticket = 0;  // handed back to replyGoingOut
};

class RequestHandler {
 public:
  virtual ~RequestHandler() = default;
  // Called on a connection's thread as soon as a whole request is in; must be thread-safe.
  virtual ServerReply handle(HttpRequest request, const ConnectionInfo& connection) = 0;
  // Called right before an answer's bytes are written.
  virtual void replyGoingOut(std::uint64_t ticket) = 0;
};

class HttpServer {
 public:
  // `tls` null: plain HTTP. The context and the handler must outlive the server.
  static std::expected<std::unique_ptr<HttpServer>, std::string> start(std::uint16_t port,
                                                                       SSL_CTX* tls,
                                                                       RequestHandler& handler);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::size_t connectionsAccepted() const { return accepted_.load(); }

 private:
  struct Connection {
    std::thread thread;
    int fd = -1;            // guarded by connectionsMutex_; -1 once closed
    bool finished = false;  // guarded by connectionsMutex_
  };

  HttpServer(int listenFd, int wakeFd, std::uint16_t port, SSL_CTX* tls, RequestHandler& handler);
  void acceptLoop();
  void serveConnection(Connection* connection, ConnectionInfo info);
  // Returns true when the connection must end with a TCP reset.
  bool exchange(class SocketStream& stream, const ConnectionInfo& info);
  void joinFinishedLocked();

  int listenFd_;
  int wakeFd_;
  std::uint16_t port_;
  SSL_CTX* tls_;
  RequestHandler& handler_;
  StopSignal stop_;
  std::atomic<std::size_t> accepted_{0};

  std::mutex connectionsMutex_;
  std::list<std::unique_ptr<Connection>> connections_;
  bool stopping_ = false;

  std::thread acceptThread_;
};

}  // namespace quorvane::loopback
