#include "tools/loopback_http/http_server.h"

#include <array>
#include <exception>
#include <system_error>

#include "tools/loopback_http/alpn.h"
#include "tools/loopback_http/h2_session.h"
#include "tools/loopback_http/socket_stream.h"

namespace quorvane::loopback {
namespace {

constexpr int kListenBacklog = 512;
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
// Written by the accept thread itself, so it must fit a fresh socket's buffer in one go.
constexpr std::string_view kNoRoom =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\n"
    "Content-Length: 20\r\nConnection: close\r\n\r\nService Unavailable\n";

// Until the peer has acknowledged every byte written to `fd`, for at most a second. Where the
// system cannot tell, a short pause has to do.
void waitUntilSent(Socket fd, const StopSignal& stop) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  for (;;) {
    const std::optional<int> unsent = unsentBytes(fd);
    if (!unsent) {
      stop.waitFor(std::chrono::milliseconds(50));
      return;
    }
    if (*unsent <= 0 || std::chrono::steady_clock::now() >= deadline) return;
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
  if (!startThread) startThread = startPlainThread;
  std::unique_ptr<HttpServer> server(new HttpServer(tls, handler, limits, std::move(startThread)));
  if (!server->sockets_.ready()) return std::unexpected(lastSocketError("starting sockets"));
  if (!server->wake_.ready()) return std::unexpected(lastSocketError("wake channel"));
  auto listener = listenOnLoopback(port, kListenBacklog);
  if (!listener) return std::unexpected(std::move(listener.error()));
  server->listenFd_ = listener->socket;
  server->port_ = listener->port;
  try {
    server->acceptThread_ = std::thread(&HttpServer::acceptLoop, server.get());
  } catch (const std::system_error& e) {
    return std::unexpected(std::string("cannot start the accept thread: ") + e.what());
  }
  return server;
}

HttpServer::HttpServer(SSL_CTX* tls, RequestHandler& handler, ServerLimits limits,
                       ThreadStarter startThread)
    : tls_(tls), handler_(handler), limits_(limits), startThread_(std::move(startThread)) {}

HttpServer::~HttpServer() {
  stop_.trigger();
  {
    std::lock_guard lock(connectionsMutex_);
    stopping_ = true;
    connectionEnded_.notify_all();
    // Wakes threads blocked in recv, send or a TLS handshake; hung and delayed ones wake on
    // the stop signal.
    for (const auto& connection : connections_) {
      if (connection->fd != kNoSocket) shutdownBoth(connection->fd);
    }
  }
  if (wake_.ready()) wake_.wake();
  if (acceptThread_.joinable()) acceptThread_.join();
  // The accept thread is gone, so the list no longer changes.
  for (const auto& connection : connections_) {
    if (connection->thread.joinable()) connection->thread.join();
  }
  if (listenFd_ != kNoSocket) closeSocket(listenFd_);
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
  for (;;) {
    const WakeChannel::Event event = wake_.waitForConnection(listenFd_);
    if (event != WakeChannel::Event::Connection) return;
    bool transient = true;
    const Socket fd = acceptConnection(listenFd_, transient);
    if (fd == kNoSocket) {
      // Out of descriptors and the like: leave the connection in the backlog and try again shortly.
      if (!transient) stop_.waitFor(std::chrono::milliseconds(10));
      continue;
    }
    // Replies go out in one write; Nagle would only add latency to a benchmark on loopback.
    setNoDelay(fd);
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

void HttpServer::admit(Socket fd, const ConnectionInfo& info) {
  std::unique_lock lock(connectionsMutex_);
  joinFinishedLocked();
  if (stopping_) {
    closeSocket(fd);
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
      shutdownBoth(oldest->fd);
    }
    connectionEnded_.wait(lock);
    joinFinishedLocked();
  }
  return !stopping_;
}

void HttpServer::refuseAtOnce(Socket fd) const {
  if (tls_ == nullptr) {
    // Whatever the peer has sent already is read first: closing on unread bytes would reset
    // the connection and could throw the answer away before the peer reads it.
    std::array<char, 4096> discard;
    for (int i = 0; i < 16 && receiveNow(fd, discard.data(), discard.size()) > 0; ++i) {
    }
    [[maybe_unused]] const auto sent = sendNow(fd, kNoRoom.data(), kNoRoom.size());
    shutdownSending(fd);
  }
  closeSocket(fd);
}

bool HttpServer::beginRequest(Connection* connection) {
  std::lock_guard lock(connectionsMutex_);
  if (connection->evicted) return false;
  connection->busy = true;
  return true;
}

// A reply on its way waits on the peer alone, as an idle connection does: a peer that takes it
// slowly can be made to give way to a newcomer.
void HttpServer::beginReply(Connection* connection) {
  std::lock_guard lock(connectionsMutex_);
  connection->busy = false;
  connection->waitingSince = std::chrono::steady_clock::now();
}

void HttpServer::endRequest(Connection* connection) {
  std::lock_guard lock(connectionsMutex_);
  connection->busy = false;
  connection->waitingSince = std::chrono::steady_clock::now();
}

void HttpServer::serveConnection(Connection* connection, ConnectionInfo info) {
  ignoreBrokenPipesInThisThread();
  Socket fd = kNoSocket;
  {
    std::lock_guard lock(connectionsMutex_);
    fd = connection->fd;
  }
  bool resetAtEnd = false;
  {
    SocketStream stream(fd, tls_);
    if (stream.handshake()) {
      info.tlsResumed = stream.sessionReused();
      info.http2 = stream.negotiatedProtocol() == kAlpnHttp2;
      handler_.connectionReady(info);
      resetAtEnd =
          info.http2 ? exchangeHttp2(stream, connection, info) : exchange(stream, connection, info);
      if (!resetAtEnd) stream.sayGoodbye();
    }
  }
  std::lock_guard lock(connectionsMutex_);
  if (resetAtEnd) {
    // A reset throws away whatever is still unsent, so bytes written just before it (part of a
    // body) first get a moment to leave.
    waitUntilSent(fd, stop_);
    resetOnClose(fd);
  }
  closeSocket(fd);
  connection->fd = kNoSocket;
  connection->finished = true;
  connectionEnded_.notify_all();
}

bool HttpServer::exchangeHttp2(SocketStream& stream, Connection* connection,
                               const ConnectionInfo& info) {
  const SessionActivity activity{.busy = [this, connection] { return beginRequest(connection); },
                                 .idle = [this, connection] { endRequest(connection); }};
  const SessionRules rules{.limits = limits_.request,
                           .requestsPerConnection = limits_.requestsPerConnection};
  return serveHttp2(stream, handler_, info, rules, stop_, activity) == SessionEnd::Reset;
}

bool HttpServer::exchange(SocketStream& stream, Connection* connection,
                          const ConnectionInfo& info) {
  const auto nextDeadline = [this] {
    return std::chrono::steady_clock::now() + limits_.requestDeadline;
  };
  // Called as each answer (a reply, a refusal, "100 Continue") starts to go out.
  const auto startAnswer = [this, &stream] {
    stream.setWriteDeadline(limits_.replyDeadline.count() > 0
                                ? std::chrono::steady_clock::now() + limits_.replyDeadline
                                : std::chrono::steady_clock::time_point::max());
  };
  std::string buffer;
  std::uint64_t requests = 0;
  bool continueSent = false;
  auto deadline = nextDeadline();
  std::array<char, 16 * 1024> chunk;
  for (;;) {
    ParseResult parsed = parseRequest(buffer, limits_.request);
    if (parsed.status == ParseResult::Status::Incomplete) {
      if (parsed.awaitsContinue && !continueSent) {
        startAnswer();
        if (!stream.writeAll(kContinue)) return false;
        continueSent = true;
      }
      if (limits_.requestDeadline.count() > 0 && !stream.waitReadable(deadline)) {
        // Part of a request that never finished is told why; a quiet connection just ends.
        if (!buffer.empty()) {
          startAnswer();
          sendRefusal(stream, 408);
        }
        return false;
      }
      const auto n = stream.read(chunk.data(), chunk.size());
      if (n <= 0) return false;
      buffer.append(chunk.data(), static_cast<std::size_t>(n));
      continue;
    }
    if (parsed.status == ParseResult::Status::Invalid) {
      startAnswer();
      sendRefusal(stream, parsed.errorStatus);
      return false;
    }
    if (!beginRequest(connection)) return false;
    buffer.erase(0, parsed.consumed);
    continueSent = false;
    const bool headRequest = parsed.request.method == "HEAD";
    bool keepAlive = parsed.request.keepAlive;
    ConnectionInfo requestInfo = info;
    requestInfo.requestOrdinal = ++requests;
    if (limits_.requestsPerConnection != 0 && requests >= limits_.requestsPerConnection) {
      keepAlive = false;
    }

    ServerReply reply = handler_.handle(std::move(parsed.request), requestInfo);
    if (reply.delay.count() > 0 && stop_.waitFor(reply.delay)) return false;
    switch (reply.action) {
      case ServerReply::Action::Hang:
        stop_.wait();
        return false;
      case ServerReply::Action::Reset:
      case ServerReply::Action::ResetStream:  // HTTP/1 has no stream to reset but the connection
        return true;
      case ServerReply::Action::Answer:
        break;
    }
    keepAlive = keepAlive && !stop_.triggered();
    handler_.replyGoingOut(reply.ticket);
    beginReply(connection);
    startAnswer();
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
