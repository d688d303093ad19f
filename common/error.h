#pragma once

#include <expected>
#include <string>
#include <utility>

namespace quorvane {

// What went wrong, so that callers act on the kind and never match texts. Shared by every
// module; what only one kind of failure knows (an HTTP reply's status) travels in that module's
// own type (platform/http_failure.h).
enum class ErrorKind {
  Invalid,     // the request could not be made as asked (bad address, unsafe header, bad id)
  Transport,   // connecting, sending or receiving failed
  Timeout,     // a time limit passed (connect, TLS handshake or the whole request)
  Tls,         // the TLS handshake or the peer's certificate failed
  HttpStatus,  // the platform answered with a status other than 200
  Decode,      // the reply body is not the record it should be
  Cancelled,   // the program is ending and the request was abandoned
  Storage,     // a local store (the claim history) could not be opened, read or written
  System,      // the system gave none of what a part needs to run (memory, descriptors, a thread)
};

// A failure carried as a value. The text is what callers format into their own
// messages, so it never holds a login cookie.
struct Error {
  std::string message;
  ErrorKind kind = ErrorKind::Invalid;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error{std::move(message)});
}

inline std::unexpected<Error> fail(ErrorKind kind, std::string message) {
  return std::unexpected(Error{std::move(message), kind});
}

}  // namespace quorvane
