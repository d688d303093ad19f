#pragma once

#include <webkit2/webkit2.h>

#include "shell/window_shell.h"

namespace quorvane::shell::gtk {

// Serves `pages` at the page's origin through the custom scheme of `context`;
// every response carries the page's Content-Security-Policy. Requests for
// another host of the scheme, and paths `pages` does not know, get 404.
void registerPageScheme(WebKitWebContext* context, PageLookup pages);

}  // namespace quorvane::shell::gtk
