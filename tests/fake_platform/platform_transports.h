// The ways a platform may be reached, for tests that must hold over each: https offering HTTP/2
// (what platforms do), https with HTTP/1.1 alone, and plain http (the sandbox's old way, and
// what a proxy in front of a test may speak).
#pragma once

#include <ostream>
#include <string>

#include "tools/sandbox/fake_platform.h"

namespace quorvane::fake {

struct PlatformTransport {
  const char* name;
  bool tls;
  bool http2;
};

inline constexpr PlatformTransport kEveryTransport[] = {
    {"https2", true, true}, {"https1", true, false}, {"http", false, false}};

// Test names carry the transport's name, never its bytes.
inline void PrintTo(const PlatformTransport& transport, std::ostream* out) {
  *out << transport.name;
}

inline FakePlatformOptions over(const PlatformTransport& transport,
                                FakePlatformOptions options = {}) {
  options.tls = transport.tls;
  options.http2 = transport.http2;
  return options;
}

}  // namespace quorvane::fake
