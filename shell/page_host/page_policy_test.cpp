#include "shell/page_host/page_policy.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>

#include "shell/gtk/page_origin.h"
#include "shell/webview2/page_address.h"

namespace quorvane::shell {
namespace {

constexpr PageOrigin kWeb = webview2::kPageOrigin;
constexpr PageOrigin kScheme = gtk::kPageOrigin;

TEST(PagePolicy, NotificationsForThePageOriginOnlyAndNothingElseForAnyone) {
  struct Case {
    PageOrigin origin;
    PermissionKind kind;
    const char* requester;
    PermissionAnswer answer;
  };
  constexpr auto Allow = PermissionAnswer::Allow;
  constexpr auto Deny = PermissionAnswer::Deny;
  constexpr auto Notifications = PermissionKind::Notifications;
  const Case cases[] = {
      // The page, named by its origin or by one of its documents.
      {kWeb, Notifications, "https://quorvane.example", Allow},
      {kWeb, Notifications, "https://quorvane.example/", Allow},
      {kWeb, Notifications, "https://quorvane.example/#/history", Allow},
      {kScheme, Notifications, "quorvane://localhost/", Allow},
      // Other origins, among them ones that begin with the page's letters.
      {kWeb, Notifications, "https://quorvane.example.evil", Deny},
      {kWeb, Notifications, "https://quorvane.example.evil/", Deny},
      {kWeb, Notifications, "https://quorvane.example:444/", Deny},
      {kWeb, Notifications, "http://quorvane.example/", Deny},
      {kWeb, Notifications, "https://evil.test/https://quorvane.example/", Deny},
      {kWeb, Notifications, "", Deny},
      {kScheme, Notifications, "quorvane://localhost.evil/", Deny},
      {kScheme, Notifications, "https://quorvane.example/", Deny},
      // Anything but notifications, even for the page.
      {kWeb, PermissionKind::Other, "https://quorvane.example/", Deny},
      {kWeb, PermissionKind::Other, "https://quorvane.example", Deny},
      {kWeb, PermissionKind::Other, "https://evil.test/", Deny},
      {kScheme, PermissionKind::Other, "quorvane://localhost/", Deny},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(answerPermission(c.origin, c.kind, c.requester), c.answer)
        << c.requester << " asking " << c.origin.text() << " for "
        << (c.kind == Notifications ? "notifications" : "something else");
  }
}

TEST(PagePolicy, TheViewStaysOnTheOriginAndOpensNoSecondWindow) {
  struct Case {
    NavigationKind kind;
    const char* uri;
    bool allowed;
  };
  const Case cases[] = {
      {NavigationKind::InView, "quorvane://localhost/", true},
      {NavigationKind::InView, "quorvane://localhost/#/history", true},
      {NavigationKind::InView, "quorvane://localhost.evil/", false},
      {NavigationKind::InView, "https://example.com/", false},
      {NavigationKind::InView, "about:blank", false},
      {NavigationKind::InView, "javascript:alert(1)", false},
      {NavigationKind::InView, "", false},
      {NavigationKind::NewWindow, "quorvane://localhost/", false},
      {NavigationKind::NewWindow, "https://example.com/", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mayNavigate(kScheme, c.kind, c.uri), c.allowed)
        << c.uri << (c.kind == NavigationKind::NewWindow ? " in a new window" : "");
  }
}

std::span<const unsigned char> bytesOf(std::string_view text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

TEST(PagePolicy, EveryResponseCarriesItsTypeThePolicyAndNosniff) {
  constexpr std::string_view kScript = "export {};";
  const PageLookup pages = [&](std::string_view path) -> std::optional<PageResource> {
    if (path == "/assets/a.js") return PageResource{bytesOf(kScript), "text/javascript"};
    return std::nullopt;
  };
  struct Case {
    const char* uri;
    int status;
    const char* mimeType;
  };
  const Case cases[] = {
      {"https://quorvane.example/assets/a.js", 200, "text/javascript"},
      {"https://quorvane.example/assets/a.js?v=1#x", 200, "text/javascript"},
      {"https://quorvane.example/assets/b.js", 404, "text/plain"},
      // The same path on any other origin is not the page's.
      {"https://quorvane.example.evil/assets/a.js", 404, "text/plain"},
      {"https://evil.test/assets/a.js", 404, "text/plain"},
  };
  for (const Case& c : cases) {
    const PageResponse response = servePage(kWeb, pages, c.uri);
    EXPECT_EQ(response.status, c.status) << c.uri;
    EXPECT_EQ(response.mimeType, c.mimeType) << c.uri;
    EXPECT_EQ(response.bytes.size(), c.status == 200 ? kScript.size() : 0u) << c.uri;
    std::map<std::string, std::string> headers;
    for (const HeaderField& field : response.headers) {
      EXPECT_TRUE(headers.emplace(field.name, field.value).second) << field.name << " twice";
    }
    EXPECT_EQ(headers, (std::map<std::string, std::string>{
                           {"Content-Type", c.mimeType},
                           {"Content-Security-Policy", std::string(kContentSecurityPolicy)},
                           {"X-Content-Type-Options", "nosniff"},
                       }))
        << c.uri;
  }
}

}  // namespace
}  // namespace quorvane::shell
