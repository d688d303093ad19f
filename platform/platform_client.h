#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/http_client.h"
#include "platform/records.h"

namespace quorvane::platform {

inline constexpr std::string_view kUserAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Safari/537.36";

inline constexpr std::string_view kAuditTask = "audittask";
inline constexpr std::string_view kProduceTask = "producetask";

// The platform's four requests. Each sends one request with the login cookie
// (only when it is not empty) and decodes the reply; an errno other than 0 is
// not an error here, the caller decides. Nothing is kept between calls, nothing
// is logged, and the cookie never appears in an error text.
//
// Thread-safe and cheap to copy; every copy shares the process's connection pool
// unless it was given another.
class PlatformClient {
 public:
  PlatformClient() = default;
  explicit PlatformClient(HttpClient http) : http_(std::move(http)) {}

  // `params` is a JSON object; only pn, rn, clueID, clueType, step, subject and
  // taskType are read, each only when it has the right kind, else its default.
  Result<TaskListResponse> GetAuditTaskList(const nlohmann::json& params, std::string_view baseUrl,
                                            std::string_view cookie) const;
  // `ids` are unsigned decimal texts; one that does not parse fails the call
  // before anything is sent.
  Result<ClaimResponse> ClaimAuditTask(std::span<const std::string> ids, std::string_view taskType,
                                       std::string_view baseUrl, std::string_view cookie) const;
  Result<LabelResponse> GetAuditTaskLabel(std::string_view taskType, std::string_view baseUrl,
                                          std::string_view cookie) const;
  Result<UserInfoResponse> GetUserInfo(std::string_view baseUrl, std::string_view cookie) const;

 private:
  // Sends, requires status 200 and hands back the body.
  Result<std::string> exchange(std::string method, std::string url, std::string_view cookie,
                               std::optional<std::string> jsonBody) const;

  HttpClient http_;
};

// Pieces of the requests, exposed for tests and tools.
std::string listQuery(const nlohmann::json& params);
std::string listTaskType(const nlohmann::json& params);
Result<std::string> claimBody(std::span<const std::string> ids, std::string_view taskType);

}  // namespace quorvane::platform
