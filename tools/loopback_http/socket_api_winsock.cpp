#include <winsock2.h>
#include <ws2tcpip.h>

#include <array>
#include <climits>
#include <mutex>
#include <unordered_map>

#include "tools/loopback_http/socket_api.h"

namespace quorvane::loopback {

namespace {

SOCKET native(Socket socket) {
  return static_cast<SOCKET>(socket);
}

// A datagram socket on loopback connected to itself, so that a byte sent to it makes it readable:
// WSAPoll waits on sockets only.
SOCKET makeSelfConnectedDatagram() {
  const SOCKET fd = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (fd == INVALID_SOCKET) return INVALID_SOCKET;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::closesocket(fd);
    return INVALID_SOCKET;
  }
  return fd;
}

// shutdown() does not wake a thread already blocked in recv or WSAPoll on the same socket under
// Wine (a recv that starts afterwards does fail at once), and closing the socket under a thread
// that still uses it would let its number be reused. So each accepted connection gets a wake
// socket of its own: the server's reads wait on both, and shutdownBoth makes the wake socket
// readable. Its byte is never read, so every later wait on that connection ends at once too.
class ShutdownWakes {
 public:
  void add(SOCKET socket) {
    const SOCKET wake = makeSelfConnectedDatagram();
    if (wake == INVALID_SOCKET) return;  // then only shutdown() itself is left to wake it
    std::lock_guard lock(mutex_);
    wakes_[socket] = wake;
  }

  // The wake socket of `socket`, or INVALID_SOCKET for one not accepted here (a test client's).
  SOCKET find(SOCKET socket) {
    std::lock_guard lock(mutex_);
    const auto found = wakes_.find(socket);
    return found == wakes_.end() ? INVALID_SOCKET : found->second;
  }

  void wake(SOCKET socket) {
    std::lock_guard lock(mutex_);
    const auto found = wakes_.find(socket);
    if (found == wakes_.end()) return;
    const char one = 1;
    [[maybe_unused]] const int sent = ::send(found->second, &one, 1, 0);
  }

  // Before `socket` itself is closed: its number may be handed out again right after.
  void remove(SOCKET socket) {
    std::lock_guard lock(mutex_);
    const auto found = wakes_.find(socket);
    if (found == wakes_.end()) return;
    ::closesocket(found->second);
    wakes_.erase(found);
  }

 private:
  std::mutex mutex_;
  std::unordered_map<SOCKET, SOCKET> wakes_;
};

ShutdownWakes& shutdownWakes() {
  static ShutdownWakes wakes;
  return wakes;
}

enum class Wait { Readable, ShutDown, TimedOut, Failed };

// Until `socket` is readable or, for an accepted one, shut down by shutdownBoth.
Wait waitForBytesOrShutdown(SOCKET socket, INT timeoutMs) {
  const SOCKET wake = shutdownWakes().find(socket);
  std::array<WSAPOLLFD, 2> watched{WSAPOLLFD{socket, POLLRDNORM, 0},
                                   WSAPOLLFD{wake, POLLRDNORM, 0}};
  const ULONG count = wake == INVALID_SOCKET ? 1 : 2;
  const int ready = WSAPoll(watched.data(), count, timeoutMs);
  if (ready < 0) return Wait::Failed;
  if (ready == 0) return Wait::TimedOut;
  if (count == 2 && watched[1].revents != 0) return Wait::ShutDown;
  return Wait::Readable;
}

}  // namespace

SocketLibrary::SocketLibrary() {
  WSADATA data{};
  // Asks for Winsock 2.2. The destructor calls WSACleanup only if this succeeded, since the two
  // calls must balance.
  ready_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

SocketLibrary::~SocketLibrary() {
  if (ready_) WSACleanup();
}

std::string lastSocketError(std::string_view what) {
  // Taken first, because the calls below may change the thread's last error.
  const int code = WSAGetLastError();
  std::array<char, 256> text{};
  // IGNORE_INSERTS leaves placeholders such as %1 alone, as no arguments are passed for them. The
  // length is 0 when the system has no text for the code.
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, static_cast<DWORD>(code), 0, text.data(),
                                      static_cast<DWORD>(text.size()), nullptr);
  // System messages end in a line break, trimmed below so that the text fits on one line. With no
  // text, code 10054 becomes "Winsock error 10054".
  std::string message(text.data(), length);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  if (message.empty()) message = "Winsock error " + std::to_string(code);
  return std::string(what) + ": " + message;
}

std::expected<Listener, std::string> listenOnLoopback(std::uint16_t port, int backlog) {
  const SOCKET fd = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (fd == INVALID_SOCKET) return std::unexpected(lastSocketError("socket"));
  // Not SO_REUSEADDR: on Windows it lets a second process take a port already listened on.
  // SO_EXCLUSIVEADDRUSE keeps the port ours, and Windows rebinds past TIME_WAIT without help.
  const BOOL on = TRUE;
  ::setsockopt(fd, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    // Composed before closesocket(), which can replace the error code.
    std::string error = lastSocketError("bind 127.0.0.1:" + std::to_string(port));
    ::closesocket(fd);
    return std::unexpected(std::move(error));
  }
  if (::listen(fd, backlog) != 0) {
    std::string error = lastSocketError("listen");
    ::closesocket(fd);
    return std::unexpected(std::move(error));
  }
  // With port 0 the system picks the number, and this call finds out which.
  int length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return Listener{static_cast<Socket>(fd), ntohs(address.sin_port)};
}

Socket acceptConnection(Socket listener, bool& transient) {
  const SOCKET fd = ::accept(native(listener), nullptr, nullptr);
  if (fd != INVALID_SOCKET) {
    shutdownWakes().add(fd);
    transient = true;
    return static_cast<Socket>(fd);
  }
  const int error = WSAGetLastError();
  transient = error == WSAEINTR || error == WSAECONNRESET || error == WSAEWOULDBLOCK;
  return kNoSocket;
}

void setNoDelay(Socket socket) {
  const BOOL on = TRUE;
  ::setsockopt(native(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
               sizeof on);
}

void setSendTimeout(Socket socket, std::chrono::milliseconds timeout) {
  // Winsock takes this timeout as a DWORD of milliseconds, not as a timeval; 0 means no limit.
  const DWORD ms = static_cast<DWORD>(timeout.count());
  ::setsockopt(native(socket), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&ms),
               sizeof ms);
}

void resetOnClose(Socket socket) {
  // Linger on with zero seconds: closesocket() drops unsent data and resets the connection.
  const linger abort{1, 0};
  ::setsockopt(native(socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort),
               sizeof abort);
}

void shutdownBoth(Socket socket) {
  ::shutdown(native(socket), SD_BOTH);
  shutdownWakes().wake(native(socket));
}

void shutdownSending(Socket socket) {
  ::shutdown(native(socket), SD_SEND);
}

void closeSocket(Socket socket) {
  shutdownWakes().remove(native(socket));
  ::closesocket(native(socket));
}

// Winsock offers no count of unacknowledged bytes that Wine also has.
std::optional<int> unsentBytes(Socket) {
  return std::nullopt;
}

std::int64_t receive(Socket socket, char* buffer, std::size_t size) {
  // A recv that starts after the shutdown fails at once; one already blocked would not wake.
  // A test client's socket has no wake socket, and its receive timeout has to hold.
  const bool accepted = shutdownWakes().find(native(socket)) != INVALID_SOCKET;
  if (accepted && waitForBytesOrShutdown(native(socket), -1) == Wait::Failed) return -1;
  return ::recv(native(socket), buffer, static_cast<int>(std::min<std::size_t>(size, INT_MAX)), 0);
}

std::int64_t receiveNow(Socket socket, char* buffer, std::size_t size) {
  // Winsock has no MSG_DONTWAIT. Once the poll reports Ready, recv() has data, an end or an error
  // to return and does not wait.
  if (waitReadable(socket, std::chrono::milliseconds(0)) != Readiness::Ready) return 0;
  return receive(socket, buffer, size);
}

// Windows raises no signal for a peer that has gone: the send just fails.
std::int64_t sendSome(Socket socket, const char* data, std::size_t size) {
  // Capped like receive(); the return value says how much was taken, so the caller sends the
  // remainder.
  return ::send(native(socket), data, static_cast<int>(std::min<std::size_t>(size, INT_MAX)), 0);
}

std::int64_t sendNow(Socket socket, const char* data, std::size_t size) {
  WSAPOLLFD watched{native(socket), POLLWRNORM, 0};
  // Returns 0 when the socket has no room to write or the poll fails; nothing has been sent then.
  if (WSAPoll(&watched, 1, 0) <= 0) return 0;
  return sendSome(socket, data, size);
}

std::int64_t sendWithin(Socket socket, const char* data, std::size_t size,
                        std::chrono::milliseconds timeout) {
  const SOCKET fd = native(socket);
  const SOCKET wake = shutdownWakes().find(fd);
  std::array<WSAPOLLFD, 2> watched{WSAPOLLFD{fd, POLLWRNORM, 0}, WSAPOLLFD{wake, POLLRDNORM, 0}};
  const ULONG count = wake == INVALID_SOCKET ? 1 : 2;
  const int ready = WSAPoll(watched.data(), count, static_cast<INT>(timeout.count()));
  if (ready < 0) return -1;
  if (ready == 0) return 0;
  if (count == 2 && watched[1].revents != 0) return -1;  // shut down by shutdownBoth
  // Winsock has no flag for one send that must not wait: the socket waits for nothing during it.
  u_long on = 1;
  if (::ioctlsocket(fd, FIONBIO, &on) != 0) return -1;
  const int n = ::send(fd, data, static_cast<int>(std::min<std::size_t>(size, INT_MAX)), 0);
  const int error = WSAGetLastError();
  u_long off = 0;
  ::ioctlsocket(fd, FIONBIO, &off);
  if (n == SOCKET_ERROR) return error == WSAEWOULDBLOCK ? 0 : -1;
  return n;
}

// A shut-down socket counts as readable: the read that follows fails at once.
Readiness waitReadable(Socket socket, std::chrono::milliseconds timeout) {
  switch (waitForBytesOrShutdown(native(socket), static_cast<INT>(timeout.count()))) {
    case Wait::Readable:
    case Wait::ShutDown:
      return Readiness::Ready;
    case Wait::TimedOut:
      return Readiness::TimedOut;
    case Wait::Failed:
      break;
  }
  return Readiness::Failed;
}

// The port is bound but never listened on, so connecting to it fails while the number stays taken.
// The caller keeps the socket open for as long as it needs that, then closes it.
Listener reserveRefusingPort() {
  const auto fd = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (fd == INVALID_SOCKET) return {};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The port stays 0 from the initialiser, so the system chooses one and getsockname reports it.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::closesocket(fd);
    return {};
  }
  return Listener{static_cast<Socket>(fd), ntohs(address.sin_port)};
}

Socket connectToLoopback(std::uint16_t port) {
  const SOCKET fd = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (fd == INVALID_SOCKET) return kNoSocket;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::closesocket(fd);
    return kNoSocket;
  }
  return static_cast<Socket>(fd);
}

void setReceiveTimeout(Socket socket, std::chrono::milliseconds timeout) {
  const DWORD ms = static_cast<DWORD>(timeout.count());
  ::setsockopt(native(socket), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms),
               sizeof ms);
}

bool lastFailureWasReset() {
  const int error = WSAGetLastError();
  // Windows may report a broken connection as aborted as well as reset, so both count.
  return error == WSAECONNRESET || error == WSAECONNABORTED;
}

bool peerHasEnded(Socket socket) {
  // With nothing to read the peer has not ended, and returning here keeps the recv() below from
  // blocking.
  if (waitReadable(socket, std::chrono::milliseconds(0)) != Readiness::Ready) return false;
  char byte;
  // The peeked byte stays queued, so asking does not eat data. Unread data gives 1, hence false,
  // even if the peer has already closed behind it.
  const int n = ::recv(native(socket), &byte, 1, MSG_PEEK);
  return n == 0 || (n < 0 && lastFailureWasReset());
}

// Empty because Windows has no SIGPIPE to block.
void ignoreBrokenPipesInThisThread() {}

WakeChannel::WakeChannel() {
  const SOCKET fd = makeSelfConnectedDatagram();
  if (fd != INVALID_SOCKET) socket_ = static_cast<Socket>(fd);
}

WakeChannel::~WakeChannel() {
  if (socket_ != kNoSocket) ::closesocket(native(socket_));
}

void WakeChannel::wake() {
  const char one = 1;
  // One byte is enough, as only the arrival of a datagram counts and not its content.
  [[maybe_unused]] const int sent = ::send(native(socket_), &one, 1, 0);
}

// The datagram is never received, so the socket stays readable and every wait after a wake()
// returns Woken.
WakeChannel::Event WakeChannel::waitForConnection(Socket listener) {
  std::array<WSAPOLLFD, 2> watched{WSAPOLLFD{native(listener), POLLRDNORM, 0},
                                   WSAPOLLFD{native(socket_), POLLRDNORM, 0}};
  if (WSAPoll(watched.data(), static_cast<ULONG>(watched.size()), -1) < 0) return Event::Failed;
  // Tested before the listener, so a stop is not held up by a steady stream of connections.
  if (watched[1].revents != 0) return Event::Woken;
  return Event::Connection;
}

}  // namespace quorvane::loopback
