// A client that writes bytes to the server exactly as given and reads what comes back, over a
// plain loopback socket: no HTTP library in between to fix up, buffer or time out a request.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <regex>
#include <string>
#include <string_view>

namespace quorvane::loopback::testing {

class RawClient {
 public:
  explicit RawClient(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    // A guard, not a measure: a server that never answers fails the test instead of hanging it.
    const timeval guard{.tv_sec = 60, .tv_usec = 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &guard, sizeof guard);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~RawClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return fd_ >= 0; }

  // False as soon as the server has closed or reset the connection.
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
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
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (ended) *ended = n == 0 || errno == ECONNRESET;
        return answer;
      }
      answer.append(buffer, static_cast<std::size_t>(n));
    }
  }

  // Whether the server has ended the connection by now, without waiting for it.
  bool endedAlready() {
    char byte;
    const ssize_t n = ::recv(fd_, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
    return n == 0 || (n < 0 && errno == ECONNRESET);
  }

 private:
  int fd_ = -1;
};

// The status code of an HTTP answer; 0 when there is none.
inline int statusOf(const std::string& answer) {
  std::smatch status;
  if (!std::regex_search(answer, status, std::regex("^HTTP/1\\.[01] ([0-9]{3}) "))) return 0;
  return std::stoi(status[1]);
}

}  // namespace quorvane::loopback::testing
