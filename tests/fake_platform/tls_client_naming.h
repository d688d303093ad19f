// How a TLS client of this system's libcurl checks the fake platform's certificate against the
// name it was asked to reach (tools/sandbox/tls_host.h says which names the certificate carries).
// Tests reach the fake by tlsHost() and take what a refused name reads like from here, so the same
// cases run on both systems.
#pragma once

#include <string_view>

#include "tools/sandbox/tls_host.h"

namespace quorvane::fake {

// Whether a certificate's IP entry can match an address in the URL.
bool tlsClientMatchesAddresses();
// A part of the error text of a handshake refused because the certificate names another host.
std::string_view nameMismatchText();
// Whether this system's libcurl offers h2 through ALPN, so that a test can reach the fixture over
// HTTP/2, and resumes TLS sessions on a new connection. Debian's (OpenSSL) does both, as does
// Schannel on Windows; under Wine the Windows libcurl offers no ALPN at all and Wine's Schannel
// resumes no session (docs/windows.md), so the cases that need them are skipped there and only
// there.
bool tlsClientSpeaksHttp2();
bool tlsClientResumesSessions();

}  // namespace quorvane::fake
