#pragma once

#include <string>

#include "platform/http_failure.h"
#include "platform/http_types.h"
#include "platform/io_loop.h"

namespace quorvane::app {

// How long fetching the web view's installer may take as a whole: it is some
// two megabytes, and the window waits for it before it opens.
inline const platform::ClientOptions kInstallerDownloadLimits{
    .extraCaPem = {},
    .connectTimeout = std::chrono::seconds(15),
    .tlsHandshakeTimeout = std::chrono::seconds(10),
    .requestTimeout = std::chrono::seconds(60),
    .maxBodyBytes = 16u << 20,
};

// Downloads `address` on `loop` and waits for the whole body, which the loop
// fetches within `limits` (their request limit bounds the wait). For the
// caller's thread before it has anything else to do; never on the loop's own.
// Any status but 200 is a failure of kind HttpStatus.
platform::HttpResult<std::string> downloadWithin(
    platform::IoLoop& loop, const std::string& address,
    platform::ClientOptions limits = kInstallerDownloadLimits);

}  // namespace quorvane::app
