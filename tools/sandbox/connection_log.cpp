#include "tools/sandbox/connection_log.h"

#include <algorithm>

namespace quorvane::fake {

void ConnectionLog::append(ConnectionRecord connection) {
  std::lock_guard lock(mutex_);
  // Handshakes finish in any order; the log keeps the order of accepting.
  const auto at =
      std::ranges::upper_bound(entries_, connection.number, {}, &ConnectionRecord::number);
  entries_.insert(at, connection);
}

std::vector<ConnectionRecord> ConnectionLog::snapshot() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

}  // namespace quorvane::fake
