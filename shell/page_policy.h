#pragma once

#include <string_view>

namespace quorvane::shell {

// What the page's origin may load, the same under every shell: scripts and
// styles only from the page's own origin; images also from https (the worker's
// avatar) and data: (the style sheet's inline icons).
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' https: data:; "
    "font-src 'self' data:; connect-src 'self'; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";

}  // namespace quorvane::shell
