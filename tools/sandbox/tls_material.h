// Throwaway certificates for the HTTPS fixture: a CA made at start and a server certificate that
// it signs for 127.0.0.1 and localhost, all in memory.
#pragma once

#include <openssl/ssl.h>

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace quorvane::fake {

struct SslCtxDeleter {
  void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
using SslCtxPtr = std::unique_ptr<SSL_CTX, SslCtxDeleter>;

struct ServerTls {
  std::string caPem;  // what a client must trust
  SslCtxPtr context;  // serves the server certificate
};

std::expected<ServerTls, std::string> makeServerTls();

// A self-signed CA certificate, in PEM, whose key is thrown away.
std::expected<std::string, std::string> makeStandaloneCaPem(std::string_view commonName);

// The latest OpenSSL error as text, with `what` in front.
std::string opensslError(std::string_view what);

}  // namespace quorvane::fake
