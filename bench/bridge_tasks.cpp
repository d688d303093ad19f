#include "bench/bridge_tasks.h"

#include <fmt/format.h>

#include <ctime>
#include <nlohmann/json.hpp>

#include "backend/replies.h"
#include "bench/loopback_http.h"

namespace quorvane::bench {

namespace {

constexpr std::string_view kUrlField = "url=";
constexpr std::string_view kTokenField = " token=";

// Far above what any run can claim, so that no task stops at its limit during a run.
constexpr std::int64_t kUnreachableLimit = 1'000'000'000'000;

// Today's 00:00 and 23:59 in local time, in the form the page sends the claim window.
std::pair<std::string, std::string> todayWindow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char day[16] = {};
  std::strftime(day, sizeof day, "%Y-%m-%d", &local);
  return {fmt::format("{} 00:00:00", day), fmt::format("{} 23:59:00", day)};
}

// The object the page's claim settings build (frontend/src/lib/claimSettings.ts, buildConfig),
// with the label choices the fake's default groups offer first.
nlohmann::json pageConfig(const TaskSettings& settings, const std::string& cookie,
                          std::size_t index) {
  const auto [start, end] = todayWindow();
  return nlohmann::json{{"ServerBaseURL", ""},
                        {"Cookie", cookie},
                        {"TaskType", settings.taskType},
                        {"ClaimLimit", kUnreachableLimit},
                        {"Interval", settings.interval},
                        {"MaxPages", 0},
                        {"ConcurrentClaims", 10},
                        {"StepID", 1},
                        {"SubjectID", 2},
                        {"ClueTypeID", 1},
                        {"IncludeKeywords", nlohmann::json::array()},
                        {"ExcludeKeywords", nlohmann::json::array()},
                        {"StartTime", start},
                        {"EndTime", end},
                        {"TaskLabel", fmt::format("bench {}", index + 1)}};
}

// A refusal is shown to whoever runs the benchmark; the cookie must not be in it, even if some
// future answer quoted the configuration back.
std::string withoutCookie(std::string text, const std::string& cookie) {
  if (cookie.empty()) return text;
  for (std::size_t at = text.find(cookie); at != std::string::npos; at = text.find(cookie, at)) {
    text.replace(at, cookie.size(), "<cookie>");
  }
  return text;
}

}  // namespace

std::expected<DevServerAddress, std::string> readDevServerLine(std::string_view line) {
  const std::size_t url = line.find(kUrlField);
  const std::size_t token = line.find(kTokenField);
  if (!line.starts_with("quorvane-devserver ") || url == std::string_view::npos ||
      token == std::string_view::npos || token < url) {
    return std::unexpected("the dev server's first line is not the expected one");
  }
  const std::string_view address =
      line.substr(url + kUrlField.size(), token - url - kUrlField.size());
  auto port = loopbackPort(address);
  if (!port) return std::unexpected(port.error());
  DevServerAddress server{*port, std::string(line.substr(token + kTokenField.size()))};
  if (server.token.empty()) return std::unexpected("the dev server named no token");
  return server;
}

std::expected<void, std::string> startTasksThroughBridge(const DevServerAddress& server,
                                                         const TaskSettings& settings,
                                                         const std::string& cookie) {
  auto connection = LoopbackConnection::open(server.port);
  if (!connection) return std::unexpected(connection.error());
  const std::string origin = fmt::format("http://127.0.0.1:{}", server.port);
  for (std::size_t i = 0; i < settings.count; ++i) {
    // The page's fetch: one argument, the configuration, in a JSON array.
    const std::string body = nlohmann::json::array({pageConfig(settings, cookie, i)}).dump();
    const std::string request = fmt::format(
        "POST /bridge/StartAccountTask HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nOrigin: {}\r\n"
        "X-Quorvane-Token: {}\r\nContent-Type: application/json\r\nContent-Length: {}\r\n\r\n{}",
        server.port, origin, server.token, body.size(), body);
    auto reply = connection->exchange(request);
    if (!reply) return std::unexpected("StartAccountTask: " + reply.error());
    const auto answer = nlohmann::json::parse(reply->body, nullptr, false);
    const bool answered = reply->status == 200 && answer.is_object() && answer.contains("ok");
    const auto start = answered
                           ? wire::read<backend::MultiTaskResponse>(answer["ok"])
                           : Result<backend::MultiTaskResponse>(fail("the bridge gave no reply"));
    const bool started = start.has_value() && start->Success;
    if (!started) {
      return std::unexpected(fmt::format("StartAccountTask {} of {}: HTTP {} {}", i + 1,
                                         settings.count, reply->status,
                                         withoutCookie(reply->body, cookie)));
    }
  }
  connection->close();
  return {};
}

}  // namespace quorvane::bench
