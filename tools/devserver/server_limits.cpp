#include "tools/devserver/server_limits.h"

namespace quorvane::devserver {

loopback::ServerLimits serverLimits() {
  using namespace std::chrono_literals;
  return loopback::ServerLimits{
      .request = {.requestLineBytes = 8 * 1024,
                  .headerBytes = 32 * 1024,
                  .chunkLineBytes = 256,
                  .trailerBytes = 4 * 1024,
                  .bodyBytes = 1024 * 1024},
      .maxConnections = 32,
      .requestDeadline = 30s,
      .replyDeadline = 30s,
  };
}

}  // namespace quorvane::devserver
