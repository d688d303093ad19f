#pragma once

#include "tools/loopback_http/http_server.h"

namespace quorvane::devserver {

// What the dev server grants one peer. Any local process can connect, so every cap sits far above
// what the page, the browser tests and the benchmarks ever send, and far below what would let a
// stray client fill memory or tie up threads (docs/devserver.md gives the reasons per value).
loopback::ServerLimits serverLimits();

}  // namespace quorvane::devserver
