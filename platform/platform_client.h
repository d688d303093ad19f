#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/error.h"
#include "platform/http_client.h"
#include "platform/http_failure.h"
#include "platform/records.h"

namespace quorvane::platform {

inline constexpr std::string_view kUserAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Safari/537.36";

inline constexpr std::string_view kAuditTask = "audittask";
inline constexpr std::string_view kProduceTask = "producetask";

// One page of the item list: what the list request asks for.
struct ListQuery {
  std::string taskType{kAuditTask};  // empty asks for audittask
  std::int64_t page = 1;
  std::int64_t pageSize = 20;
  std::string clueId;
  std::int64_t clueType = 1;
  std::int64_t step = 1;
  std::int64_t subject = 2;
};

template <class T>
using Reply = std::move_only_function<void(HttpResult<T>)>;

// The platform's four requests against one base address. Each sends one
// request with the login cookie (only when it is not empty) and decodes the
// reply; an errno other than 0 is not an error here, the caller decides.
// Nothing is kept between calls, nothing is logged, and the cookie never
// appears in an error text.
//
// Cheap to copy; any thread may call. Each reply runs on the HTTP client's
// loop thread, exactly once unless the loop shuts down first, and never inside
// the call that asked for it.
class PlatformClient {
 public:
  PlatformClient(HttpClient http, std::string baseUrl)
      : http_(std::move(http)), baseUrl_(std::move(baseUrl)) {}

  void GetAuditTaskList(const ListQuery& query, std::string_view cookie,
                        Reply<TaskListResponse> reply) const;
  // `ids` are unsigned decimal texts; one that does not parse fails the call
  // before anything is sent.
  void ClaimAuditTask(std::span<const std::string> ids, std::string_view taskType,
                      std::string_view cookie, Reply<ClaimResponse> reply) const;
  void GetAuditTaskLabel(std::string_view taskType, std::string_view cookie,
                         Reply<LabelResponse> reply) const;
  void GetUserInfo(std::string_view cookie, Reply<UserInfoResponse> reply) const;

  const std::string& baseUrl() const { return baseUrl_; }
  const HttpClient& http() const { return http_; }

 private:
  // Sends, requires status 200 and hands the body to `decode`. Claims are urgent: they never
  // wait behind a poll for a connection.
  template <class T>
  void exchange(std::string method, std::string url, std::string_view cookie,
                std::optional<std::string> jsonBody,
                Result<T> (*decode)(std::string_view, reply_reading::ReplyParser&), Reply<T> reply,
                Urgency urgency = Urgency::Routine) const;

  HttpClient http_;
  std::string baseUrl_;
};

// Pieces of the requests, exposed for tests and tools.
std::string listQuery(const ListQuery& query);
std::string_view listTaskType(const ListQuery& query);
Result<std::string> claimBody(std::span<const std::string> ids, std::string_view taskType);

}  // namespace quorvane::platform
