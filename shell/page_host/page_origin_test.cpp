#include "shell/page_host/page_origin.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "shell/gtk/page_origin.h"
#include "shell/webview2/page_address.h"

namespace quorvane::shell {
namespace {

TEST(PageOrigin, PathsOfThePageOriginOnly) {
  struct Case {
    PageOrigin origin;
    const char* uri;
    std::optional<std::string> path;
  };
  constexpr PageOrigin web = webview2::kPageOrigin;
  constexpr PageOrigin scheme = gtk::kPageOrigin;
  const Case cases[] = {
      {web, "https://quorvane.example/", "/"},
      {web, "https://quorvane.example/assets/index-1.js", "/assets/index-1.js"},
      {web, "https://quorvane.example/assets/a.css?v=2", "/assets/a.css"},
      {web, "https://quorvane.example/#/history", "/"},
      {web, "https://quorvane.example/a?b#c", "/a"},
      // Other origins that begin with the same letters.
      {web, "https://quorvane.example", std::nullopt},
      {web, "https://quorvane.example.evil/", std::nullopt},
      {web, "https://quorvane.example:444/", std::nullopt},
      {web, "https://quorvane.exampleX/", std::nullopt},
      {web, "http://quorvane.example/", std::nullopt},
      {web, "https://evil.test/https://quorvane.example/", std::nullopt},
      {web, "", std::nullopt},
      {scheme, "quorvane://localhost/", "/"},
      {scheme, "quorvane://localhost/assets/index-1.js?x", "/assets/index-1.js"},
      {scheme, "quorvane://localhost", std::nullopt},
      {scheme, "quorvane://localhost.evil/", std::nullopt},
      {scheme, "quorvane://localhost:8/", std::nullopt},
      {scheme, "quorvane://other/", std::nullopt},
      {scheme, "https://quorvane.example/", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.origin.pathOf(c.uri), c.path) << c.origin.text() << " " << c.uri;
    EXPECT_EQ(c.origin.holds(c.uri), c.path.has_value()) << c.origin.text() << " " << c.uri;
  }
}

TEST(PageOrigin, TheStartAddressAndTheFilterBelongToTheOrigin) {
  EXPECT_EQ(gtk::kPageOrigin.startAddress(), "quorvane://localhost/");
  EXPECT_EQ(webview2::kPageOrigin.startAddress(), "https://quorvane.example/");
  EXPECT_TRUE(webview2::kPageOrigin.holds(webview2::kPageOrigin.startAddress()));
  EXPECT_EQ(std::string(webview2::kRequestFilter),
            std::string(webview2::kPageOrigin.text()) + "/*");
}

}  // namespace
}  // namespace quorvane::shell
