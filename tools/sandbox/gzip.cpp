#include "tools/sandbox/gzip.h"

#include <zlib.h>

#include <charconv>

#include "tools/loopback_http/http_request_parser.h"
#include "tools/sandbox/header_text.h"

namespace quorvane::fake {

using loopback::equalsIgnoringCase;

namespace {

// The q value of one Accept-Encoding element ("gzip;q=0.5"), 1 when not given.
double qualityOf(std::string_view parameters) {
  while (!parameters.empty()) {
    const std::size_t semicolon = parameters.find(';');
    std::string_view parameter = trimBlanks(parameters.substr(0, semicolon));
    if (parameter.size() > 2 && (parameter[0] == 'q' || parameter[0] == 'Q') &&
        parameter[1] == '=') {
      parameter.remove_prefix(2);
      double q = 0;
      const auto [end, ec] =
          std::from_chars(parameter.data(), parameter.data() + parameter.size(), q);
      return ec == std::errc{} ? q : 0.0;
    }
    if (semicolon == std::string_view::npos) break;
    parameters.remove_prefix(semicolon + 1);
  }
  return 1.0;
}

}  // namespace

bool acceptsGzip(std::string_view acceptEncoding) {
  while (!acceptEncoding.empty()) {
    const std::size_t comma = acceptEncoding.find(',');
    const std::string_view element = acceptEncoding.substr(0, comma);
    const std::size_t semicolon = element.find(';');
    const std::string_view coding = trimBlanks(element.substr(0, semicolon));
    const double q =
        semicolon == std::string_view::npos ? 1.0 : qualityOf(element.substr(semicolon + 1));
    if ((equalsIgnoringCase(coding, "gzip") || equalsIgnoringCase(coding, "x-gzip") ||
         coding == "*") &&
        q > 0) {
      return true;
    }
    if (comma == std::string_view::npos) break;
    acceptEncoding.remove_prefix(comma + 1);
  }
  return false;
}

std::expected<std::string, std::string> gzipCompress(std::string_view data) {
  z_stream stream{};
  // 15 window bits plus 16 asks zlib for a gzip wrapper rather than a zlib one.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    return std::unexpected("deflateInit2 failed");
  }
  std::string out(deflateBound(&stream, static_cast<uLong>(data.size())) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&stream, Z_FINISH);
  const std::size_t produced = stream.total_out;
  deflateEnd(&stream);
  if (rc != Z_STREAM_END) return std::unexpected("deflate did not finish");
  out.resize(produced);
  return out;
}

}  // namespace quorvane::fake
