// A client that writes bytes to the server exactly as given and reads what comes back, over a
// plain loopback socket: no HTTP library in between to fix up, buffer or time out a request.
#pragma once

#include <cstdint>
#include <regex>
#include <string>
#include <string_view>

#include "tools/loopback_http/socket_api.h"

namespace quorvane::loopback::testing {

class RawClient {
 public:
  explicit RawClient(std::uint16_t port) : fd_(connectToLoopback(port)) {
    if (fd_ == kNoSocket) return;
    // A guard, not a measure: a server that never answers fails the test instead of hanging it.
    setReceiveTimeout(fd_, std::chrono::seconds(60));
    setSendTimeout(fd_, std::chrono::seconds(60));
  }
  ~RawClient() {
    if (fd_ != kNoSocket) closeSocket(fd_);
  }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return fd_ != kNoSocket; }

  // False as soon as the server has closed or reset the connection.
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      const std::int64_t n = sendSome(fd_, bytes.data(), bytes.size());
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Everything the server sends until it ends the connection. `ended` tells whether it did
  // (an orderly close or a reset) rather than the guard running out.
  std::string readToEnd(bool* ended = nullptr) {
    std::string answer;
    char buffer[16 * 1024];
    for (;;) {
      const std::int64_t n = receive(fd_, buffer, sizeof buffer);
      if (n <= 0) {
        if (ended) *ended = n == 0 || lastFailureWasReset();
        return answer;
      }
      answer.append(buffer, static_cast<std::size_t>(n));
    }
  }

  // What has come already, at most `size` bytes, without waiting: 0 when nothing has, less
  // when the server has ended the connection.
  std::int64_t readNow(char* buffer, std::size_t size) {
    const std::int64_t n = receiveNow(fd_, buffer, size);
    if (n > 0) return n;
    return peerHasEnded(fd_) ? -1 : 0;
  }

  // Whether the server has ended the connection by now, without waiting for it.
  bool endedAlready() { return peerHasEnded(fd_); }

 private:
  Socket fd_ = kNoSocket;
};

// The status code of an HTTP answer; 0 when there is none.
inline int statusOf(const std::string& answer) {
  std::smatch status;
  if (!std::regex_search(answer, status, std::regex("^HTTP/1\\.[01] ([0-9]{3}) "))) return 0;
  return std::stoi(status[1]);
}

}  // namespace quorvane::loopback::testing
