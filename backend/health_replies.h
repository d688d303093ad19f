// The reply of GetAllTasksHealth: what each running task's card shows beyond its counts.
#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "claim/claim_health.h"
#include "wire/record_description.h"

namespace quorvane::backend {

struct TaskHealthInfo {
  std::string ID;
  // Since the last list reply the task could use; null before the first.
  std::optional<std::int64_t> SinceListOkMs;
  std::int64_t StallAfterMs = 0;
  // Running, and no usable list reply for longer than StallAfterMs (counted
  // from the start before the first one).
  bool Stalled = false;
  std::int64_t Refused = 0;
  std::string LastRefusal;
  bool LoginExpired = false;
  std::int64_t BackoffMs = 0;  // time left before ticks start passes again; 0: none
  // Running but outside its run hours: no pass starts, and no stall is counted.
  bool Resting = false;
  std::string NextStart;  // while resting, the local "HH:MM" the hours begin; else empty
};

struct TaskHealthListResponse {
  bool Success = false;
  std::string Message;
  std::vector<TaskHealthInfo> Tasks;
};

// A running task stalls after max(30 s, 10 x its interval) without a usable list reply.
std::chrono::milliseconds stallAfter(double intervalSeconds);

TaskHealthInfo taskHealth(std::string id, const claim::HealthSnapshot& health, bool active,
                          double intervalSeconds, std::chrono::steady_clock::time_point now);

nlohmann::json toJson(const TaskHealthListResponse& reply);

}  // namespace quorvane::backend

namespace quorvane::wire {

template <>
struct Described<backend::TaskHealthInfo> {
  static constexpr std::string_view pageName = "TaskHealthInfo";
  static constexpr std::string_view doc =
      "What a task's card shows beyond its counts (GetAllTasksHealth).";
  static auto fields() {
    using H = backend::TaskHealthInfo;
    return std::tuple(
        field("ID", &H::ID),
        field("SinceListOkMs", &H::SinceListOkMs)
            .explained("Since the last list reply the task could use; null before the first."),
        field("StallAfterMs", &H::StallAfterMs), field("Stalled", &H::Stalled),
        field("Refused", &H::Refused), field("LastRefusal", &H::LastRefusal),
        field("LoginExpired", &H::LoginExpired),
        field("BackoffMs", &H::BackoffMs)
            .explained("Time left before the task lists again after a 429 or 503; 0 when not "
                       "waiting."),
        field("Resting", &H::Resting)
            .explained("Running but outside its run hours: no pass starts and no stall is "
                       "counted."),
        field("NextStart", &H::NextStart)
            .explained("While resting, the local \"HH:MM\" the hours begin; else \"\"."));
  }
};

template <>
struct Described<backend::TaskHealthListResponse> {
  static constexpr std::string_view pageName = "TaskHealthListResponse";
  static constexpr StatusKeys statusKeys = StatusKeys::Capitalised;
  static auto fields() {
    return std::tuple(field("Tasks", &backend::TaskHealthListResponse::Tasks));
  }
};

}  // namespace quorvane::wire
