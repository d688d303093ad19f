#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "shell/webview2/webview2_api.h"

namespace quorvane::shell::webview2 {

// Windows' own save dialog (IFileSaveDialog) over `owner`, offering
// `suggestedName` in the Documents folder and asking before it overwrites a file. Answers the
// chosen file, nothing when the worker cancelled, or the failure's text. Runs the dialog's modal
// loop: call it from the UI queue, never inside a WebView2 event.
std::expected<std::optional<std::filesystem::path>, std::string> askWhereToSave(
    HWND owner, const std::string& suggestedName);

}  // namespace quorvane::shell::webview2
