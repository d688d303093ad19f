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
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <exception>
#include <system_error>

#include "tools/loopback_http/socket_stream.h"

namespace quorvane::loopback {
namespace {

constexpr int kListenBacklog = 512;
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
// Written by the accept thread itself, so it must fit a fresh socket's buffer in one go.
constexpr std::string_view kNoRoom =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\n"
    "Content-Length: 20\r\nConnection: close\r\n\r\nService Unavailable\n";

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

void sendRefusal(SocketStream& stream, int status) {
  const HttpResponse refusal{
      status, {{"Content-Type", "text/plain; charset=utf-8"}}, reasonPhrase(status) + "\n"};
  stream.writeAll(serializeResponse(refusal, false, false));
}

std::thread startPlainThread(std::function<void()> run) {
  return std::thread(std::move(run));
}

}  // namespace

std::expected<std::unique_ptr<HttpServer>, std::string> HttpServer::start(
    std::uint16_t port, SSL_CTX* tls, RequestHandler& handler, ServerLimits limits,
    ThreadStarter startThread) {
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
  if (!startThread) startThread = startPlainThread;
  std::unique_ptr<HttpServer> server(new HttpServer(listenFd, wakeFd, ntohs(address.sin_port), tls,
                                                    handler, limits, std::move(startThread)));
  try {
    server->acceptThread_ = std::thread(&HttpServer::acceptLoop, server.get());
  } catch (const std::system_error& e) {
    return std::unexpected(std::string("cannot start the accept thread: ") + e.what());
  }
  return server;
}

HttpServer::HttpServer(int listenFd, int wakeFd, std::uint16_t port, SSL_CTX* tls,
                       RequestHandler& handler, ServerLimits limits, ThreadStarter startThread)
    : listenFd_(listenFd),
      wakeFd_(wakeFd),
      port_(port),
      tls_(tls),
      handler_(handler),
      limits_(limits),
      startThread_(std::move(startThread)) {}

HttpServer::~HttpServer() {
  stop_.trigger();
  {
    std::lock_guard lock(connectionsMutex_);
    stopping_ = true;
    connectionEnded_.notify_all();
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
    if (limits_.requestDeadline.count() > 0) {
      // A peer that never reads its reply would otherwise hold the writing thread for ever.
      const auto micros =
          std::chrono::duration_cast<std::chrono::microseconds>(limits_.requestDeadline).count();
      const timeval wait{static_cast<time_t>(micros / 1'000'000),
                         static_cast<suseconds_t>(micros % 1'000'000)};
      ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    }
    admit(fd, ConnectionInfo{accepted_.fetch_add(1) + 1, tls_ != nullptr});
    std::lock_guard lock(connectionsMutex_);
    if (stopping_) return;
  }
}

std::size_t HttpServer::connectionsOpen() {
  std::lock_guard lock(connectionsMutex_);
  std::size_t open = 0;
  for (const auto& connection : connections_) open += connection->finished ? 0 : 1;
  return open;
}

void HttpServer::admit(int fd, const ConnectionInfo& info) {
  std::unique_lock lock(connectionsMutex_);
  joinFinishedLocked();
  if (stopping_) {
    ::close(fd);
    return;
  }
  if (!makeRoomLocked(lock)) {
    lock.unlock();
    refuseAtOnce(fd);
    return;
  }
  auto connection = std::make_unique<Connection>();
  connection->fd = fd;
  connection->waitingSince = std::chrono::steady_clock::now();
  Connection* raw = connection.get();
  connections_.push_back(std::move(connection));
  try {
    raw->thread = startThread_([this, raw, info] { serveConnection(raw, info); });
  } catch (const std::exception&) {
    // Out of threads (or memory for one) is a moment of this process, not the end of it.
    connections_.pop_back();
    lock.unlock();
    refuseAtOnce(fd);
  }
}

bool HttpServer::makeRoomLocked(std::unique_lock<std::mutex>& lock) {
  if (limits_.maxConnections == 0) return true;
  while (!stopping_ && connections_.size() >= limits_.maxConnections) {
    Connection* oldest = nullptr;
    bool making = false;  // an earlier eviction is still under way
    for (const auto& connection : connections_) {
      if (connection->finished) continue;
      making = making || connection->evicted;
      if (connection->busy || connection->evicted) continue;
      if (oldest == nullptr || connection->waitingSince < oldest->waitingSince) {
        oldest = connection.get();
      }
    }
    if (oldest == nullptr && !making) return false;
    if (oldest != nullptr) {
      oldest->evicted = true;
      // Wakes its thread wherever it waits for bytes; it closes the socket and finishes.
      ::shutdown(oldest->fd, SHUT_RDWR);
    }
    connectionEnded_.wait(lock);
    joinFinishedLocked();
  }
  return !stopping_;
}

void HttpServer::refuseAtOnce(int fd) const {
  if (tls_ == nullptr) {
    // Whatever the peer has sent already is read first: closing on unread bytes would reset
    // the connection and could throw the answer away before the peer reads it.
    std::array<char, 4096> discard;
    for (int i = 0; i < 16 && ::recv(fd, discard.data(), discard.size(), MSG_DONTWAIT) > 0; ++i) {
    }
    [[maybe_unused]] const ssize_t sent =
        ::send(fd, kNoRoom.data(), kNoRoom.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
  }
  ::close(fd);
}

bool HttpServer::beginRequest(Connection* connection) {
  std::lock_guard lock(connectionsMutex_);
  if (connection->evicted) return false;
  connection->busy = true;
  return true;
}

void HttpServer::endRequest(Connection* connection) {
  std::lock_guard lock(connectionsMutex_);
  connection->busy = false;
  connection->waitingSince = std::chrono::steady_clock::now();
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
      resetAtEnd = exchange(stream, connection, info);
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
  connectionEnded_.notify_all();
}

bool HttpServer::exchange(SocketStream& stream, Connection* connection,
                          const ConnectionInfo& info) {
  const auto nextDeadline = [this] {
    return std::chrono::steady_clock::now() + limits_.requestDeadline;
  };
  std::string buffer;
  bool continueSent = false;
  auto deadline = nextDeadline();
  std::array<char, 16 * 1024> chunk;
  for (;;) {
    ParseResult parsed = parseRequest(buffer, limits_.request);
    if (parsed.status == ParseResult::Status::Incomplete) {
      if (parsed.awaitsContinue && !continueSent) {
        if (!stream.writeAll(kContinue)) return false;
        continueSent = true;
      }
      if (limits_.requestDeadline.count() > 0 && !stream.waitReadable(deadline)) {
        // Part of a request that never finished is told why; a quiet connection just ends.
        if (!buffer.empty()) sendRefusal(stream, 408);
        return false;
      }
      const ssize_t n = stream.read(chunk.data(), chunk.size());
      if (n <= 0) return false;
      buffer.append(chunk.data(), static_cast<std::size_t>(n));
      continue;
    }
    if (parsed.status == ParseResult::Status::Invalid) {
      sendRefusal(stream, parsed.errorStatus);
      return false;
    }
    if (!beginRequest(connection)) return false;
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
    endRequest(connection);
    deadline = nextDeadline();
  }
}

}  // namespace quorvane::loopback
