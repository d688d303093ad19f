// Gzip for replies, so that a client's decompression is exercised.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace quorvane::fake {

std::expected<std::string, std::string> gzipCompress(std::string_view data);

// Whether an Accept-Encoding value lets the reply be gzip-encoded (a q of 0 refuses it).
bool acceptsGzip(std::string_view acceptEncoding);

}  // namespace quorvane::fake
