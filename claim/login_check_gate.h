// Keeps the periodic login look-ups of one account at most one a minute, however many
// tasks claim for it: each task looks at its cookie's profile, and six tasks of one
// account at five-minute periods would otherwise ask more than once a minute.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string_view>
#include <unordered_map>

namespace quorvane::claim {

class LoginCheckGate {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kShortestGap{60};

  // Whether a look-up of this cookie's login may go at `now`; when it may, it is
  // counted as made. Thread-safe.
  bool admit(std::string_view cookie, Clock::time_point now);

 private:
  std::mutex mutex_;
  // Keyed by the cookie's hash: the gate has no use for the cookie itself.
  std::unordered_map<std::size_t, Clock::time_point> lastCheck_;
};

}  // namespace quorvane::claim
