#include "backend/health_replies.h"

#include <algorithm>
#include <cmath>

#include "claim/run_hours.h"

namespace quorvane::backend {

namespace {

// A span that would be negative counts as 0, and fractions of a millisecond are dropped.
std::int64_t millisBetween(std::chrono::steady_clock::time_point from,
                           std::chrono::steady_clock::time_point to) {
  return std::max<std::int64_t>(
      0, std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

}  // namespace

std::chrono::milliseconds stallAfter(double intervalSeconds) {
  constexpr std::chrono::milliseconds kFloor{30'000};
  // An interval past a day is as good as never: no overflow from a huge one.
  const double tenIntervals = std::min(intervalSeconds, 86'400.0) * 10'000.0;
  // Written as a negated comparison so that NaN also ends at the floor. An interval of 3 s gives
  // 30000, which is not above the floor, while 3.5 s gives 35000 ms.
  if (!(tenIntervals > static_cast<double>(kFloor.count()))) return kFloor;
  return std::chrono::milliseconds(static_cast<std::int64_t>(std::ceil(tenIntervals)));
}

TaskHealthInfo taskHealth(std::string id, const claim::HealthSnapshot& health, bool active,
                          double intervalSeconds, std::chrono::steady_clock::time_point now) {
  TaskHealthInfo info;
  info.ID = std::move(id);
  if (health.lastListOk) info.SinceListOkMs = millisBetween(*health.lastListOk, now);
  info.StallAfterMs = stallAfter(intervalSeconds).count();
  const std::int64_t quiet = info.SinceListOkMs.value_or(millisBetween(health.startedAt, now));
  info.Resting = active && health.restingUntil.has_value();
  if (info.Resting) info.NextStart = claim::clockTimeText(*health.restingUntil);
  // A resting task asks nothing, so its quiet is no stall.
  info.Stalled = active && !info.Resting && quiet > info.StallAfterMs;
  info.Refused = health.refused;
  info.LastRefusal = health.lastRefusal;
  info.LoginExpired = health.loginExpired;
  if (active && health.backoffUntil && *health.backoffUntil > now) {
    info.BackoffMs = millisBetween(now, *health.backoffUntil);
  }
  return info;
}

nlohmann::json toJson(const TaskHealthListResponse& reply) {
  return wire::write(reply);
}

}  // namespace quorvane::backend
