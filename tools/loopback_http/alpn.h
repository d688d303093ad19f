// Which application protocols a TLS server of ours offers in the handshake (ALPN). A client that
// offers h2 gets HTTP/2 only where the server was told to offer it; everyone else gets HTTP/1.1,
// the way a platform without HTTP/2 answers.
#pragma once

#include <openssl/ssl.h>

#include <string_view>

namespace quorvane::loopback {

enum class OfferedProtocols { Http1Only, Http2AndHttp1 };

inline constexpr std::string_view kAlpnHttp2 = "h2";

// Whether this build has the HTTP/2 side (nghttp2) at all.
bool http2Built();

// Installs the choice on `context`, before any connection uses it. False when HTTP/2 is asked
// for and this build has no HTTP/2 side.
bool offerProtocols(SSL_CTX* context, OfferedProtocols offered);

}  // namespace quorvane::loopback
