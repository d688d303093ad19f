// Every connection the fixture served, for tests that count connections and look at how each one
// was made.
#pragma once

#include <mutex>
#include <vector>

#include "tools/sandbox/fake_platform.h"

namespace quorvane::fake {

class ConnectionLog {
 public:
  void append(ConnectionRecord connection);
  std::vector<ConnectionRecord> snapshot() const;

 private:
  mutable std::mutex mutex_;
  std::vector<ConnectionRecord> entries_;
};

}  // namespace quorvane::fake
