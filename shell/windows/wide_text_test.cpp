/*
 * Checks the UTF-8 and UTF-16 conversions both ways, on well-formed text and on input that has to
 * be replaced.
 */
#include "shell/windows/wide_text.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvane::shell::windows {
namespace {

TEST(WideText, RoundTripsEveryPlane) {
  // The last text passes its length, 12, because a plain literal would end at the embedded nul.
  const std::string texts[] = {"",
                               "quorvane",
                               "导出 保存",
                               "C:\\Users\\工作者\\AppData\\Local\\quorvane",
                               "emoji \xF0\x9F\x93\x9A past the basic plane",
                               std::string("nul \0 inside", 12)};
  for (const std::string& text : texts) {
    EXPECT_EQ(narrow(widen(text)), text) << text;
  }
  EXPECT_EQ(widen("导出"), L"\u5bfc\u51fa");
  EXPECT_EQ(widen("\xF0\x9F\x93\x9A"), L"\U0001F4DA");
}

TEST(WideText, IllFormedUtf8BecomesReplacementCharacters) {
  // The literal is split because b is a hex digit and would otherwise join the \xFF escape.
  EXPECT_EQ(widen("a\xFF"
                  "b"),
            L"a\uFFFDb");
  EXPECT_EQ(narrow(L"x\xD800y"), "x\xEF\xBF\xBDy");  // a lone surrogate
}

}  // namespace
}  // namespace quorvane::shell::windows
