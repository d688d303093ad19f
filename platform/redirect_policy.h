#pragma once

#include <optional>
#include <string_view>

#include "common/error.h"
#include "platform/http_types.h"
#include "platform/url_parts.h"

namespace quorvane::platform {

inline constexpr int kMaxRedirects = 10;

// What one hop's answer means for the request: nothing (the answer is final),
// the next hop to send, or a failure. Pure: it reads only its arguments.
//
// `current` is the hop just answered, `first` the parts of the address the
// request started at, `location` the absolute target libcurl resolved from the
// answer's Location (empty when there was none), `redirectsSoFar` the hops
// already followed.
//
// The rules: at most kMaxRedirects hops are followed; 301/302/303 turn a POST
// into a bodiless GET without its Content-Type, 307/308 repeat it; the Cookie
// header follows only to the first host or its sub-domains, and never to plain
// HTTP once the request started on HTTPS; a Referer names the previous address
// except from https to http.
Result<std::optional<HttpRequest>> nextHop(const HttpRequest& current, const UrlParts& first,
                                           long status, std::string_view location,
                                           int redirectsSoFar);

}  // namespace quorvane::platform
