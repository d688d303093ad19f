#pragma once

#include <span>
#include <string>

#include "shell/window_shell.h"

namespace quorvane::shell::webview2 {

// The script WebView2 runs at the start of every document: channels.js around
// the bridge script (shell/page_host/bridge.js) with the bound objects' operation
// names and the page's origin filled in.
std::string pageScript(std::span<const BoundObject> bound);

}  // namespace quorvane::shell::webview2
