#include "tools/sandbox/tls_host.h"

namespace quorvane::fake {

std::string_view tlsHost() {
  return "127.0.0.1";
}

}  // namespace quorvane::fake
