/*
 * Runs both address functions over one table, so that they cannot disagree about which addresses
 * belong to the page.
 */
#include "shell/webview2/page_address.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quorvane::shell::webview2 {
namespace {

TEST(PageAddress, PathsOfThePageOriginOnly) {
  struct Case {
    const char* uri;
    // The expected path; nullopt marks an address that isOnPageOrigin must refuse too.
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {"https://quorvane.example/", "/"},
      {"https://quorvane.example/assets/index-1.js", "/assets/index-1.js"},
      {"https://quorvane.example/assets/a.css?v=2", "/assets/a.css"},
      {"https://quorvane.example/#/history", "/"},
      {"https://quorvane.example/a?b#c", "/a"},
      // Other origins that begin with the same letters.
      {"https://quorvane.example", std::nullopt},
      {"https://quorvane.example.evil/", std::nullopt},
      {"https://quorvane.example:444/", std::nullopt},
      {"https://quorvane.exampleX/", std::nullopt},
      {"http://quorvane.example/", std::nullopt},
      {"https://evil.test/https://quorvane.example/", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pagePathOf(c.uri), c.path) << c.uri;
    EXPECT_EQ(isOnPageOrigin(c.uri), c.path.has_value()) << c.uri;
  }
}

TEST(PageAddress, TheStartAddressAndTheFilterBelongToTheOrigin) {
  // The start address has to pass, or the view's own origin check would cancel the first load.
  EXPECT_TRUE(isOnPageOrigin(kStartAddress));
  // The filter must cover the whole origin; a request it missed would not be answered from memory.
  EXPECT_EQ(std::string(kRequestFilter), std::string(kPageOrigin) + "/*");
}

}  // namespace
}  // namespace quorvane::shell::webview2
