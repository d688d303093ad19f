/*
 * Builds the text of an HTTP/1.1 reply from a status, a header list and a body. serializeResponse
 * takes the head from serializeHead and appends the body to the same string, so a plain reply can
 * go out in one write. Both consult statusCarriesBody, which keeps the announced length and the
 * bytes that follow in agreement.
 */
#include "tools/loopback_http/http_response.h"

#include <fmt/format.h>

namespace quorvane::loopback {

std::string reasonPhrase(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 413:
      return "Content Too Large";
    case 414:
      return "URI Too Long";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    default:
      // An unlisted code still gets a well-formed status line: 418 goes out as "HTTP/1.1 418
      // Status".
      return "Status";
  }
}

bool statusCarriesBody(int status) {
  return !((status >= 100 && status < 200) || status == 204 || status == 304);
}

std::string serializeHead(const HttpResponse& response, std::size_t contentLength, bool keepAlive) {
  std::string out;
  out.reserve(256);
  fmt::format_to(std::back_inserter(out), "HTTP/1.1 {} {}\r\n", response.status,
                 reasonPhrase(response.status));
  // List order is kept and a repeated name gives one line per entry.
  for (const auto& [name, value] : response.headers) {
    fmt::format_to(std::back_inserter(out), "{}: {}\r\n", name, value);
  }
  if (statusCarriesBody(response.status)) {
    fmt::format_to(std::back_inserter(out), "Content-Length: {}\r\n", contentLength);
  }
  // The second CRLF is the blank line that ends the head, so every header has to be written before
  // this.
  out += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
  return out;
}

std::string serializeResponse(const HttpResponse& response, bool keepAlive, bool headRequest) {
  // The length is the body's even for HEAD: a 20-byte body is announced as 20 though none of it
  // follows.
  std::string out = serializeHead(response, response.body.size(), keepAlive);
  if (statusCarriesBody(response.status) && !headRequest) out += response.body;
  return out;
}

}  // namespace quorvane::loopback
