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

#include "tools/loopback_http/socket_api.h"

namespace quorvane::loopback {

SocketLibrary::SocketLibrary() : ready_(true) {}

SocketLibrary::~SocketLibrary() = default;

std::string lastSocketError(std::string_view what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// Port 0 lets the kernel choose a free port; the returned Listener carries the real one, and its
// socket is the caller's to close.
std::expected<Listener, std::string> listenOnLoopback(std::uint16_t port, int backlog) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(lastSocketError("socket"));
  const int on = 1;
  // Lets the demo restart on its fixed port while old connections sit in TIME_WAIT.
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    // The message is built before close(), which may overwrite errno.
    std::string error = lastSocketError("bind 127.0.0.1:" + std::to_string(port));
    ::close(fd);
    return std::unexpected(std::move(error));
  }
  if (::listen(fd, backlog) != 0) {
    std::string error = lastSocketError("listen");
    ::close(fd);
    return std::unexpected(std::move(error));
  }
  // Reads the bound address back, since after a bind to port 0 only the kernel knows the number.
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return Listener{fd, ntohs(address.sin_port)};
}

Socket acceptConnection(Socket listener, bool& transient) {
  // accept4 sets close-on-exec in the same step, because an accepted socket does not inherit the
  // flag from its listener.
  const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  // True on success too. errno is looked at only when fd is negative, as it is stale otherwise.
  // ECONNABORTED means that one client left before it was accepted; the listener still works.
  transient = fd >= 0 || errno == EINTR || errno == ECONNABORTED || errno == EAGAIN;
  return fd;
}

void setNoDelay(Socket socket) {
  const int on = 1;
  ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void setSendTimeout(Socket socket, std::chrono::milliseconds timeout) {
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
  // tv_usec must stay below one million, hence the split: 1500 ms is 1500000 microseconds, giving
  // 1 second and 500000 microseconds. A zero timeout means no limit.
  const timeval wait{static_cast<time_t>(micros / 1'000'000),
                     static_cast<suseconds_t>(micros % 1'000'000)};
  ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
}

void resetOnClose(Socket socket) {
  // A zero linger time makes close() send RST instead of FIN.
  const linger abort{1, 0};
  ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
}

// Ends both directions but keeps the descriptor valid, so a thread blocked in recv() on it
// returns; closeSocket is still needed afterwards.
void shutdownBoth(Socket socket) {
  ::shutdown(socket, SHUT_RDWR);
}

void shutdownSending(Socket socket) {
  ::shutdown(socket, SHUT_WR);
}

void closeSocket(Socket socket) {
  ::close(socket);
}

// Counts bytes in the TCP send queue that the peer has not yet acknowledged. An empty optional
// means the query failed, which differs from a count of 0.
std::optional<int> unsentBytes(Socket socket) {
  int unsent = 0;
  if (::ioctl(socket, SIOCOUTQ, &unsent) != 0) return std::nullopt;
  return unsent;
}

std::int64_t receive(Socket socket, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::recv(socket, buffer, size, 0);
    // A signal that interrupts the call is not a connection failure, so the read starts again.
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

// Waits for nothing, whatever mode the socket is in: with no data queued it returns -1 and errno
// is EAGAIN.
std::int64_t receiveNow(Socket socket, char* buffer, std::size_t size) {
  return ::recv(socket, buffer, size, MSG_DONTWAIT);
}

// May take fewer bytes than offered; SocketStream::writeAll loops over the rest.
std::int64_t sendSome(Socket socket, const char* data, std::size_t size) {
  for (;;) {
    // MSG_NOSIGNAL: a client that went away must not kill the test process with SIGPIPE.
    const ssize_t n = ::send(socket, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

std::int64_t sendNow(Socket socket, const char* data, std::size_t size) {
  return ::send(socket, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
}

std::int64_t sendWithin(Socket socket, const char* data, std::size_t size,
                        std::chrono::milliseconds timeout) {
  pollfd watched{socket, POLLOUT, 0};
  const int ready = ::poll(&watched, 1, static_cast<int>(timeout.count()));
  if (ready < 0) return errno == EINTR ? 0 : -1;
  if (ready == 0) return 0;
  const ssize_t n = ::send(socket, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
  if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
  return n;
}

Readiness waitReadable(Socket socket, std::chrono::milliseconds timeout) {
  pollfd watched{socket, POLLIN, 0};
  const int ready = ::poll(&watched, 1, static_cast<int>(timeout.count()));
  if (ready > 0) return Readiness::Ready;
  if (ready == 0) return Readiness::TimedOut;
  // An interrupted poll counts as a timeout, possibly before the time is up.
  // SocketStream::waitReadable then works out what is left and polls again.
  return errno == EINTR ? Readiness::TimedOut : Readiness::Failed;
}

// Binds a port without listening on it, so connections to it are refused while no other socket can
// be given the number. That holds until the caller closes the socket. Failure gives a default
// Listener.
Listener reserveRefusingPort() {
  const auto fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return {};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    return {};
  }
  return Listener{fd, ntohs(address.sin_port)};
}

Socket connectToLoopback(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return kNoSocket;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return kNoSocket;
  }
  return fd;
}

void setReceiveTimeout(Socket socket, std::chrono::milliseconds timeout) {
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
  const timeval wait{static_cast<time_t>(micros / 1'000'000),
                     static_cast<suseconds_t>(micros % 1'000'000)};
  ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
}

// Valid only straight after the failed call, on the same thread.
bool lastFailureWasReset() {
  return errno == ECONNRESET;
}

bool peerHasEnded(Socket socket) {
  char byte;
  // Peeking leaves the byte for the next real read. Data still queued hides the end: n is then 1
  // and the answer is false until it has been read. An idle open connection gives EAGAIN, also
  // false.
  const ssize_t n = ::recv(socket, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
  return n == 0 || (n < 0 && errno == ECONNRESET);
}

// Covers writes made without MSG_NOSIGNAL, such as those OpenSSL does itself. SIGPIPE goes to the
// writing thread, so with it blocked the write just fails with EPIPE. Threads started from this
// one inherit the mask.
void ignoreBrokenPipesInThisThread() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

WakeChannel::WakeChannel() : socket_(::eventfd(0, EFD_CLOEXEC)) {}

WakeChannel::~WakeChannel() {
  if (socket_ >= 0) ::close(socket_);
}

void WakeChannel::wake() {
  // An eventfd accepts only eight-byte writes and adds the value to its counter.
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(socket_, &one, sizeof one);
}

// Nothing reads the eventfd counter, so after one wake() each later call returns Woken at once.
WakeChannel::Event WakeChannel::waitForConnection(Socket listener) {
  std::array<pollfd, 2> watched{pollfd{listener, POLLIN, 0}, pollfd{socket_, POLLIN, 0}};
  for (;;) {
    if (::poll(watched.data(), watched.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return Event::Failed;
    }
    // Checked first, so a wake wins over a connection that is ready at the same moment. With no
    // time limit poll returns only when one of the two has something, so otherwise it is the
    // listener.
    if (watched[1].revents != 0) return Event::Woken;
    return Event::Connection;
  }
}

}  // namespace quorvane::loopback
