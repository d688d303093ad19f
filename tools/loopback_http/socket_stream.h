// Byte I/O on one accepted connection, plain or TLS. The socket itself belongs to the server,
// which must be able to shut it down from another thread.
#pragma once

#include <openssl/ssl.h>
#include <sys/types.h>

#include <chrono>
#include <string_view>

namespace quorvane::loopback {

class SocketStream {
 public:
  // `tls` null: plain TCP.
  SocketStream(int fd, SSL_CTX* tls);
  ~SocketStream();
  SocketStream(const SocketStream&) = delete;
  SocketStream& operator=(const SocketStream&) = delete;

  bool isTls() const { return ssl_ != nullptr; }
  bool handshake();
  // False when `deadline` passes with nothing to read. A closed or failed connection counts as
  // readable: the read that follows reports it.
  bool waitReadable(std::chrono::steady_clock::time_point deadline);
  // Bytes read; 0 or less when the peer closed or the connection failed.
  ssize_t read(char* buffer, std::size_t size);
  bool writeAll(std::string_view data);
  // Tells a TLS peer that the connection ends on purpose.
  void sayGoodbye();

 private:
  int fd_;
  SSL* ssl_ = nullptr;
};

}  // namespace quorvane::loopback
