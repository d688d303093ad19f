// Which of the platform's endpoints a request path names.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "tools/sandbox/fake_platform.h"

namespace quorvane::fake {

struct Route {
  Endpoint endpoint;
  std::string taskType;  // the pool a list, label or claim request is about; empty for UserInfo
};

std::optional<Route> routeOf(std::string_view path);

// The method an endpoint answers to.
std::string_view methodOf(Endpoint endpoint);

// Query pairs, percent-decoded ('+' is a space); a repeated key keeps its first value.
std::map<std::string, std::string, std::less<>> parseQuery(std::string_view query);

std::string percentDecode(std::string_view text, bool plusIsSpace);

}  // namespace quorvane::fake
