// Reading the sandbox platform's CA for a debug build: the file scripts/run has the sandbox
// write into a private folder. Trust is what a login cookie's safety rests on, so the file must
// be the user's own and writable by no one else, and it is only taken while the build's platform
// is on this machine: it can never make a real platform's address trust a certificate of ours.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace quorvane::app {

inline constexpr const char* kSandboxCaVariable = "QUORVANE_SANDBOX_CA";

struct SandboxCaError {
  enum class Kind {
    NotLocal,    // the platform address is not https on this machine
    Unreadable,  // missing, a symbolic link, or not to be opened
    NotPrivate,  // not a regular file of this user's, or writable by others
    NotACertificate,
  };
  Kind kind;
  std::string message;
};

// The PEM text of `caFile`, when `baseAddress` is https://127.0.0.1, https://localhost or
// https://[::1] (an optional port) and the file passes the checks above.
std::expected<std::string, SandboxCaError> readSandboxCa(const std::string& caFile,
                                                         std::string_view baseAddress);

}  // namespace quorvane::app
