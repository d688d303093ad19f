// The fake platform in a child process forked from this one, so that its threads and memory are
// not counted as ours. Start it before this process starts any thread of its own.
#pragma once

#include <sys/types.h>

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "tools/sandbox/fake_platform.h"

namespace quorvane::bench {

class ForkedFakePlatform {
 public:
  // `script` runs in the child on its fresh fixture, before the address is handed back.
  static std::expected<std::unique_ptr<ForkedFakePlatform>, std::string> start(
      const std::function<void(fake::FakePlatform&)>& script);

  // Tells the child to stop (its fixture ends every connection, hung ones included) and waits.
  ~ForkedFakePlatform();
  ForkedFakePlatform(const ForkedFakePlatform&) = delete;
  ForkedFakePlatform& operator=(const ForkedFakePlatform&) = delete;

  const std::string& baseUrl() const { return baseUrl_; }

 private:
  ForkedFakePlatform(pid_t pid, int stopFd, std::string baseUrl)
      : pid_(pid), stopFd_(stopFd), baseUrl_(std::move(baseUrl)) {}

  pid_t pid_;
  int stopFd_;  // closing it tells the child to stop
  std::string baseUrl_;
};

}  // namespace quorvane::bench
