#include "tools/loopback_http/http_server.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "tools/loopback_http/socket_stream.h"

namespace quorvane::loopback {
namespace {

constexpr int kListenBacklog = 512;
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

std::string systemError(std::string_view what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// TLS writes go through write(2), which raises SIGPIPE when the peer has gone; blocked here,
// the signal stays pending on this thread and the write just fails.
void blockSigpipeInThisThread() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// Until the peer has acknowledged every byte written to `fd`, for at most a second.
void waitUntilSent(int fd, const StopSignal& stop) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  int unsent = 0;
  while (::ioctl(fd, SIOCOUTQ, &unsent) == 0 && unsent > 0 &&
         std::chrono::steady_clock::now() < deadline) {
    if (stop.waitFor(std::chrono::milliseconds(1))) return;
  }
}

}  // namespace

std::expected<std::unique_ptr<HttpServer>, std::string> HttpServer::start(std::uint16_t port,
                                                                          SSL_CTX* tls,
                                                                          RequestHandler& handler) {
  const int listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd < 0) return std::unexpected(systemError("socket"));
  const int on = 1;
  // Lets the demo restart on its fixed port while old connections sit in TIME_WAIT.
  ::setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    std::string error = systemError("bind 127.0.0.1:" + std::to_string(port));
    ::close(listenFd);
    return std::unexpected(std::move(error));
  }
  if (::listen(listenFd, kListenBacklog) != 0) {
    std::string error = systemError("listen");
    ::close(listenFd);
    return std::unexpected(std::move(error));
  }
  socklen_t length = sizeof address;
  ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&address), &length);
  const int wakeFd = ::eventfd(0, EFD_CLOEXEC);
  if (wakeFd < 0) {
    std::string error = systemError("eventfd");
    ::close(listenFd);
    return std::unexpected(std::move(error));
  }
  std::unique_ptr<HttpServer> server(
      new HttpServer(listenFd, wakeFd, ntohs(address.sin_port), tls, handler));
  server->acceptThread_ = std::thread(&HttpServer::acceptLoop, server.get());
  return server;
}

HttpServer::HttpServer(int listenFd, int wakeFd, std::uint16_t port, SSL_CTX* tls,
                       RequestHandler& handler)
    : listenFd_(listenFd), wakeFd_(wakeFd), port_(port), tls_(tls), handler_(handler) {}

HttpServer::~HttpServer() {
  stop_.trigger();
  {
    std::lock_guard lock(connectionsMutex_);
    stopping_ = true;
    // Wakes threads blocked in recv, send or a TLS handshake; hung and delayed ones wake on
    // the stop signal.
    for (const auto& connection : connections_) {
      if (connection->fd >= 0) ::shutdown(connection->fd, SHUT_RDWR);
    }
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
  if (acceptThread_.joinable()) acceptThread_.join();
  // The accept thread is gone, so the list no longer changes.
  for (const auto& connection : connections_) {
    if (connection->thread.joinable()) connection->thread.join();
  }
  ::close(listenFd_);
  ::close(wakeFd_);
}

void HttpServer::joinFinishedLocked() {
  for (auto it = connections_.begin(); it != connections_.end();) {
    if ((*it)->finished) {
      (*it)->thread.join();
      it = connections_.erase(it);
    } else {
      ++it;
    }
  }
}

void HttpServer::acceptLoop() {
  std::array<pollfd, 2> watched{pollfd{listenFd_, POLLIN, 0}, pollfd{wakeFd_, POLLIN, 0}};
  for (;;) {
    if (::poll(watched.data(), watched.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (watched[1].revents != 0) return;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // EMFILE and friends: leave the connection in the backlog and try again shortly.
      if (errno != EINTR && errno != ECONNABORTED && errno != EAGAIN)
        stop_.waitFor(std::chrono::milliseconds(10));
      continue;
    }
    const int on = 1;
    // Replies go out in one write; Nagle would only add latency to a benchmark on loopback.
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    const ConnectionInfo info{accepted_.fetch_add(1) + 1, tls_ != nullptr};

    std::lock_guard lock(connectionsMutex_);
    joinFinishedLocked();
    if (stopping_) {
      ::close(fd);
      return;
    }
    auto connection = std::make_unique<Connection>();
    connection->fd = fd;
    Connection* raw = connection.get();
    connections_.push_back(std::move(connection));
    raw->thread = std::thread(&HttpServer::serveConnection, this, raw, info);
  }
}

void HttpServer::serveConnection(Connection* connection, ConnectionInfo info) {
  blockSigpipeInThisThread();
  int fd = -1;
  {
    std::lock_guard lock(connectionsMutex_);
    fd = connection->fd;
  }
  bool resetAtEnd = false;
  {
    SocketStream stream(fd, tls_);
    if (stream.handshake()) {
      resetAtEnd = exchange(stream, info);
      if (!resetAtEnd) stream.sayGoodbye();
    }
  }
  std::lock_guard lock(connectionsMutex_);
  if (resetAtEnd) {
    // A reset throws away whatever is still unsent, so bytes written just before it (part of a
    // body) first get a moment to leave.
    waitUntilSent(fd, stop_);
    // A zero linger time makes close() send RST instead of FIN.
    const linger abort{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  }
  ::close(fd);
  connection->fd = -1;
  connection->finished = true;
}

bool HttpServer::exchange(SocketStream& stream, const ConnectionInfo& info) {
  std::string buffer;
  bool continueSent = false;
  std::array<char, 16 * 1024> chunk;
  for (;;) {
    ParseResult parsed = parseRequest(buffer);
    if (parsed.status == ParseResult::Status::Incomplete) {
      if (parsed.awaitsContinue && !continueSent) {
        if (!stream.writeAll(kContinue)) return false;
        continueSent = true;
      }
      const ssize_t n = stream.read(chunk.data(), chunk.size());
      if (n <= 0) return false;
      buffer.append(chunk.data(), static_cast<std::size_t>(n));
      continue;
    }
    if (parsed.status == ParseResult::Status::Invalid) {
      HttpResponse refusal{parsed.errorStatus,
                           {{"Content-Type", "text/plain; charset=utf-8"}},
                           reasonPhrase(parsed.errorStatus) + "\n"};
      stream.writeAll(serializeResponse(refusal, false, false));
      return false;
    }
    buffer.erase(0, parsed.consumed);
    continueSent = false;
    const bool headRequest = parsed.request.method == "HEAD";
    bool keepAlive = parsed.request.keepAlive;

    ServerReply reply = handler_.handle(std::move(parsed.request), info);
    if (reply.delay.count() > 0 && stop_.waitFor(reply.delay)) return false;
    switch (reply.action) {
      case ServerReply::Action::Hang:
        stop_.wait();
        return false;
      case ServerReply::Action::Reset:
        return true;
      case ServerReply::Action::Answer:
        break;
    }
    keepAlive = keepAlive && !stop_.triggered();
    handler_.replyGoingOut(reply.ticket);
    if (reply.pacing.plain()) {
      if (!stream.writeAll(serializeResponse(reply.response, keepAlive, headRequest))) return false;
    } else {
      const std::string head =
          serializeHead(reply.response, reply.pacing.bodyLength(reply.response.body), keepAlive);
      const bool sendBody = !headRequest && statusCarriesBody(reply.response.status);
      switch (writePaced(stream, head, reply.response.body, sendBody, reply.pacing, stop_)) {
        case PacedOutcome::Sent:
          break;
        case PacedOutcome::Reset:
          return true;
        case PacedOutcome::Failed:
        case PacedOutcome::Stopped:
          return false;
      }
    }
    if (!keepAlive) return false;
  }
}

}  // namespace quorvane::loopback
