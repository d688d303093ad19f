#pragma once

#include <chrono>

namespace quorvane::platform {

// A file descriptor that becomes readable at an absolute steady-clock time, to
// the nanosecond. The I/O loop waits on it beside its sockets, because the
// loop's own wait takes whole milliseconds and ticks must not be rounded to them.
// Belongs to the thread that waits on it.
class WakeTimer {
 public:
  using Clock = std::chrono::steady_clock;

  WakeTimer();
  ~WakeTimer();
  WakeTimer(const WakeTimer&) = delete;
  WakeTimer& operator=(const WakeTimer&) = delete;

  bool valid() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  // Readable from `due` on (at once when it has passed) until clear().
  void armAt(Clock::time_point due);
  void disarm();
  // Takes away the readiness of an expiry that was seen.
  void clear();

 private:
  int fd_ = -1;
};

}  // namespace quorvane::platform
