/*
 * Compares addresses with the page's origin as plain text, case included.
 */
#include "shell/webview2/page_address.h"

namespace quorvane::shell::webview2 {

bool isOnPageOrigin(std::string_view uri) {
  // The slash right after the origin rules out a port or longer host.
  return uri.starts_with(kPageOrigin) && uri.substr(kPageOrigin.size()).starts_with("/");
}

std::optional<std::string> pagePathOf(std::string_view uri) {
  if (!isOnPageOrigin(uri)) return std::nullopt;
  std::string_view path = uri.substr(kPageOrigin.size());
  path = path.substr(0, path.find_first_of("?#"));
  return std::string(path);
}

}  // namespace quorvane::shell::webview2
