#include "tools/loopback_http/socket_stream.h"

#include <openssl/err.h>

#include <algorithm>
#include <climits>
#include <cstdint>

namespace quorvane::loopback {

SocketStream::SocketStream(Socket fd, SSL_CTX* tls) : fd_(fd) {
  if (tls != nullptr) {
    ssl_ = SSL_new(tls);
    // OpenSSL takes an int on every system; a Windows SOCKET is a small handle value that fits.
    if (ssl_ != nullptr) SSL_set_fd(ssl_, static_cast<int>(fd_));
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

std::string_view SocketStream::negotiatedProtocol() const {
  if (ssl_ == nullptr) return {};
  const unsigned char* name = nullptr;
  unsigned int length = 0;
  SSL_get0_alpn_selected(ssl_, &name, &length);
  if (name == nullptr) return {};
  return {reinterpret_cast<const char*>(name), length};
}

bool SocketStream::sessionReused() const {
  return ssl_ != nullptr && SSL_session_reused(ssl_) == 1;
}

bool SocketStream::waitReadable(std::chrono::steady_clock::time_point deadline) {
  // Bytes TLS has already decrypted never show on the socket.
  if (ssl_ != nullptr && SSL_pending(ssl_) > 0) return true;
  for (;;) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    const Readiness readiness = loopback::waitReadable(
        fd_, std::chrono::milliseconds(std::min<std::int64_t>(left.count(), INT_MAX)));
    if (readiness != Readiness::TimedOut) return true;
  }
}

std::int64_t SocketStream::read(char* buffer, std::size_t size) {
  if (ssl_ != nullptr) {
    // OpenSSL's own recv would not see the socket shut down from another thread under Wine;
    // the wait does (socket_api_winsock.cpp). Bytes TLS already holds never show on the socket.
    if (SSL_pending(ssl_) == 0 &&
        loopback::waitReadable(fd_, std::chrono::milliseconds(-1)) == Readiness::Failed) {
      return -1;
    }
    return SSL_read(ssl_, buffer, static_cast<int>(size));
  }
  return receive(fd_, buffer, size);
}

std::chrono::milliseconds SocketStream::timeLeftToWrite() const {
  if (writeDeadline_ == std::chrono::steady_clock::time_point::max()) {
    return std::chrono::milliseconds(-1);
  }
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(writeDeadline_ -
                                                                 std::chrono::steady_clock::now());
  return std::chrono::milliseconds(std::clamp<std::int64_t>(left.count(), 0, INT_MAX));
}

bool SocketStream::writeAll(std::string_view data) {
  const bool bounded = writeDeadline_ != std::chrono::steady_clock::time_point::max();
  while (!data.empty()) {
    const std::chrono::milliseconds left = timeLeftToWrite();
    if (bounded && left.count() == 0) return false;
    std::int64_t n = 0;
    if (ssl_ != nullptr) {
      // OpenSSL sends by itself; the one bound it obeys is the socket's. A send's wait for room
      // is bounded as a whole, however often the peer takes a few bytes, and one that ran out
      // of time returns what it got rid of, so this loop still ends by the deadline.
      if (bounded) setSendTimeout(fd_, left);
      n = SSL_write(ssl_, data.data(), static_cast<int>(data.size()));
      if (n <= 0) return false;
    } else if (bounded) {
      // Waits for room where a shutdown from the server ends the wait at once: a newcomer
      // need not wait out the deadline of a reply it displaces.
      n = sendWithin(fd_, data.data(), data.size(), left);
      if (n < 0) return false;
    } else {
      n = sendSome(fd_, data.data(), data.size());
      if (n <= 0) return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void SocketStream::sayGoodbye() {
  // Once: a second SSL_shutdown would wait for the peer's own close_notify.
  if (ssl_ != nullptr && !goodbyeSaid_) SSL_shutdown(ssl_);
  goodbyeSaid_ = true;
}

}  // namespace quorvane::loopback
