#include "tools/loopback_http/h2_response_fields.h"

#include <array>
#include <string_view>

#include "tools/loopback_http/http_request_parser.h"

namespace quorvane::loopback {
namespace {

// A peer must treat any of these in an HTTP/2 message as malformed; Content-Length is the
// session's own.
constexpr std::array<std::string_view, 7> kDropped = {
    "connection", "keep-alive", "proxy-connection", "transfer-encoding",
    "upgrade",    "te",         "content-length"};

std::string lowered(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> http2ResponseFields(const HttpResponse& response,
                                                                     std::size_t bodyLength) {
  std::vector<std::pair<std::string, std::string>> fields;
  fields.reserve(response.headers.size() + 2);
  fields.emplace_back(":status", std::to_string(response.status));
  for (const auto& [name, value] : response.headers) {
    std::string lower = lowered(name);
    bool dropped = false;
    for (const std::string_view gone : kDropped) dropped = dropped || lower == gone;
    if (!dropped) fields.emplace_back(std::move(lower), value);
  }
  if (statusCarriesBody(response.status)) {
    fields.emplace_back("content-length", std::to_string(bodyLength));
  }
  return fields;
}

}  // namespace quorvane::loopback
