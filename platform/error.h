#pragma once

#include <expected>
#include <string>
#include <utility>

namespace quorvane {

// A failure carried as a value. The text is what callers format into their own
// messages, so it never holds a login cookie.
struct Error {
  std::string message;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error{std::move(message)});
}

}  // namespace quorvane
