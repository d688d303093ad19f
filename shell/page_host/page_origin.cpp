#include "shell/page_host/page_origin.h"

namespace quorvane::shell {

bool PageOrigin::holds(std::string_view uri) const {
  return uri.starts_with(origin_) && uri.substr(origin_.size()).starts_with("/");
}

std::optional<std::string> PageOrigin::pathOf(std::string_view uri) const {
  if (!holds(uri)) return std::nullopt;
  std::string_view path = uri.substr(origin_.size());
  path = path.substr(0, path.find_first_of("?#"));
  return std::string(path);
}

}  // namespace quorvane::shell
