// A side door for tests that run the fake platform as a separate program: seed items, users and
// label groups, script replies and read the claims, over plain HTTP on 127.0.0.1. The program
// opens it only with --control. See docs/fake-platform.md.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "tools/sandbox/fake_platform.h"

namespace quorvane::fake {

class ControlServer {
 public:
  // `platform` must outlive the server. Port 0 takes any free port.
  static std::expected<std::unique_ptr<ControlServer>, std::string> start(FakePlatform& platform,
                                                                          std::uint16_t port = 0);
  ~ControlServer();
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;

  std::string baseUrl() const;  // http://127.0.0.1:PORT, no trailing slash
  std::uint16_t port() const;

 private:
  struct Impl;
  explicit ControlServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvane::fake
