/*
 * Looks up or inserts a cookie's last admitted time under one lock; only an admission moves it, so
 * refusals never lengthen the wait.
 */
#include "claim/login_check_gate.h"

#include <functional>

namespace quorvane::claim {

bool LoginCheckGate::admit(std::string_view cookie, Clock::time_point now) {
  const std::size_t key = std::hash<std::string_view>{}(cookie);
  std::lock_guard guard(mutex_);
  auto [at, inserted] = lastCheck_.try_emplace(key, now);
  if (inserted) return true;
  if (now - at->second < kShortestGap) return false;
  at->second = now;
  return true;
}

}  // namespace quorvane::claim
