#pragma once

#include <array>
#include <expected>
#include <filesystem>
#include <string>

namespace quorvane::shell::windows {

// The key the page seals the login cookies at rest with, on Windows: 32 random
// bytes kept in a file sealed by DPAPI under the user's account, where on
// Linux the system's secret store keeps it. Only the same user on the same
// machine can unseal the file; a copy of it elsewhere is useless.
using CookieKey = std::array<unsigned char, 32>;

enum class KeyFault {
  Unsealable,  // DPAPI refused to seal or unseal: a file sealed elsewhere, or tampered with
  Malformed,   // the file unsealed to something that is not a key
  Storage,     // the file could not be read or written
};

struct KeyError {
  KeyFault fault = KeyFault::Storage;
  std::string message;  // names the file, never the key
};

class ProtectedKeyFile {
 public:
  explicit ProtectedKeyFile(std::filesystem::path file) : file_(std::move(file)) {}

  // The key in the file; when there is no file yet, a new key, sealed and
  // written first. The key is made once: a file already there is never
  // replaced, not even one that cannot be unsealed (its cookies would be lost
  // for good), and when two starts race to make it, both answer the one that
  // reached the disk first.
  std::expected<CookieKey, KeyError> getOrCreate() const;

  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
};

}  // namespace quorvane::shell::windows
