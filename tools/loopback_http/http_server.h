// The listening socket and one thread per connection on 127.0.0.1: HTTP/1.1 with keep-alive, and
// HTTP/2 on a TLS connection whose handshake chose it (alpn.h, h2_session.h).
// What to answer is the handler's business; this file only moves bytes, keeps time and keeps
// what its peers may cost within the limits it is given.
#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "tools/loopback_http/http_request_parser.h"
#include "tools/loopback_http/http_response.h"
#include "tools/loopback_http/paced_body.h"
#include "tools/loopback_http/request_handler.h"
#include "tools/loopback_http/socket_api.h"
#include "tools/loopback_http/stop_signal.h"

namespace quorvane::loopback {

// What the server grants its peers. The defaults hold no deadline and no connection cap: the fake
// platform's tests hang connections and open many on purpose. A server that any local process can
// reach sets both.
struct ServerLimits {
  RequestLimits request;
  // Connections held at once; 0: no cap. At the cap the connection that has waited longest on
  // its peer (for its next request, or for the peer to take its reply) is closed to make room,
  // so a newcomer is served however many sit idle or read slowly; when every one has a request
  // in the handler, the newcomer is answered 503.
  std::size_t maxConnections = 0;
  // How long a connection may take to bring its next whole request, counted from the moment the
  // server starts waiting for it (so a header sent a byte at a time cannot hold a thread for
  // ever); 0: no limit.
  std::chrono::milliseconds requestDeadline{0};
  // How long the whole of one reply may take to go out, counted from its first byte (so a peer
  // that reads a few bytes now and then cannot hold a thread for ever); 0: no limit.
  std::chrono::milliseconds replyDeadline{0};
  // Requests one connection may carry: the last is answered with "Connection: close" over
  // HTTP/1.1, and over HTTP/2 the session says GOAWAY after it and ends once its streams are
  // done, the way a platform's front end makes clients open a new connection now and then.
  // 0: no limit.
  std::size_t requestsPerConnection = 0;
};

// Starts a connection's thread. A throw (std::system_error when the system has no thread to
// give) is answered 503 and the server goes on; tests put in one that fails.
using ThreadStarter = std::function<std::thread(std::function<void()>)>;

class HttpServer {
 public:
  // `tls` null: plain HTTP. The context and the handler must outlive the server. An empty
  // `startThread` starts plain std::threads.
  static std::expected<std::unique_ptr<HttpServer>, std::string> start(
      std::uint16_t port, SSL_CTX* tls, RequestHandler& handler, ServerLimits limits = {},
      ThreadStarter startThread = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::size_t connectionsAccepted() const { return accepted_.load(); }
  // Connections whose thread has not finished yet.
  std::size_t connectionsOpen();

 private:
  // Every member but `thread` is guarded by connectionsMutex_.
  struct Connection {
    std::thread thread;
    Socket fd = kNoSocket;  // kNoSocket once closed
    bool finished = false;
    bool busy = false;     // a whole request is in and the handler not yet done with it
    bool evicted = false;  // shut down to make room for a newcomer
    // For its next request, or for its peer to take the reply being written.
    std::chrono::steady_clock::time_point waitingSince;
  };

  HttpServer(SSL_CTX* tls, RequestHandler& handler, ServerLimits limits, ThreadStarter startThread);
  void acceptLoop();
  void admit(Socket fd, const ConnectionInfo& info);
  bool makeRoomLocked(std::unique_lock<std::mutex>& lock);
  void refuseAtOnce(Socket fd) const;
  void serveConnection(Connection* connection, ConnectionInfo info);
  // Each returns true when the connection must end with a TCP reset.
  bool exchange(class SocketStream& stream, Connection* connection, const ConnectionInfo& info);
  bool exchangeHttp2(class SocketStream& stream, Connection* connection,
                     const ConnectionInfo& info);
  bool beginRequest(Connection* connection);
  void beginReply(Connection* connection);
  void endRequest(Connection* connection);
  void joinFinishedLocked();

  SocketLibrary sockets_;  // first: every socket call below needs it
  WakeChannel wake_;
  Socket listenFd_ = kNoSocket;
  std::uint16_t port_ = 0;
  SSL_CTX* tls_;
  RequestHandler& handler_;
  const ServerLimits limits_;
  const ThreadStarter startThread_;
  StopSignal stop_;
  std::atomic<std::size_t> accepted_{0};

  std::mutex connectionsMutex_;
  std::condition_variable connectionEnded_;
  std::list<std::unique_ptr<Connection>> connections_;
  bool stopping_ = false;

  std::thread acceptThread_;
};

}  // namespace quorvane::loopback
