#pragma once

#include <expected>
#include <string>

#include "common/error.h"

namespace quorvane::platform {

// A request that failed, as the platform client reports it: the shared error, and for the kind
// HttpStatus what the reply said besides, so that a caller asked to slow down knows for how
// long. Binds to `const Error&` wherever only the kind and the text matter.
struct HttpFailure : Error {
  long httpStatus = 0;          // HttpStatus only: the status other than 200
  std::string retryAfter = {};  // a 429 or 503 reply's Retry-After as sent; empty when absent
};

template <class T>
using HttpResult = std::expected<T, HttpFailure>;

}  // namespace quorvane::platform
