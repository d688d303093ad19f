// A bare keep-alive HTTP/1.1 client over one loopback TCP connection: a request written in one
// go, its reply read by Content-Length. No library in between, so that a round trip through it
// is the floor that any client on this machine can reach.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace quorvane::bench {

struct HttpReply {
  int status = 0;
  std::string body;
};

class LoopbackConnection {
 public:
  static std::expected<LoopbackConnection, std::string> open(std::uint16_t port);
  LoopbackConnection(LoopbackConnection&& other) noexcept;
  LoopbackConnection& operator=(LoopbackConnection&& other) noexcept;
  ~LoopbackConnection();

  // Writes `request` (a whole HTTP/1.1 request) and reads its reply.
  std::expected<HttpReply, std::string> exchange(std::string_view request);
  void close();

 private:
  explicit LoopbackConnection(int fd) : fd_(fd) {}

  int fd_ = -1;
  std::string buffer_;  // bytes read past the last reply
};

// The port of an address "http://127.0.0.1:PORT" (a path after it is allowed).
std::expected<std::uint16_t, std::string> loopbackPort(std::string_view url);

}  // namespace quorvane::bench
