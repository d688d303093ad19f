#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/page_host/page_origin.h"
#include "shell/window_shell.h"

// What the page's origin serves and what the view may do, the same under every
// window: each backend asks here and only carries the answer out.
namespace quorvane::shell {

// What the page's origin may load: scripts, styles and sound only from the
// page's own origin (the alert sound is a file of the page); images also from
// https (the worker's avatar) and data: (the style sheet's inline icons).
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' https: data:; "
    "font-src 'self' data:; media-src 'self'; connect-src 'self'; base-uri 'none'; "
    "form-action 'none'; frame-ancestors 'none'";

struct HeaderField {
  std::string name;
  std::string value;
};

// One response of the page's origin. Unknown paths, and addresses of any other
// origin, answer 404 rather than a load error, so that `fetch` sees "not found".
struct PageResponse {
  int status = 404;
  std::span<const unsigned char> bytes;  // the page tree's, which outlives the shell
  std::string mimeType;
  // Content-Type, the Content-Security-Policy and nosniff, on every response.
  std::vector<HeaderField> headers;
};

PageResponse servePage(const PageOrigin& origin, const PageLookup& pages, std::string_view uri);

// How the view is asked to show an address.
enum class NavigationKind {
  InView,     // the view's own document or a frame in it
  NewWindow,  // a link or script asking for a window of its own
};

// The bridge answers whatever page the view shows, so the view never leaves the
// page's origin and opens no second window; links out go through openExternal.
bool mayNavigate(const PageOrigin& origin, NavigationKind kind, std::string_view uri);

// What a document asks the view for, as far as the answer depends on it.
enum class PermissionKind {
  Notifications,
  Other,  // camera, microphone, location, clipboard, sensors, anything newer
};

enum class PermissionAnswer { Allow, Deny };

// Desktop notifications are the page's alerts (a claim, a stall, a lost
// login): the page's own origin may show them, and asks nobody first. Nothing
// else is granted, to the page or to anyone: the page needs no camera, no
// location, no clipboard, and a document of another origin must not borrow the
// program's name for its notifications. `requester` is the address the view
// names for the request: the origin alone or a document's address.
PermissionAnswer answerPermission(const PageOrigin& origin, PermissionKind kind,
                                  std::string_view requester);

}  // namespace quorvane::shell
