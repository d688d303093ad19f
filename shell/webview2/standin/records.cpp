#include "shell/webview2/standin/records.h"

#include <algorithm>
#include <cctype>

namespace quorvane::shell::webview2::standin {

std::optional<std::string> Served::header(std::string_view name) const {
  auto lower = [](std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
  };
  const std::string wanted = lower(name);
  std::optional<std::string> found;
  std::string_view rest = headers;
  while (!rest.empty()) {
    const auto end = rest.find("\r\n");
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || lower(line.substr(0, colon)) != wanted) continue;
    if (found) return std::nullopt;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    found = std::string(value);
  }
  return found;
}

}  // namespace quorvane::shell::webview2::standin
