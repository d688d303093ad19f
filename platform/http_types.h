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

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  // Sent in this order after the client's own Host (and Content-Length).
  std::vector<HttpHeader> headers;
  std::string body;
  bool hasBody = false;
};

struct HttpResponse {
  long status = 0;
  // Held only when the final status is 200; any other reply's body is drained
  // and dropped, never handed out.
  std::string body;
  // Read only from a 429 or 503 reply, the two that ask a client to slow down.
  std::string retryAfter;
};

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
  // The largest reply body read; a larger one fails like a broken transfer.
  std::size_t maxBodyBytes = 32u << 20;
};

}  // namespace quorvane::platform
