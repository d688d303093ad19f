#include "platform/curl_global.h"

#include <curl/curl.h>

#include <cstdlib>

namespace quorvane::platform {

void ensureCurlGlobal() {
  // libcurl 7.88 initialises thread-safely; the static makes it once anyway.
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!initialised) std::abort();
}

}  // namespace quorvane::platform
