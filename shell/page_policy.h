#pragma once

#include <string_view>

namespace quorvane::shell {

// What the page's origin may load, the same under every shell: scripts, styles
// and sound only from the page's own origin (the alert sound is a file of the
// page); images also from https (the worker's avatar) and data: (the style
// sheet's inline icons).
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' https: data:; "
    "font-src 'self' data:; media-src 'self'; connect-src 'self'; base-uri 'none'; "
    "form-action 'none'; frame-ancestors 'none'";

}  // namespace quorvane::shell
