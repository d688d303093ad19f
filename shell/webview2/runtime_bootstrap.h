#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/error.h"

namespace quorvane::shell::webview2 {

// What obtaining a missing WebView2 runtime takes, one step each, so that the
// order and the single retry can be checked without a machine to install on.
struct RuntimeSteps {
  // Whether a runtime the shell can use is installed now.
  std::function<bool()> installed;
  // Downloads Microsoft's evergreen bootstrapper and answers its bytes, within
  // the request limit.
  std::function<Result<std::string>()> download;
  // Runs the bootstrapper (its bytes) and waits for it to end.
  std::function<Result<void>(std::string_view installer)> install;
};

// Makes sure a runtime is installed, as a Windows program without one does it:
// when none is there, the bootstrapper is downloaded and run once, then the
// runtime is looked for once more. The failure says which step failed; it is
// the text of the "Error: " line the program prints.
Result<void> ensureRuntime(const RuntimeSteps& steps);

}  // namespace quorvane::shell::webview2
