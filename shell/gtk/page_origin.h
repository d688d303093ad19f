#pragma once

#include <string_view>

#include "shell/page_host/page_origin.h"

namespace quorvane::shell::gtk {

// The page's one origin under WebKitGTK: a scheme of the program's own, served
// from memory (page_scheme.cpp).
inline constexpr std::string_view kPageScheme = "quorvane";
inline constexpr PageOrigin kPageOrigin{"quorvane://localhost"};

}  // namespace quorvane::shell::gtk
