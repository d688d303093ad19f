#include "claim/auto_claim_config.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "claim/run_hours.h"
#include "platform/json_reading.h"

namespace quorvane::claim {

Result<AutoClaimConfig> configFromJson(const nlohmann::json& value) {
  return wire::read<AutoClaimConfig>(value);
}

nlohmann::json toJson(const AutoClaimConfig& config) {
  return wire::write(config);
}

nlohmann::json toJson(const ClaimStatus& status) {
  return wire::write(status);
}

std::string intervalText(double interval) {
  // Values below 1, negative ones included, take the millisecond form: 0.25 gives "0.250秒
  // (250毫秒)", and 1 gives "1.0秒".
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
  // A too small interval becomes a whole second and is not raised to the minimum: 0.0009 gives 1,
  // while 0.001 stays. The negated comparison matters, since NaN < 0.001 would be false and let
  // NaN through.
  if (!(config.Interval >= 0.001)) config.Interval = 1;  // NaN too
  if (config.ClaimLimit <= 0) config.ClaimLimit = 10;
  // Unlike the two limits beside it, 0 is a valid value here and is kept.
  if (config.MaxPages < 0) config.MaxPages = 0;
  if (config.ConcurrentClaims <= 0) config.ConcurrentClaims = 10;
  return config;
}

std::int64_t maxConcurrentFor(std::int64_t concurrentClaims) {
  // The test comes before the doubling because signed overflow is undefined. Half the maximum,
  // rounded down, still doubles to one below the maximum.
  if (concurrentClaims > std::numeric_limits<std::int64_t>::max() / 2) {
    return std::numeric_limits<std::int64_t>::max();
  }
  // 1 and 2 both give 4, 3 gives 6 and the default 10 gives 20.
  return std::max<std::int64_t>(4, 2 * concurrentClaims);
}

}  // namespace quorvane::claim
