/*
 * Turns the reply records into JSON objects and formats times for them. The two replies with a
 * task id share one helper, and the task list is built from the conversion of single tasks, which
 * in turn uses the time formatter for the creation time.
 */
#include "backend/replies.h"

#include <fmt/format.h>

#include <ctime>

#include "backend/utc_offset.h"

namespace quorvane::backend {

namespace {

nlohmann::json withOptionalTaskId(bool success, const std::string& message,
                                  const std::string& taskId) {
  nlohmann::json reply = {{"success", success}, {"message", message}};
  if (!taskId.empty()) reply["taskId"] = taskId;
  return reply;
}

}  // namespace

nlohmann::json toJson(const MultiTaskResponse& reply) {
  return withOptionalTaskId(reply.Success, reply.Message, reply.TaskID);
}

nlohmann::json toJson(const AutoClaimResponse& reply) {
  return withOptionalTaskId(reply.Success, reply.Message, reply.TaskID);
}

nlohmann::json toJson(const TaskInfo& info) {
  return {{"id", info.ID},
          {"accountName", info.AccountName},
          {"config", claim::toJson(info.Config)},
          {"status", claim::toJson(info.Status)},
          {"createdAt", rfc3339Local(info.CreatedAt)}};
}

nlohmann::json toJson(const MultiTaskListResponse& reply) {
  // Starts as an array because a default JSON value would be null when there are no tasks.
  auto tasks = nlohmann::json::array();
  for (const auto& task : reply.Tasks) tasks.push_back(toJson(task));
  return {{"success", reply.Success}, {"message", reply.Message}, {"tasks", std::move(tasks)}};
}

nlohmann::json toJson(const AutoClaimStatusResponse& reply) {
  return {{"success", reply.Success},
          {"message", reply.Message},
          {"isActive", reply.IsActive},
          {"successfulClaims", reply.SuccessfulClaims},
          {"lastError", reply.LastError}};
}

std::string rfc3339Local(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto sinceEpoch = when.time_since_epoch();
  // Rounds down, not toward zero, so the remainder is never negative: half a second before 1970
  // becomes -1 s plus 500,000,000 ns.
  auto wholeSeconds = floor<seconds>(sinceEpoch);
  auto nanos = duration_cast<nanoseconds>(sinceEpoch - wholeSeconds).count();
  std::time_t t = static_cast<std::time_t>(wholeSeconds.count());
  std::tm local{};
  localtime_r(&t, &local);

  std::string text =
      fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  if (nanos != 0) {
    // Padding to nine digits keeps the leading zeros: 1000 ns gives "000001000", trimmed to
    // "000001". The trimming stops in time because nanos is not zero here.
    std::string fraction = fmt::format("{:09}", nanos);
    while (fraction.back() == '0') fraction.pop_back();
    text += '.';
    text += fraction;
  }
  const long offset = utcOffsetSeconds(t, local);
  if (offset == 0) {
    text += 'Z';
  } else {
    // The sign is written separately, so hours and minutes come from the absolute value: -9000 s
    // gives 2 h and 30 min, "-02:30".
    const long magnitude = offset < 0 ? -offset : offset;
    text += fmt::format("{}{:02}:{:02}", offset < 0 ? '-' : '+', magnitude / 3600,
                        (magnitude % 3600) / 60);
  }
  return text;
}

}  // namespace quorvane::backend
