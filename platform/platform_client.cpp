#include "platform/platform_client.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <limits>

#include "platform/url_encoding.h"

namespace quorvane::platform {

namespace {

// The result may point into the argument, so it is valid only as long as the argument's storage.
std::string_view orAuditTask(std::string_view taskType) {
  return taskType.empty() ? kAuditTask : taskType;
}

// Strict unsigned decimal: digits only, leading zeros allowed, at most 2^64-1.
Result<std::uint64_t> parseId(std::string_view text) {
  auto invalid = [&](std::string_view why) {
    return fail(fmt::format("parsing \"{}\": {}", text, why));
  };
  if (text.empty()) return invalid("invalid syntax");
  // Done before converting so that a bad character outranks size: 99999999999999999999x is invalid
  // syntax, not out of range.
  for (char c : text) {
    if (c < '0' || c > '9') return invalid("invalid syntax");
  }
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // 18446744073709551615 still passes; 18446744073709551616 ends here.
  if (ec == std::errc::result_out_of_range) return invalid("value out of range");
  if (ec != std::errc{} || end != text.data() + text.size()) return invalid("invalid syntax");
  return value;
}

}  // namespace

// All six pairs are sent, even with an empty clueId. The task type is not among them because it
// belongs to the path.
std::string listQuery(const ListQuery& query) {
  // Already in byte order of the keys.
  const std::array<std::pair<std::string_view, std::string>, 6> pairs{{
      {"clueID", query.clueId},
      {"clueType", std::to_string(query.clueType)},
      {"pn", std::to_string(query.page)},
      {"rn", std::to_string(query.pageSize)},
      {"step", std::to_string(query.step)},
      {"subject", std::to_string(query.subject)},
  }};
  std::string text;
  for (const auto& [key, value] : pairs) {
    if (!text.empty()) text += '&';
    text += escapeQueryComponent(key);
    text += '=';
    text += escapeQueryComponent(value);
  }
  return text;
}

std::string_view listTaskType(const ListQuery& query) {
  return orAuditTask(query.taskType);
}

// Only producetask selects clueIDs; any other type gets taskIDs. No ids give {"taskIDs":[]}, and
// the first bad id discards the body built so far.
Result<std::string> claimBody(std::span<const std::string> ids, std::string_view taskType) {
  bool production = orAuditTask(taskType) == kProduceTask;
  std::string body = production ? R"({"clueIDs":[)" : R"({"taskIDs":[)";
  bool firstId = true;
  for (const std::string& id : ids) {
    auto number = parseId(id);
    if (!number) {
      return fail(fmt::format("无法将{} '{}'转换为整数: {}", production ? "clueID" : "taskID", id,
                              number.error().message));
    }
    if (!firstId) body += ',';
    // Written from the number and not from the text: "007" becomes 7, since JSON allows no leading
    // zeros.
    body += std::to_string(*number);
    firstId = false;
  }
  body += "]}";
  return body;
}

template <class T>
void PlatformClient::exchange(std::string method, std::string url, std::string_view cookie,
                              std::optional<std::string> jsonBody,
                              Result<T> (*decode)(std::string_view, reply_reading::ReplyParser&),
                              Reply<T> reply, Urgency urgency) const {
  HttpRequest request;
  request.urgency = urgency;
  request.method = std::move(method);
  request.url = std::move(url);
  request.headers.reserve(3);
  if (jsonBody) {
    request.headers.push_back({"Content-Type", "application/json"});
    request.body = std::move(*jsonBody);
    request.hasBody = true;
  }
  if (!cookie.empty()) request.headers.push_back({"Cookie", std::string(cookie)});
  request.headers.push_back({"User-Agent", std::string(kUserAgent)});

  std::string address = request.url;
  // The reply runs on the loop's thread: it decodes with the loop's parser.
  http_.send(std::move(request), [&loop = http_.loop(), address = std::move(address), decode,
                                  reply = std::move(reply)](Result<HttpResponse> response) mutable {
    if (!response) return reply(std::unexpected(HttpFailure{std::move(response.error())}));
    if (response->status != 200) {
      return reply(std::unexpected(
          HttpFailure{{fmt::format("HTTP error! status: {}, URL: {}", response->status, address),
                       ErrorKind::HttpStatus},
                      response->status,
                      std::move(response->retryAfter)}));
    }
    auto decoded = decode(response->body, loop.replyParser());
    if (!decoded) {
      decoded.error().kind = ErrorKind::Decode;
      return reply(std::unexpected(HttpFailure{std::move(decoded.error())}));
    }
    reply(std::move(*decoded));
  });
}

void PlatformClient::GetAuditTaskList(const ListQuery& query, std::string_view cookie,
                                      Reply<TaskListResponse> reply) const {
  std::string url = fmt::format("{}/edushop/question/{}/list?{}", baseUrl_,
                                escapePathSegment(listTaskType(query)), listQuery(query));
  exchange<TaskListResponse>(
      "GET", std::move(url), cookie, std::nullopt,
      +[](std::string_view body, reply_reading::ReplyParser& parser) {
        return decodeTaskListResponse(body, parser);
      },
      std::move(reply));
}

void PlatformClient::ClaimAuditTask(std::span<const std::string> ids, std::string_view taskType,
                                    std::string_view cookie, Reply<ClaimResponse> reply) const {
  auto body = claimBody(ids, taskType);
  if (!body) {
    // Answered through the loop like every other reply, never inside this call.
    http_.loop().post([reply = std::move(reply), error = std::move(body.error())]() mutable {
      reply(std::unexpected(HttpFailure{std::move(error)}));
    });
    return;
  }
  const bool production = orAuditTask(taskType) == kProduceTask;
  std::string url = fmt::format("{}/edushop/question/{}/claim", baseUrl_,
                                production ? "producetaskcommit" : "audittaskcommit");
  exchange<ClaimResponse>(
      "POST", std::move(url), cookie, std::move(*body),
      +[](std::string_view text, reply_reading::ReplyParser& parser) {
        return decodeClaimResponse(text, parser);
      },
      std::move(reply), Urgency::Urgent);
}

void PlatformClient::GetAuditTaskLabel(std::string_view taskType, std::string_view cookie,
                                       Reply<LabelResponse> reply) const {
  std::string url = fmt::format("{}/edushop/question/{}/getlabel", baseUrl_,
                                escapePathSegment(orAuditTask(taskType)));
  exchange<LabelResponse>(
      "GET", std::move(url), cookie, std::nullopt,
      +[](std::string_view body, reply_reading::ReplyParser& parser) {
        return decodeLabelResponse(body, parser);
      },
      std::move(reply));
}

void PlatformClient::GetUserInfo(std::string_view cookie, Reply<UserInfoResponse> reply) const {
  exchange<UserInfoResponse>(
      "GET", fmt::format("{}/edushop/user/common/info", baseUrl_), cookie, std::nullopt,
      +[](std::string_view body, reply_reading::ReplyParser& parser) {
        return decodeUserInfoResponse(body, parser);
      },
      std::move(reply));
}

}  // namespace quorvane::platform
