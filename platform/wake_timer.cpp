#include "platform/wake_timer.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <cstdint>

namespace quorvane::platform {

// steady_clock is CLOCK_MONOTONIC in libstdc++, so its readings arm the timer as they are.
WakeTimer::WakeTimer() : fd_(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)) {}

WakeTimer::~WakeTimer() {
  if (fd_ >= 0) close(fd_);
}

void WakeTimer::armAt(Clock::time_point due) {
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(due.time_since_epoch());
  itimerspec expiry{};
  expiry.it_value.tv_sec = static_cast<time_t>(nanos.count() / 1'000'000'000);
  expiry.it_value.tv_nsec = static_cast<long>(nanos.count() % 1'000'000'000);
  // An all-zero value would disarm instead; one nanosecond past the epoch has long passed.
  if (expiry.it_value.tv_sec <= 0 && expiry.it_value.tv_nsec <= 0) expiry.it_value.tv_nsec = 1;
  timerfd_settime(fd_, TFD_TIMER_ABSTIME, &expiry, nullptr);
}

void WakeTimer::disarm() {
  const itimerspec off{};
  timerfd_settime(fd_, 0, &off, nullptr);
}

void WakeTimer::clear() {
  std::uint64_t expirations = 0;
  // Non-blocking: nothing to read simply means it has not fired.
  [[maybe_unused]] const auto got = read(fd_, &expirations, sizeof expirations);
}

}  // namespace quorvane::platform
