/*
 * Forks a child that serves the fake platform, with two pipes between the processes. The child
 * sends its address over one and closes it; the parent reads to the end of that pipe. The other
 * never carries data: the child blocks on it until the parent's destructor closes the write end.
 */
#include "bench/forked_fake_platform.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace quorvane::bench {

namespace {

// The child: serve until the parent closes its end of `stopFd`, then end the fixture.
[[noreturn]] void serve(const std::function<void(fake::FakePlatform&)>& script, int addressFd,
                        int stopFd) {
  // A write to a connection the client has closed then fails with an error instead of killing the
  // child.
  std::signal(SIGPIPE, SIG_IGN);
  auto started = fake::FakePlatform::start();
  if (!started) {
    std::fprintf(stderr, "fake platform: %s\n", started.error().c_str());
    _exit(1);
  }
  // Runs before the address is sent, so no request from the parent can meet an unscripted fixture.
  script(**started);
  const std::string url = (*started)->baseUrl();
  if (::write(addressFd, url.data(), url.size()) != static_cast<ssize_t>(url.size())) _exit(1);
  ::close(addressFd);
  char byte = 0;
  while (::read(stopFd, &byte, 1) < 0 && errno == EINTR) {
  }
  // _exit runs no destructors, so the fixture is ended by hand.
  started->reset();
  _exit(0);
}

}  // namespace

std::expected<std::unique_ptr<ForkedFakePlatform>, std::string> ForkedFakePlatform::start(
    const std::function<void(fake::FakePlatform&)>& script) {
  int address[2];
  int stop[2];
  if (::pipe2(address, O_CLOEXEC) != 0 || ::pipe2(stop, O_CLOEXEC) != 0) {
    return std::unexpected(std::string("pipe: ") + std::strerror(errno));
  }
  const pid_t pid = ::fork();
  if (pid < 0) return std::unexpected(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    ::close(address[0]);
    ::close(stop[1]);
    serve(script, address[1], stop[0]);
  }
  ::close(address[1]);
  ::close(stop[0]);
  std::string url;
  char buffer[256];
  for (ssize_t n; (n = ::read(address[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    url.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(address[0]);
  // No address means that the child left early, so it is waited for here to leave no zombie.
  if (url.empty()) {
    ::close(stop[1]);
    ::waitpid(pid, nullptr, 0);
    return std::unexpected(std::string("the fake platform did not start"));
  }
  return std::unique_ptr<ForkedFakePlatform>(new ForkedFakePlatform(pid, stop[1], std::move(url)));
}

ForkedFakePlatform::~ForkedFakePlatform() {
  ::close(stopFd_);
  ::waitpid(pid_, nullptr, 0);
}

}  // namespace quorvane::bench
