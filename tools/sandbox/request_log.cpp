#include "tools/sandbox/request_log.h"

namespace quorvane::fake {

std::uint64_t RequestLog::append(RecordedRequest request) {
  std::lock_guard lock(mutex_);
  entries_.push_back(std::move(request));
  return firstTicket_ + entries_.size() - 1;
}

void RequestLog::markReplied(std::uint64_t ticket, Clock::time_point at) {
  std::lock_guard lock(mutex_);
  if (ticket < firstTicket_ || ticket - firstTicket_ >= entries_.size()) return;
  entries_[ticket - firstTicket_].repliedAt = at;
}

std::vector<RecordedRequest> RequestLog::snapshot() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

void RequestLog::clear() {
  std::lock_guard lock(mutex_);
  firstTicket_ += entries_.size();
  entries_.clear();
}

}  // namespace quorvane::fake
