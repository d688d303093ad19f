#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvane::shell::webview2 {

// The page's one origin under WebView2: a host the web view never looks up,
// because every request to it is answered from memory (WebResourceRequested).
// https, so that the page is a secure context like on Linux, under a name of a
// domain reserved for examples, so that a request that escaped the filter
// could reach nobody. Local storage belongs to an origin: this must never
// change between releases or the worker's accounts are lost.
inline constexpr std::string_view kPageOrigin = "https://quorvane.example";
inline constexpr std::string_view kStartAddress = "https://quorvane.example/";
// The filter WebView2 matches requests against to hand them to us.
inline constexpr std::string_view kRequestFilter = "https://quorvane.example/*";

// Whether `uri` is an address of the page's origin: exactly the origin, then a
// path. "https://quorvane.example.evil/" and "https://quorvane.example:444/"
// are other origins.
bool isOnPageOrigin(std::string_view uri);

// The path part of an address on the page's origin, without its query or
// fragment; nothing for an address of any other origin.
std::optional<std::string> pagePathOf(std::string_view uri);

}  // namespace quorvane::shell::webview2
