#include "shell/webview2/permission_policy.h"

#include "shell/webview2/page_address.h"

namespace quorvane::shell::webview2 {

PermissionAnswer answerPermission(PermissionKind kind, std::string_view requester) {
  const bool fromPage = requester == kPageOrigin || isOnPageOrigin(requester);
  return kind == PermissionKind::Notifications && fromPage ? PermissionAnswer::Allow
                                                           : PermissionAnswer::Deny;
}

}  // namespace quorvane::shell::webview2
