#pragma once

#include "shell/webview2/webview2_api.h"

namespace quorvane::shell::webview2::standin {

class Runtime;

// The environment the stand-in loader hands the shell: it makes the
// controller (and its view) in the shell's window, and the responses the
// shell answers requests with.
ComRef<ICoreWebView2Environment> makeEnvironment(Runtime& runtime);

}  // namespace quorvane::shell::webview2::standin
