#include "shell/webview2/permission_policy.h"

#include <gtest/gtest.h>

namespace quorvane::shell::webview2 {
namespace {

TEST(PermissionPolicy, NotificationsForThePageOriginOnlyAndNothingElseForAnyone) {
  struct Case {
    PermissionKind kind;
    const char* requester;
    PermissionAnswer answer;
  };
  constexpr auto Allow = PermissionAnswer::Allow;
  constexpr auto Deny = PermissionAnswer::Deny;
  const Case cases[] = {
      // The page, named by its origin or by one of its documents.
      {PermissionKind::Notifications, "https://quorvane.example", Allow},
      {PermissionKind::Notifications, "https://quorvane.example/", Allow},
      {PermissionKind::Notifications, "https://quorvane.example/#/history", Allow},
      // Other origins, among them ones that begin with the page's letters.
      {PermissionKind::Notifications, "https://quorvane.example.evil", Deny},
      {PermissionKind::Notifications, "https://quorvane.example.evil/", Deny},
      {PermissionKind::Notifications, "https://quorvane.example:444/", Deny},
      {PermissionKind::Notifications, "http://quorvane.example/", Deny},
      {PermissionKind::Notifications, "https://evil.test/https://quorvane.example/", Deny},
      {PermissionKind::Notifications, "", Deny},
      // Anything but notifications, even for the page.
      {PermissionKind::Other, "https://quorvane.example/", Deny},
      {PermissionKind::Other, "https://quorvane.example", Deny},
      {PermissionKind::Other, "https://evil.test/", Deny},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(answerPermission(c.kind, c.requester), c.answer)
        << c.requester << " asking for "
        << (c.kind == PermissionKind::Notifications ? "notifications" : "something else");
  }
}

}  // namespace
}  // namespace quorvane::shell::webview2
