#include "tools/sandbox/tls_host.h"

namespace quorvane::fake {

// libcurl resolves localhost itself, to loopback, so no hosts file is involved.
std::string_view tlsHost() {
  return "localhost";
}

}  // namespace quorvane::fake
