#pragma once

#include <string_view>

#include "shell/page_policy.h"

namespace quorvane::shell::gtk {

// The page's one origin. Local storage belongs to an origin, so the scheme and
// host must never change between releases or the worker's accounts are lost.
inline constexpr std::string_view kPageScheme = "quorvane";
inline constexpr std::string_view kPageOrigin = "quorvane://localhost";
inline constexpr std::string_view kStartAddress = "quorvane://localhost/";

// Whether `uri` is an address of the page's own origin ("quorvane://localhost/..."), and not of
// a host that merely starts with the same letters.
inline bool isOnPageOrigin(std::string_view uri) {
  return uri.starts_with(kPageOrigin) && uri.substr(kPageOrigin.size()).starts_with("/");
}

// The Content-Security-Policy every response of the origin carries: shell/page_policy.h.
using shell::kContentSecurityPolicy;

}  // namespace quorvane::shell::gtk
