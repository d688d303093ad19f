#pragma once

#include <cstddef>
#include <string>

namespace quorvane::devserver {

// `bytes` bytes from the system's secure random source, in lower-case hex;
// empty when the source fails (never a predictable value instead).
std::string randomHex(std::size_t bytes);

}  // namespace quorvane::devserver
