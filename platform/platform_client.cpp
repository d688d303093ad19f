#include "platform/platform_client.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <limits>

#include "platform/json_reading.h"
#include "platform/url_encoding.h"

namespace quorvane::platform {

namespace {

std::int64_t integerParam(const nlohmann::json& params, const char* key, std::int64_t fallback) {
  if (!params.is_object()) return fallback;
  auto it = params.find(key);
  if (it == params.end()) return fallback;
  return json_reading::exactInteger(*it).value_or(fallback);
}

std::string textParam(const nlohmann::json& params, const char* key, std::string fallback) {
  if (!params.is_object()) return fallback;
  auto it = params.find(key);
  if (it == params.end() || !it->is_string()) return fallback;
  return it->get<std::string>();
}

std::string_view orAuditTask(std::string_view taskType) {
  return taskType.empty() ? kAuditTask : taskType;
}

// Strict unsigned decimal: digits only, leading zeros allowed, at most 2^64-1.
Result<std::uint64_t> parseId(std::string_view text) {
  auto invalid = [&](std::string_view why) {
    return fail(fmt::format("parsing \"{}\": {}", text, why));
  };
  if (text.empty()) return invalid("invalid syntax");
  for (char c : text) {
    if (c < '0' || c > '9') return invalid("invalid syntax");
  }
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc::result_out_of_range) return invalid("value out of range");
  if (ec != std::errc{} || end != text.data() + text.size()) return invalid("invalid syntax");
  return value;
}

}  // namespace

std::string listQuery(const nlohmann::json& params) {
  // Already in byte order of the keys.
  const std::array<std::pair<std::string_view, std::string>, 6> pairs{{
      {"clueID", textParam(params, "clueID", "")},
      {"clueType", std::to_string(integerParam(params, "clueType", 1))},
      {"pn", std::to_string(integerParam(params, "pn", 1))},
      {"rn", std::to_string(integerParam(params, "rn", 20))},
      {"step", std::to_string(integerParam(params, "step", 1))},
      {"subject", std::to_string(integerParam(params, "subject", 2))},
  }};
  std::string query;
  for (const auto& [key, value] : pairs) {
    if (!query.empty()) query += '&';
    query += escapeQueryComponent(key);
    query += '=';
    query += escapeQueryComponent(value);
  }
  return query;
}

std::string listTaskType(const nlohmann::json& params) {
  return std::string(orAuditTask(textParam(params, "taskType", std::string(kAuditTask))));
}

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
    body += std::to_string(*number);
    firstId = false;
  }
  body += "]}";
  return body;
}

Result<std::string> PlatformClient::exchange(std::string method, std::string url,
                                             std::string_view cookie,
                                             std::optional<std::string> jsonBody) const {
  HttpRequest request;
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

  auto response = http_.send(request);
  if (!response) return std::unexpected(response.error());
  if (response->status != 200) {
    return fail(fmt::format("HTTP error! status: {}, URL: {}", response->status, request.url));
  }
  return std::move(response->body);
}

Result<TaskListResponse> PlatformClient::GetAuditTaskList(const nlohmann::json& params,
                                                          std::string_view baseUrl,
                                                          std::string_view cookie) const {
  std::string url = fmt::format("{}/edushop/question/{}/list?{}", baseUrl,
                                escapePathSegment(listTaskType(params)), listQuery(params));
  auto body = exchange("GET", std::move(url), cookie, std::nullopt);
  if (!body) return std::unexpected(body.error());
  return decodeTaskListResponse(*body);
}

Result<ClaimResponse> PlatformClient::ClaimAuditTask(std::span<const std::string> ids,
                                                     std::string_view taskType,
                                                     std::string_view baseUrl,
                                                     std::string_view cookie) const {
  auto body = claimBody(ids, taskType);
  if (!body) return std::unexpected(body.error());
  bool production = orAuditTask(taskType) == kProduceTask;
  std::string url = fmt::format("{}/edushop/question/{}/claim", baseUrl,
                                production ? "producetaskcommit" : "audittaskcommit");
  auto reply = exchange("POST", std::move(url), cookie, std::move(*body));
  if (!reply) return std::unexpected(reply.error());
  return decodeClaimResponse(*reply);
}

Result<LabelResponse> PlatformClient::GetAuditTaskLabel(std::string_view taskType,
                                                        std::string_view baseUrl,
                                                        std::string_view cookie) const {
  std::string url = fmt::format("{}/edushop/question/{}/getlabel", baseUrl,
                                escapePathSegment(orAuditTask(taskType)));
  auto body = exchange("GET", std::move(url), cookie, std::nullopt);
  if (!body) return std::unexpected(body.error());
  return decodeLabelResponse(*body);
}

Result<UserInfoResponse> PlatformClient::GetUserInfo(std::string_view baseUrl,
                                                     std::string_view cookie) const {
  auto body =
      exchange("GET", fmt::format("{}/edushop/user/common/info", baseUrl), cookie, std::nullopt);
  if (!body) return std::unexpected(body.error());
  return decodeUserInfoResponse(*body);
}

}  // namespace quorvane::platform
