/*
 * Runs the caller's steps in a fixed order and returns at the first failure, putting the same
 * opening words before each reason.
 */
#include "shell/webview2/runtime_bootstrap.h"

#include <utility>

namespace quorvane::shell::webview2 {

Result<void> ensureRuntime(const RuntimeSteps& steps) {
  if (steps.installed()) return {};
  constexpr std::string_view kMissing = "the WebView2 runtime is not installed and ";
  auto installer = steps.download();
  if (!installer) {
    // The kind is passed on beside the longer text, so callers can still tell an HTTP status
    // failure from others.
    return std::unexpected(Error{std::string(kMissing) + "its installer could not be downloaded: " +
                                     installer.error().message,
                                 installer.error().kind});
  }
  if (auto ran = steps.install(*installer); !ran) {
    return std::unexpected(Error{
        std::string(kMissing) + "its installer failed: " + ran.error().message, ran.error().kind});
  }
  // An installer that reports success is not proof enough; only a second look is.
  if (!steps.installed()) {
    return fail(std::string(kMissing) + "is still missing after its installer ran");
  }
  return {};
}

}  // namespace quorvane::shell::webview2
