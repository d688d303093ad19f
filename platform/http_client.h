#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/connection_pool.h"
#include "platform/error.h"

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
};

struct TrustedCertificates;  // parsed PEM certificates, see http_client.cpp

struct ClientOptions {
  // PEM certificates trusted besides the system's roots (tests and developer
  // tools that talk to a local platform over HTTPS). Verification stays on.
  std::string extraCaPem;
  // Limits. The whole-request limit is ours: without one a platform that
  // accepts a connection and never answers holds a claim pass forever.
  std::chrono::milliseconds connectTimeout{30'000};
  std::chrono::milliseconds tlsHandshakeTimeout{10'000};
  std::chrono::milliseconds requestTimeout{60'000};
  // The largest reply body read; a larger one fails like a broken transfer.
  std::size_t maxBodyBytes = 32u << 20;
};

// Sends one request and follows its redirects the way the platform exchange
// needs (at most 10; 301/302/303 turn a POST into a bodiless GET, 307/308
// repeat it; the Cookie header follows only to the same host or its
// sub-domains; a Referer names the previous address except from https to http).
//
// Re-entrant and thread-safe: copies share the connection pool and nothing
// else; no lock is held around a request beyond what the pool needs. Writes no log.
class HttpClient {
 public:
  // Without a pool the client uses the process's pool for its trust settings.
  explicit HttpClient(ClientOptions options = {}, std::shared_ptr<ConnectionPool> pool = nullptr);

  Result<HttpResponse> send(const HttpRequest& request) const;

  // A header value with a control character other than tab could split the
  // request; such a request is refused before anything is sent.
  static bool isSafeHeaderValue(std::string_view value);

 private:
  // Sets the options that are the same for every request of this client.
  bool setUpHandle(CURL* curl) const;

  ClientOptions options_;
  std::shared_ptr<const TrustedCertificates> extraCa_;
  std::shared_ptr<ConnectionPool> pool_;
  // Names this client's handle set-up, so a pooled handle it set up is
  // reused without a reset. Never reused within the process.
  std::uint64_t setupId_ = 0;
};

}  // namespace quorvane::platform
