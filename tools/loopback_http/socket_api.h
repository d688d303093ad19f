// What the loopback server needs from the system's sockets, in one place: POSIX sockets on
// Linux (socket_api_posix.cpp), Winsock on Windows (socket_api_winsock.cpp). The server and its
// streams are written against these calls only.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace quorvane::loopback {

// A socket as the system names it: a descriptor on Linux, a SOCKET (an unsigned pointer-sized
// number) on Windows.
#ifdef _WIN32
using Socket = std::uintptr_t;
inline constexpr Socket kNoSocket = ~Socket{0};
#else
using Socket = int;
inline constexpr Socket kNoSocket = -1;
#endif

// Keeps the system's socket library started while it lives (Winsock needs WSAStartup before any
// socket call and one WSACleanup for each); nothing to do on Linux.
class SocketLibrary {
 public:
  SocketLibrary();
  ~SocketLibrary();
  SocketLibrary(const SocketLibrary&) = delete;
  SocketLibrary& operator=(const SocketLibrary&) = delete;
  bool ready() const { return ready_; }

 private:
  bool ready_ = false;
};

struct Listener {
  Socket socket = kNoSocket;
  std::uint16_t port = 0;
};

// Listens on 127.0.0.1:`port` (0: any free port).
std::expected<Listener, std::string> listenOnLoopback(std::uint16_t port, int backlog);

// A connection, or kNoSocket; `transient` tells whether to simply try again (an interrupted call,
// a peer that gave up) or to pause first (out of descriptors and the like).
Socket acceptConnection(Socket listener, bool& transient);

void setNoDelay(Socket socket);
// How long one send may wait for a peer that does not read.
void setSendTimeout(Socket socket, std::chrono::milliseconds timeout);
// Makes closeSocket send a reset instead of an orderly end.
void resetOnClose(Socket socket);
// Wakes every thread blocked on the socket; it stays open until closeSocket.
void shutdownBoth(Socket socket);
void shutdownSending(Socket socket);
void closeSocket(Socket socket);
// Bytes written but not yet acknowledged by the peer; none when the system cannot tell.
std::optional<int> unsentBytes(Socket socket);

// Bytes read (0: the peer closed; less: failed), retrying interrupted calls.
std::int64_t receive(Socket socket, char* buffer, std::size_t size);
// Whatever is there without waiting; 0 or less when nothing is.
std::int64_t receiveNow(Socket socket, char* buffer, std::size_t size);
// Never raises SIGPIPE; bytes sent, or less than 0 on failure.
std::int64_t sendSome(Socket socket, const char* data, std::size_t size);
std::int64_t sendNow(Socket socket, const char* data, std::size_t size);
// Waits at most `timeout` for room, then sends what fits: bytes sent, 0 when nothing could go
// yet (ask again while time is left), less than 0 on failure. A shutdownBoth from another thread
// ends the wait at once, on Windows too, where it does not wake a thread blocked in send. Never
// raises SIGPIPE.
std::int64_t sendWithin(Socket socket, const char* data, std::size_t size,
                        std::chrono::milliseconds timeout);

enum class Readiness { Ready, TimedOut, Failed };
// Until `socket` has bytes (or an end or error) to read, for at most `timeout` (negative: no
// limit).
Readiness waitReadable(Socket socket, std::chrono::milliseconds timeout);

// TLS writes go through the socket and would raise SIGPIPE on Linux when the peer has gone;
// blocked, the signal stays pending on the calling thread and the write just fails.
void ignoreBrokenPipesInThisThread();

std::string lastSocketError(std::string_view what);

// For tests: a port of 127.0.0.1 bound but never listened on, so connections to it are refused
// while no one else can take it; kNoSocket when none could be bound.
Listener reserveRefusingPort();
// For test clients: a connection to 127.0.0.1:`port`, or kNoSocket.
Socket connectToLoopback(std::uint16_t port);
void setReceiveTimeout(Socket socket, std::chrono::milliseconds timeout);
// Whether the last failed call on this thread failed because the peer reset the connection.
bool lastFailureWasReset();
// Whether the peer has closed or reset the connection by now, without waiting.
bool peerHasEnded(Socket socket);

// Ends another thread's wait on a listener: an eventfd on Linux, a loopback datagram socket
// on Windows.
class WakeChannel {
 public:
  WakeChannel();
  ~WakeChannel();
  WakeChannel(const WakeChannel&) = delete;
  WakeChannel& operator=(const WakeChannel&) = delete;
  bool ready() const { return socket_ != kNoSocket; }
  void wake();

  enum class Event { Connection, Woken, Failed };
  // Until `listener` has a connection waiting or wake() was called.
  Event waitForConnection(Socket listener);

 private:
  Socket socket_ = kNoSocket;
};

}  // namespace quorvane::loopback
