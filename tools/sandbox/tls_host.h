// The host in the fake platform's https:// base address: one under which this system's libcurl
// verifies the fake's certificate. The certificate carries both 127.0.0.1 (an IP entry) and
// localhost; OpenSSL (Linux) matches either, while Schannel (Windows) with a CA of the caller's own
// is checked by libcurl 7.88 against DNS names only (tls_host_openssl.cpp, tls_host_schannel.cpp).
#pragma once

#include <string_view>

namespace quorvane::fake {

std::string_view tlsHost();

}  // namespace quorvane::fake
