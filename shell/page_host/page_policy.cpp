#include "shell/page_host/page_policy.h"

namespace quorvane::shell {

PageResponse servePage(const PageOrigin& origin, const PageLookup& pages, std::string_view uri) {
  PageResponse response{.status = 404, .bytes = {}, .mimeType = "text/plain", .headers = {}};
  if (const auto path = origin.pathOf(uri)) {
    if (auto found = pages ? pages(*path) : std::nullopt) {
      response.status = 200;
      response.bytes = found->bytes;
      response.mimeType = std::string(found->mimeType);
    }
  }
  response.headers = {
      {"Content-Type", response.mimeType},
      {"Content-Security-Policy", std::string(kContentSecurityPolicy)},
      {"X-Content-Type-Options", "nosniff"},
  };
  return response;
}

bool mayNavigate(const PageOrigin& origin, NavigationKind kind, std::string_view uri) {
  return kind == NavigationKind::InView && origin.holds(uri);
}

PermissionAnswer answerPermission(const PageOrigin& origin, PermissionKind kind,
                                  std::string_view requester) {
  const bool fromPage = requester == origin.text() || origin.holds(requester);
  return kind == PermissionKind::Notifications && fromPage ? PermissionAnswer::Allow
                                                           : PermissionAnswer::Deny;
}

}  // namespace quorvane::shell
