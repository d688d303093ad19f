#pragma once

#include <string_view>

#include "common/error.h"

namespace quorvane::shell::webview2 {

// Runs Microsoft's evergreen WebView2 bootstrapper, given as its bytes, the way
// its documentation says a program installs the runtime for its user: silently,
// from a file in the user's temporary folder, which goes again afterwards.
// Waits for it to end; the bootstrapper downloads the runtime itself.
Result<void> runInstaller(std::string_view installer);

}  // namespace quorvane::shell::webview2
