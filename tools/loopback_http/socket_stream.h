// Byte I/O on one accepted connection, plain or TLS. The socket itself belongs to the server,
// which must be able to shut it down from another thread.
#pragma once

#include <openssl/ssl.h>

#include <chrono>
#include <cstdint>
#include <string_view>

#include "tools/loopback_http/socket_api.h"

namespace quorvane::loopback {

class SocketStream {
 public:
  // `tls` null: plain TCP.
  SocketStream(Socket fd, SSL_CTX* tls);
  ~SocketStream();
  SocketStream(const SocketStream&) = delete;
  SocketStream& operator=(const SocketStream&) = delete;

  bool isTls() const { return ssl_ != nullptr; }
  bool handshake();
  // After the handshake: the protocol ALPN chose (empty without one) and whether the session was
  // resumed from an earlier connection.
  std::string_view negotiatedProtocol() const;
  bool sessionReused() const;
  // False when `deadline` passes with nothing to read. A closed or failed connection counts as
  // readable: the read that follows reports it.
  bool waitReadable(std::chrono::steady_clock::time_point deadline);
  // Bytes read; 0 or less when the peer closed or the connection failed.
  std::int64_t read(char* buffer, std::size_t size);
  bool writeAll(std::string_view data);
  // From now on a write fails once `deadline` has passed with bytes still unsent, however the
  // peer paces its reading; time_point::max(): writes wait for the peer as long as it takes.
  void setWriteDeadline(std::chrono::steady_clock::time_point deadline) {
    writeDeadline_ = deadline;
  }
  // Tells a TLS peer that the connection ends on purpose; only the first call does anything.
  void sayGoodbye();

 private:
  // Until the write deadline, at least 0; -1 when there is none.
  std::chrono::milliseconds timeLeftToWrite() const;

  Socket fd_;
  SSL* ssl_ = nullptr;
  std::chrono::steady_clock::time_point writeDeadline_ =
      std::chrono::steady_clock::time_point::max();
  bool goodbyeSaid_ = false;
};

}  // namespace quorvane::loopback
