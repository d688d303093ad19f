#pragma once

#include <string_view>

namespace quorvane::shell::webview2 {

// What a document asks WebView2 for, as far as the answer depends on it.
enum class PermissionKind {
  Notifications,
  Other,  // camera, microphone, location, clipboard, sensors, anything newer
};

enum class PermissionAnswer { Allow, Deny };

// Desktop notifications are the page's alerts (a claim, a stall, a lost
// login): the page's own origin may show them, and asks nobody first. Nothing
// else is granted, to the page or to anyone: the page needs no camera, no
// location, no clipboard, and a document of another origin must not borrow
// the program's name for its notifications. `requester` is the address
// WebView2 names for the request: the origin alone or a document's address.
PermissionAnswer answerPermission(PermissionKind kind, std::string_view requester);

}  // namespace quorvane::shell::webview2
