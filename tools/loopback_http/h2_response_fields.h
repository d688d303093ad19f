// A reply's status and headers as HTTP/2 fields: names in lower case, as HTTP/2 requires, and
// without the headers that only mean something to an HTTP/1 connection.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "tools/loopback_http/http_response.h"

namespace quorvane::loopback {

// `:status` first, then the reply's own headers in their order, then `content-length`
// (`bodyLength`) where the status carries a body.
std::vector<std::pair<std::string, std::string>> http2ResponseFields(const HttpResponse& response,
                                                                     std::size_t bodyLength);

}  // namespace quorvane::loopback
