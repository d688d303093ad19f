#include "shell/page_languages.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace quorvane::shell {
namespace {

struct LanguagesCase {
  std::string name;
  std::vector<std::string_view> localeNames;  // as g_get_language_names gives them
  std::vector<std::string> tags;
};

TEST(PageLanguages, EveryLocaleBecomesALanguageTagTheEngineAccepts) {
  const LanguagesCase cases[] = {
      {"Debian's default locale", {"C.UTF-8", "C.utf8", "C"}, {"zh-CN"}},
      {"the bare C locale", {"C"}, {"zh-CN"}},
      {"POSIX", {"POSIX"}, {"zh-CN"}},
      {"nothing at all", {}, {"zh-CN"}},
      {"a Chinese desktop", {"zh_CN.UTF-8", "zh_CN", "zh.UTF-8", "zh", "C"}, {"zh-CN", "zh"}},
      {"a language list, C last",
       {"en_US", "en", "zh_TW.UTF-8", "zh_TW", "C"},
       {"en-US", "en", "zh-TW"}},
      {"a modifier", {"sr_RS.UTF-8@latin", "sr_RS@latin", "sr", "C"}, {"sr-RS", "sr"}},
      {"a modifier without encoding", {"ca_ES@valencia"}, {"ca-ES"}},
      {"a three-letter language", {"ast_ES.UTF-8"}, {"ast-ES"}},
      {"a script subtag", {"zh-Hans-CN"}, {"zh-Hans-CN"}},
      {"an empty name", {"", "de_DE"}, {"de-DE"}},
      {"no language before the region", {"_CN", "fr"}, {"fr"}},
      {"a doubled separator", {"zh__CN", "ja"}, {"ja"}},
      {"a trailing separator", {"zh_", "ko"}, {"ko"}},
      {"a language too long", {"chinese"}, {"zh-CN"}},
      {"a subtag too long", {"en_VERYLONGREGION"}, {"zh-CN"}},
      {"characters no tag holds", {"de DE", "en/US", "fr_FR\n"}, {"zh-CN"}},
      {"the same tag twice", {"de_DE.UTF-8", "de_DE", "de_DE.ISO-8859-1"}, {"de-DE"}},
  };
  for (const auto& [name, localeNames, tags] : cases) {
    EXPECT_EQ(pageLanguages(localeNames), tags) << name;
  }
}

}  // namespace
}  // namespace quorvane::shell
