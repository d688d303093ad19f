// Every request the fixture received, for assertions.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "tools/sandbox/fake_platform.h"

namespace quorvane::fake {

class RequestLog {
 public:
  // Returns a ticket for markReplied.
  std::uint64_t append(RecordedRequest request);
  // Does nothing when the entry was cleared in between.
  void markReplied(std::uint64_t ticket, Clock::time_point at);
  std::vector<RecordedRequest> snapshot() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<RecordedRequest> entries_;
  std::uint64_t firstTicket_ = 0;  // ticket of entries_[0]
};

}  // namespace quorvane::fake
