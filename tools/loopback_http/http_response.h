// Writes an HTTP/1.1 reply as the bytes that go on the wire.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace quorvane::loopback {

struct HttpResponse {
  int status = 200;
  // Everything except Content-Length and Connection, which serializeResponse adds.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// A HEAD request and the statuses that never carry a body (1xx, 204, 304) get no body bytes.
std::string serializeResponse(const HttpResponse& response, bool keepAlive, bool headRequest);

// The status line and headers alone, announcing a body of `contentLength` bytes (ignored for the
// statuses that never carry one); `response.body` is not looked at.
std::string serializeHead(const HttpResponse& response, std::size_t contentLength, bool keepAlive);

bool statusCarriesBody(int status);

std::string reasonPhrase(int status);

}  // namespace quorvane::loopback
