// Reads HTTP/1.x requests out of the bytes received on a connection.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvane::loopback {

struct HttpRequest {
  std::string method;
  std::string path;
  std::string query;
  std::string version;  // "HTTP/1.1"
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool keepAlive = true;
};

struct ParseResult {
  enum class Status { Incomplete, Complete, Invalid };
  Status status = Status::Incomplete;
  HttpRequest request;          // set when Complete
  std::size_t consumed = 0;     // bytes of the buffer that the request took, when Complete
  bool awaitsContinue = false;  // Incomplete: headers are in and ask for "100 Continue"
  int errorStatus = 400;        // Invalid: the status to answer before closing
};

// Looks for one whole request at the start of `buffer`. Bytes after it (pipelining) are left
// for the next call.
ParseResult parseRequest(std::string_view buffer);

// The first header with this name, compared without letter case.
std::optional<std::string> findHeader(
    const std::vector<std::pair<std::string, std::string>>& headers, std::string_view name);

bool equalsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace quorvane::loopback
