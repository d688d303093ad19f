#pragma once

#include <string_view>

#include "shell/page_host/page_origin.h"

namespace quorvane::shell::webview2 {

// The page's one origin under WebView2: a host the web view never looks up,
// because every request to it is answered from memory (WebResourceRequested).
// https, so that the page is a secure context like on Linux, under a name of a
// domain reserved for examples, so that a request that escaped the filter
// could reach nobody.
inline constexpr PageOrigin kPageOrigin{"https://quorvane.example"};
// The filter WebView2 matches requests against to hand them to us.
inline constexpr std::string_view kRequestFilter = "https://quorvane.example/*";

}  // namespace quorvane::shell::webview2
