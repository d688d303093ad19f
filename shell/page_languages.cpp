#include "shell/page_languages.h"

#include <algorithm>

namespace quorvane::shell {

namespace {

constexpr std::string_view kPageLanguage = "zh-CN";

bool isAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isAsciiAlphanumeric(char c) {
  return isAsciiLetter(c) || (c >= '0' && c <= '9');
}

// A language of two or three letters, then subtags of one to eight letters or digits:
// the part of BCP 47 that a locale's name can come to.
bool isLanguageTag(std::string_view tag) {
  std::size_t start = 0;
  for (bool first = true;; first = false) {
    const std::size_t end = std::min(tag.find('-', start), tag.size());
    const std::string_view subtag = tag.substr(start, end - start);
    const bool fits = first ? (subtag.size() == 2 || subtag.size() == 3) &&
                                  std::ranges::all_of(subtag, isAsciiLetter)
                            : !subtag.empty() && subtag.size() <= 8 &&
                                  std::ranges::all_of(subtag, isAsciiAlphanumeric);
    if (!fits) return false;
    if (end == tag.size()) return true;
    start = end + 1;
  }
}

// "zh_CN.UTF-8@modifier" -> "zh-CN".
std::string tagOf(std::string_view localeName) {
  std::string tag(localeName.substr(0, localeName.find_first_of(".@")));
  std::ranges::replace(tag, '_', '-');
  return tag;
}

}  // namespace

std::vector<std::string> pageLanguages(std::span<const std::string_view> localeNames) {
  std::vector<std::string> tags;
  for (std::string_view name : localeNames) {
    std::string tag = tagOf(name);
    if (isLanguageTag(tag) && std::ranges::find(tags, tag) == tags.end()) {
      tags.push_back(std::move(tag));
    }
  }
  if (tags.empty()) tags.emplace_back(kPageLanguage);
  return tags;
}

}  // namespace quorvane::shell
