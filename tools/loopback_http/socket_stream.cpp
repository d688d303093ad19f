#include "tools/loopback_http/socket_stream.h"

#include <openssl/err.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>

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

bool SocketStream::waitReadable(std::chrono::steady_clock::time_point deadline) {
  // Bytes TLS has already decrypted never show on the socket.
  if (ssl_ != nullptr && SSL_pending(ssl_) > 0) return true;
  for (;;) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd watched{fd_, POLLIN, 0};
    const int ready =
        ::poll(&watched, 1, static_cast<int>(std::min<std::int64_t>(left.count(), INT_MAX)));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return true;
  }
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
