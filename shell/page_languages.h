#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::shell {

// The page's preferred languages (navigator.languages, and the default locale of its
// Intl functions) as BCP 47 tags, from the system's locale names, most wanted first
// (GLib's g_get_language_names: "zh_CN.UTF-8", "zh_CN", "zh", "C").
//
// WebKitGTK derives them itself from the locale, and under Debian's default C.UTF-8
// gives "C", which is no language tag: `new Intl.NumberFormat(navigator.language)`
// then throws, and a library that does that while it loads (uPlot) never finishes
// loading. So every name is made a tag (encoding and modifier cut off, "_" to "-"),
// and one that still is not, or names no language (C, POSIX), is left out. With
// nothing left the page's own language, Chinese, stands in.
std::vector<std::string> pageLanguages(std::span<const std::string_view> localeNames);

}  // namespace quorvane::shell
