// Moments as the history keeps them: whole milliseconds since the Unix epoch.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace quorvane::backend {

// The clock counts nanoseconds in 64 bits (to the year 2262), so milliseconds from the page or
// from the file are held to what it can count rather than overflowing into another moment.
inline std::chrono::system_clock::time_point timeFromMillis(std::int64_t millis) {
  using std::chrono::milliseconds;
  using std::chrono::system_clock;
  constexpr std::int64_t largest =
      std::chrono::duration_cast<milliseconds>(system_clock::duration::max()).count();
  constexpr std::int64_t smallest =
      std::chrono::duration_cast<milliseconds>(system_clock::duration::min()).count();
  return system_clock::time_point(milliseconds(std::clamp(millis, smallest, largest)));
}

inline std::int64_t millisOf(std::chrono::system_clock::time_point when) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
}

}  // namespace quorvane::backend
