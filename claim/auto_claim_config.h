#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/error.h"
#include "platform/records.h"
#include "wire/record_description.h"

namespace quorvane::claim {

// One claim task's settings, as the page sends them (JSON keyed by the field
// names). Kept unchanged by the claimer once normalised.
struct AutoClaimConfig {
  std::string ServerBaseURL;
  std::string Cookie;  // a login: never logged, printed or put in an error text
  std::string TaskType;
  std::int64_t ClaimLimit = 0;
  double Interval = 0;  // seconds
  std::int64_t MaxPages = 0;
  std::int64_t ConcurrentClaims = 0;
  std::int64_t StepID = 0;
  std::int64_t SubjectID = 0;
  std::int64_t ClueTypeID = 0;
  std::vector<std::string> IncludeKeywords;  // absent and empty read alike
  std::vector<std::string> ExcludeKeywords;
  std::string StartTime;
  std::string EndTime;
  std::string TaskLabel;
  // Skip ticks while the platform answers 429 or 503. Read from the page's
  // configuration but not written back: the replies keep the keys they had.
  bool ThrottleBackoff = true;
  // The daily hours to claim in, local "HH:MM" times (an end before the start
  // runs across midnight); both empty: always. Read like ThrottleBackoff and
  // likewise not written back.
  std::string RunFrom;
  std::string RunUntil;
};

// One claimer's progress as GetStatus reports it.
struct ClaimStatus {
  std::int64_t SuccessfulClaims = 0;
  std::string LastError;
  bool IsActive = false;
  // Shared with the claimer and never changed once stored.
  std::shared_ptr<const platform::ClaimResponse> LastResponse;
  std::int64_t ActiveTasks = 0;
  std::int64_t AttemptCount = 0;
};

// Reads a configuration object by the platform's reading rules (exact key,
// else ignoring letter case; strict kinds; unknown members ignored).
Result<AutoClaimConfig> configFromJson(const nlohmann::json& value);
// Every written field under its own name, the cookie included: this goes back
// to the page that sent it, never to a log.
nlohmann::json toJson(const AutoClaimConfig& config);
nlohmann::json toJson(const ClaimStatus& status);
// The page's task types, as the configuration's TaskType names them.
inline const wire::Words kTaskTypes{"TaskType", "", {"audittask", "producetask"}};

// An interval as the echoes show it: "0.500秒 (500毫秒)" below one second, else "1.0秒".
std::string intervalText(double interval);
// The line echoed to standard output for the interval as received.
std::string intervalEcho(double interval);

// The two fields without which no claimer can run: the address, then the cookie.
Result<void> checkRequired(const AutoClaimConfig& config);
// The defaults for out-of-range values; every other field passes unchanged.
AutoClaimConfig withDefaults(AutoClaimConfig config);
// checkRequired, a check of the run hours, then withDefaults; the echo is not printed here.
Result<AutoClaimConfig> normaliseConfig(AutoClaimConfig config);

// Most passes of one claimer under way at once: twice ConcurrentClaims, at
// least 4; saturates at the int64 maximum instead of overflowing.
std::int64_t maxConcurrentFor(std::int64_t concurrentClaims);

}  // namespace quorvane::claim

namespace quorvane::wire {

// The last claim reply as the platform client read it; the page shows it unread.
template <>
struct Codec<std::shared_ptr<const platform::ClaimResponse>> {
  using Value = std::shared_ptr<const platform::ClaimResponse>;
  static nlohmann::json write(const Value& reply) {
    return reply ? platform::toJson(*reply) : nlohmann::json(nullptr);
  }
  static Result<Value> readValue(const nlohmann::json& value, std::string_view) {
    auto reply = platform::decodeClaimResponse(
        value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    if (!reply) return std::unexpected(std::move(reply.error()));
    return std::make_shared<const platform::ClaimResponse>(std::move(*reply));
  }
  static void readField(json_reading::RecordReader& reader, std::string_view key, Value& out) {
    reader.record(key, out, [key](const nlohmann::json& value) { return readValue(value, key); });
  }
  static PageType pageType() { return unknownType(); }
};

template <>
struct Described<claim::AutoClaimConfig> {
  static constexpr std::string_view pageName = "AutoClaimConfig";
  static auto fields() {
    using C = claim::AutoClaimConfig;
    return std::tuple(
        field("ServerBaseURL", &C::ServerBaseURL), field("Cookie", &C::Cookie),
        field("TaskType", &C::TaskType), field("ClaimLimit", &C::ClaimLimit),
        field("Interval", &C::Interval), field("MaxPages", &C::MaxPages),
        field("ConcurrentClaims", &C::ConcurrentClaims), field("StepID", &C::StepID),
        field("SubjectID", &C::SubjectID), field("ClueTypeID", &C::ClueTypeID),
        field("IncludeKeywords", &C::IncludeKeywords),
        field("ExcludeKeywords", &C::ExcludeKeywords), field("StartTime", &C::StartTime),
        field("EndTime", &C::EndTime), field("TaskLabel", &C::TaskLabel),
        field("ThrottleBackoff", &C::ThrottleBackoff)
            .readOnly()
            .explained("Waits when the platform answers 429 or 503 (on unless false). Sent on "
                       "start; the task listing does not carry it."),
        field("RunFrom", &C::RunFrom)
            .readOnly()
            .explained("The daily hours the task claims in, local \"HH:MM\" (an end before the "
                       "start runs across midnight); absent: any hour. Sent on start; the task "
                       "listing does not carry them."),
        field("RunUntil", &C::RunUntil).readOnly());
  }
};

template <>
struct Described<claim::ClaimStatus> {
  static constexpr std::string_view pageName = "ClaimStatus";
  static auto fields() {
    using S = claim::ClaimStatus;
    return std::tuple(field("SuccessfulClaims", &S::SuccessfulClaims),
                      field("LastError", &S::LastError), field("IsActive", &S::IsActive),
                      field("LastResponse", &S::LastResponse).pageOptional(),
                      field("ActiveTasks", &S::ActiveTasks).pageOptional(),
                      field("AttemptCount", &S::AttemptCount).pageOptional());
  }
};

}  // namespace quorvane::wire
