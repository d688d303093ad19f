#include "tools/loopback_http/socket_stream.h"

#include <openssl/err.h>
#include <sys/socket.h>

#include <cerrno>

namespace quorvane::loopback {

SocketStream::SocketStream(int fd, SSL_CTX* tls) : fd_(fd) {
  if (tls != nullptr) {
    ssl_ = SSL_new(tls);
    if (ssl_ != nullptr) SSL_set_fd(ssl_, fd_);
  }
}

SocketStream::~SocketStream() {
  if (ssl_ != nullptr) SSL_free(ssl_);
  // A failed handshake leaves errors in this thread's queue; they mean nothing to anyone else.
  ERR_clear_error();
}

bool SocketStream::handshake() {
  if (ssl_ == nullptr) return true;
  return SSL_accept(ssl_) == 1;
}

ssize_t SocketStream::read(char* buffer, std::size_t size) {
  if (ssl_ != nullptr) return SSL_read(ssl_, buffer, static_cast<int>(size));
  for (;;) {
    const ssize_t n = ::recv(fd_, buffer, size, 0);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

bool SocketStream::writeAll(std::string_view data) {
  while (!data.empty()) {
    ssize_t n = 0;
    if (ssl_ != nullptr) {
      n = SSL_write(ssl_, data.data(), static_cast<int>(data.size()));
    } else {
      // MSG_NOSIGNAL: a client that went away must not kill the test process with SIGPIPE.
      n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
    }
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void SocketStream::sayGoodbye() {
  if (ssl_ != nullptr) SSL_shutdown(ssl_);
}

}  // namespace quorvane::loopback
