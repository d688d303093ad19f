#include "claim/auto_claim_config.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "claim/run_hours.h"
#include "platform/json_reading.h"

namespace quorvane::claim {

Result<AutoClaimConfig> configFromJson(const nlohmann::json& value) {
  AutoClaimConfig config;
  std::optional<std::vector<std::string>> include;
  std::optional<std::vector<std::string>> exclude;
  auto done = json_reading::RecordReader(value, "AutoClaimConfig")
                  .text("ServerBaseURL", config.ServerBaseURL)
                  .text("Cookie", config.Cookie)
                  .text("TaskType", config.TaskType)
                  .integer("ClaimLimit", config.ClaimLimit)
                  .number("Interval", config.Interval)
                  .integer("MaxPages", config.MaxPages)
                  .integer("ConcurrentClaims", config.ConcurrentClaims)
                  .integer("StepID", config.StepID)
                  .integer("SubjectID", config.SubjectID)
                  .integer("ClueTypeID", config.ClueTypeID)
                  .textList("IncludeKeywords", include)
                  .textList("ExcludeKeywords", exclude)
                  .text("StartTime", config.StartTime)
                  .text("EndTime", config.EndTime)
                  .text("TaskLabel", config.TaskLabel)
                  .boolean("ThrottleBackoff", config.ThrottleBackoff)
                  .text("RunFrom", config.RunFrom)
                  .text("RunUntil", config.RunUntil)
                  .finish();
  if (!done) return std::unexpected(done.error());
  config.IncludeKeywords = std::move(include).value_or(std::vector<std::string>{});
  config.ExcludeKeywords = std::move(exclude).value_or(std::vector<std::string>{});
  return config;
}

nlohmann::json toJson(const AutoClaimConfig& config) {
  return {{"ServerBaseURL", config.ServerBaseURL},
          {"Cookie", config.Cookie},
          {"TaskType", config.TaskType},
          {"ClaimLimit", config.ClaimLimit},
          {"Interval", config.Interval},
          {"MaxPages", config.MaxPages},
          {"ConcurrentClaims", config.ConcurrentClaims},
          {"StepID", config.StepID},
          {"SubjectID", config.SubjectID},
          {"ClueTypeID", config.ClueTypeID},
          {"IncludeKeywords", config.IncludeKeywords},
          {"ExcludeKeywords", config.ExcludeKeywords},
          {"StartTime", config.StartTime},
          {"EndTime", config.EndTime},
          {"TaskLabel", config.TaskLabel}};
}

nlohmann::json toJson(const ClaimStatus& status) {
  return {{"SuccessfulClaims", status.SuccessfulClaims},
          {"LastError", status.LastError},
          {"IsActive", status.IsActive},
          {"LastResponse",
           status.LastResponse ? platform::toJson(*status.LastResponse) : nlohmann::json(nullptr)},
          {"ActiveTasks", status.ActiveTasks},
          {"AttemptCount", status.AttemptCount}};
}

std::string intervalText(double interval) {
  if (interval < 1) return fmt::format("{:.3f}秒 ({:.0f}毫秒)", interval, interval * 1000);
  return fmt::format("{:.1f}秒", interval);
}

std::string intervalEcho(double interval) {
  return "CLI接收到的Interval值为: " + intervalText(interval) + "\n";
}

Result<void> checkRequired(const AutoClaimConfig& config) {
  if (config.ServerBaseURL.empty()) return fail("server base URL is required");
  if (config.Cookie.empty()) return fail("cookie is required");
  return {};
}

Result<AutoClaimConfig> normaliseConfig(AutoClaimConfig config) {
  if (auto required = checkRequired(config); !required) return std::unexpected(required.error());
  if (auto hours = readRunHours(config.RunFrom, config.RunUntil); !hours) {
    return std::unexpected(hours.error());
  }
  return withDefaults(std::move(config));
}

AutoClaimConfig withDefaults(AutoClaimConfig config) {
  if (config.TaskType.empty()) config.TaskType = "audittask";
  if (!(config.Interval >= 0.001)) config.Interval = 1;  // NaN too
  if (config.ClaimLimit <= 0) config.ClaimLimit = 10;
  if (config.MaxPages < 0) config.MaxPages = 0;
  if (config.ConcurrentClaims <= 0) config.ConcurrentClaims = 10;
  return config;
}

std::int64_t maxConcurrentFor(std::int64_t concurrentClaims) {
  if (concurrentClaims > std::numeric_limits<std::int64_t>::max() / 2) {
    return std::numeric_limits<std::int64_t>::max();
  }
  return std::max<std::int64_t>(4, 2 * concurrentClaims);
}

}  // namespace quorvane::claim
