#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"

namespace quorvane::platform {

// The parts of an address the redirect and proxy rules look at.
struct UrlParts {
  std::string scheme;  // "http" or "https"
  std::string host;    // lower case
};

// Parses with libcurl's own parser, so the rules agree with what it will send;
// only http and https are accepted. The error names the address with control
// characters escaped.
Result<UrlParts> parseUrl(const std::string& url);

// The scheme when the address starts with http:// or https:// in any letter
// case; the full parse is needed only for other addresses, redirects and proxies.
std::optional<std::string_view> quickScheme(std::string_view url);

bool sameHostOrSubdomain(std::string_view original, std::string_view target);

}  // namespace quorvane::platform
