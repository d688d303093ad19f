#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "shell/window_shell.h"

namespace quorvane::shell {

// The chosen file, nothing when the worker cancelled, or the failure's text.
using SaveChoice = std::expected<std::optional<std::filesystem::path>, std::string>;

// What a window's backend does for the page host: the system's side of each
// thing the host has decided. Everything here is called on the UI thread.
class PageAdapter {
 public:
  virtual ~PageAdapter() = default;

  // Runs `task` later on the UI thread and destroys it there too; the one
  // member that may be called from any thread.
  virtual void dispatchToUi(std::move_only_function<void()> task) = 0;

  // Shows the system's save dialog over the page's window, offering
  // `suggestedName`, and calls `chosen` once with the answer, later, on the UI
  // thread; never, when the window goes first. Must not wait for the worker
  // inside the call: the page's other replies keep coming meanwhile.
  virtual void askWhereToSave(const std::string& suggestedName,
                              std::move_only_function<void(SaveChoice)> chosen) = 0;

  // The page's cookie key as its reply's JSON text ({"key":"<base64>"}, or
  // {"key":null} where no secret store answers), or the failure's text; once,
  // at once or later.
  virtual void fetchCookieKey(CallAnswer answered) = 0;

  // Hands an address the host let through to the system's browser.
  virtual void openInBrowser(const std::string& address) = 0;
};

}  // namespace quorvane::shell
