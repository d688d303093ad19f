#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace quorvane::platform {

struct HttpHeader {
  std::string name;
  std::string value;
};

// A claim is urgent: it never waits behind a poll for a connection (request_lanes.h).
enum class Urgency { Routine, Urgent };

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  // Sent in this order after the client's own Host (and Content-Length).
  std::vector<HttpHeader> headers;
  std::string body;
  bool hasBody = false;
  Urgency urgency = Urgency::Routine;
};

struct HttpResponse {
  long status = 0;
  // Held only when the final status is 200; any other reply's body is drained
  // and dropped, never handed out.
  std::string body;
  // Read only from a 429 or 503 reply, the two that ask a client to slow down.
  std::string retryAfter;
};

inline constexpr std::size_t kMaxReplyBytes = 4u << 20;

struct ClientOptions {
  // PEM certificates trusted besides the system's roots (tests and developer
  // tools that talk to a local platform over HTTPS). Verification stays on.
  std::string extraCaPem;
  // Limits. The whole-request limit is ours and covers every redirect hop:
  // without one a platform that accepts a connection and never answers holds
  // a claim pass forever.
  std::chrono::milliseconds connectTimeout{30'000};
  std::chrono::milliseconds tlsHandshakeTimeout{10'000};
  std::chrono::milliseconds requestTimeout{60'000};
  // The largest reply body read, counted after decompression; a larger one fails like a
  // broken transfer. A list or claim reply is a few kB: 4 MiB holds thousands of items, and
  // bounds what a small gzip reply may inflate to (about 1000:1) for every request under way.
  std::size_t maxBodyBytes = kMaxReplyBytes;
};

}  // namespace quorvane::platform
