// App: the two platform lookups the page makes with a cookie (labels, the user), and the greeting.
#include <fmt/format.h>

#include "backend/app.h"

namespace quorvane::backend {

void App::GetTaskLabels(const std::string& taskType, const std::string& cookie,
                        platform::Reply<nlohmann::json> reply) {
  client_.GetAuditTaskLabel(
      taskType, cookie,
      [reply = std::move(reply)](platform::HttpResult<platform::LabelResponse> labels) mutable {
        if (!labels) return reply(std::unexpected(std::move(labels.error())));
        reply(platform::toJson(*labels));
      });
}

void App::GetUserInfo(const std::string& cookie, platform::Reply<nlohmann::json> reply) {
  client_.GetUserInfo(cookie, [reply = std::move(reply)](
                                  platform::HttpResult<platform::UserInfoResponse> user) mutable {
    if (!user) return reply(std::unexpected(std::move(user.error())));
    reply(platform::toJson(*user));
  });
}

std::string App::Greet(const std::string& name) {
  return fmt::format("Hello {}, It's show time!", name);
}

}  // namespace quorvane::backend
