// The fake platform as a separate program, so that its CPU time is not counted as the engine's.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <string>

#include "tests/support/child_process.h"

namespace quorvane::bench {

class FakePlatformProcess {
 public:
  // Starts `program --log` with its log (one line per request) going to `logPath`, and waits for
  // the line that names its address.
  static std::expected<std::unique_ptr<FakePlatformProcess>, std::string> start(
      const std::string& program, const std::string& logPath);

  // Ends the program if stop() was not called.
  ~FakePlatformProcess() = default;
  FakePlatformProcess(const FakePlatformProcess&) = delete;
  FakePlatformProcess& operator=(const FakePlatformProcess&) = delete;

  const std::string& baseUrl() const { return baseUrl_; }

  // Sends SIGTERM, waits for the exit and gives the program's user plus system CPU time.
  std::expected<std::chrono::microseconds, std::string> stop();

 private:
  explicit FakePlatformProcess(std::unique_ptr<test_support::ChildProcess> child)
      : child_(std::move(child)) {}

  std::unique_ptr<test_support::ChildProcess> child_;
  std::string baseUrl_;
};

}  // namespace quorvane::bench
