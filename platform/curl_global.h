#pragma once

namespace quorvane::platform {

// Initialises libcurl (and through it OpenSSL) once for the process, before
// the first handle is made; aborts when that fails, as nothing could be sent.
void ensureCurlGlobal();

}  // namespace quorvane::platform
