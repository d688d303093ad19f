#include "bench/loopback_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <utility>

namespace quorvane::bench {

namespace {

// Reads errno, so call it straight after the failed system call, before anything else can change
// it.
std::string systemError(std::string_view what) {
  return std::string(what) + ": " + std::strerror(errno);
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           // tolower is undefined for negative values other than EOF, so a char that may be signed
           // goes through unsigned char first.
           return std::tolower(static_cast<unsigned char>(a)) ==
                  std::tolower(static_cast<unsigned char>(b));
         });
}

// Status and body length of a reply head (status line and headers, without the blank line).
std::expected<std::pair<int, std::size_t>, std::string> readHead(std::string_view head) {
  constexpr std::string_view kVersion = "HTTP/1.1 ";
  if (!head.starts_with(kVersion)) return std::unexpected("not an HTTP/1.1 reply");
  int status = 0;
  const char* statusText = head.data() + kVersion.size();
  const auto [afterStatus, statusError] =
      std::from_chars(statusText, head.data() + head.size(), status);
  if (statusError != std::errc{}) return std::unexpected("no status in the reply");
  std::optional<std::size_t> length;
  std::size_t lineStart = head.find("\r\n");
  // Starts at the end of the status line and moves from one line break to the next. The last
  // header has no line break after it, so lineEnd is npos there: substr then takes the rest of the
  // head, and the loop ends.
  while (lineStart != std::string_view::npos) {
    lineStart += 2;
    const std::size_t lineEnd = head.find("\r\n", lineStart);
    const std::string_view line = head.substr(lineStart, lineEnd - lineStart);
    constexpr std::string_view kLength = "content-length:";
    if (startsWithNoCase(line, kLength)) {
      std::string_view value = line.substr(kLength.size());
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      std::size_t parsed = 0;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), parsed);
      if (ec != std::errc{}) return std::unexpected("bad Content-Length");
      length = parsed;
    }
    lineStart = lineEnd;
  }
  // Without a length the end of the body could not be told on a connection that stays open, so
  // such a reply is an error, not an empty body.
  if (!length) return std::unexpected("a reply without Content-Length");
  return std::pair{status, *length};
}

}  // namespace

std::expected<LoopbackConnection, std::string> LoopbackConnection::open(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(systemError("socket"));
  // Owns the descriptor from here on, so a failed connect closes it on return. The error text is
  // built before that close can touch errno.
  LoopbackConnection connection(fd);
  const int on = 1;
  // Requests go out in one write; Nagle would only hold them back.
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    return std::unexpected(systemError("connect 127.0.0.1:" + std::to_string(port)));
  }
  return connection;
}

// Leaves -1 behind, so the descriptor has one owner and is closed once.
LoopbackConnection::LoopbackConnection(LoopbackConnection&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), buffer_(std::move(other.buffer_)) {}

LoopbackConnection& LoopbackConnection::operator=(LoopbackConnection&& other) noexcept {
  // On a self-move, close() would drop the very descriptor about to be kept.
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    buffer_ = std::move(other.buffer_);
  }
  return *this;
}

LoopbackConnection::~LoopbackConnection() {
  close();
}

void LoopbackConnection::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::expected<HttpReply, std::string> LoopbackConnection::exchange(std::string_view request) {
  if (fd_ < 0) return std::unexpected("the connection is closed");
  while (!request.empty()) {
    const ssize_t sent = ::send(fd_, request.data(), request.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return std::unexpected(systemError("send"));
    // send may take only part of the request; the loop goes on with the rest.
    request.remove_prefix(static_cast<std::size_t>(sent));
  }
  std::array<char, 16 * 1024> chunk{};
  auto fill = [&]() -> std::expected<void, std::string> {
    const ssize_t got = ::recv(fd_, chunk.data(), chunk.size(), 0);
    // An interrupted read counts as success with no new bytes; both callers loop on what buffer_
    // holds, so they just call again.
    if (got < 0 && errno == EINTR) return {};
    if (got < 0) return std::unexpected(systemError("recv"));
    if (got == 0) return std::unexpected("the server closed the connection");
    buffer_.append(chunk.data(), static_cast<std::size_t>(got));
    return {};
  };
  std::size_t headEnd = 0;
  while ((headEnd = buffer_.find("\r\n\r\n")) == std::string::npos) {
    if (auto read = fill(); !read) return std::unexpected(read.error());
  }
  const auto head = readHead(std::string_view(buffer_).substr(0, headEnd));
  if (!head) return std::unexpected(head.error());
  const auto [status, length] = *head;
  const std::size_t bodyStart = headEnd + 4;
  while (buffer_.size() < bodyStart + length) {
    if (auto read = fill(); !read) return std::unexpected(read.error());
  }
  HttpReply reply{status, buffer_.substr(bodyStart, length)};
  // Drops just this reply. With headEnd 80 and length 20 the body starts at 84, and 104 bytes go;
  // whatever follows stays for the next exchange.
  buffer_.erase(0, bodyStart + length);
  return reply;
}

std::expected<std::uint16_t, std::string> loopbackPort(std::string_view url) {
  const std::string whole(url);
  for (const std::string_view scheme : {"http://", "https://"}) {
    if (url.starts_with(scheme)) url.remove_prefix(scheme.size());
  }
  bool loopback = false;
  for (const std::string_view host : {"127.0.0.1:", "localhost:"}) {
    if (url.starts_with(host)) {
      url.remove_prefix(host.size());
      loopback = true;
      break;
    }
  }
  if (!loopback) return std::unexpected("not a loopback address: " + whole);
  std::uint16_t port = 0;
  const auto [end, ec] = std::from_chars(url.data(), url.data() + url.size(), port);
  if (ec != std::errc{} || port == 0 || (end != url.data() + url.size() && *end != '/')) {
    return std::unexpected("no port in the address");
  }
  return port;
}

}  // namespace quorvane::bench
