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

// How much of one request the server holds before refusing it. Together they bound what a peer
// can make the server keep in memory, whatever it sends and however long it takes.
struct RequestLimits {
  std::size_t requestLineBytes = 8 * 1024;   // the first line alone: 414
  std::size_t headerBytes = 64 * 1024;       // request line and header lines together: 431
  std::size_t chunkLineBytes = 1024;         // one chunk-size line, extensions included: 400
  std::size_t trailerBytes = 8 * 1024;       // every trailer line of a chunked body together: 431
  std::size_t bodyBytes = 16 * 1024 * 1024;  // the body, however it is framed: 413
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
// for the next call. A request that passes a cap is Invalid as soon as the bytes show it, so the
// caller never reads further than a cap plus what one read brings.
ParseResult parseRequest(std::string_view buffer, const RequestLimits& limits = {});

// The first header with this name, compared without letter case.
std::optional<std::string> findHeader(
    const std::vector<std::pair<std::string, std::string>>& headers, std::string_view name);

bool equalsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace quorvane::loopback
