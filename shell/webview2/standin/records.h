#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/webview2/webview2_api.h"

// What the stand-in runtime keeps of what the shell did, for the tests to read.
namespace quorvane::shell::webview2::standin {

// The shell's answer to one request of the page.
struct Served {
  int status = 0;
  std::string reason;
  // As the shell passed them: "Name: value" lines separated by CRLF.
  std::string headers;
  std::string body;

  // The value of the one header called `name` (any case); nothing when there
  // is none, and nothing either when the shell sent it twice.
  std::optional<std::string> header(std::string_view name) const;
};

// One post of the shell to the page.
struct ShellPost {
  // The document it reached: each navigation that commits starts a new one.
  int document = 0;
  bool asJson = false;
  std::string text;
};

// What the shell set on the view and its controller.
struct ViewSettings {
  std::optional<bool> devToolsEnabled;
  std::optional<bool> defaultContextMenusEnabled;
  std::optional<bool> statusBarEnabled;
  std::optional<bool> webMessageEnabled;
  std::optional<bool> browserAcceleratorKeysEnabled;
  std::optional<bool> visible;
  std::optional<COREWEBVIEW2_COLOR> background;
  // Where in its window the view was last put.
  std::optional<RECT> bounds;
};

}  // namespace quorvane::shell::webview2::standin
