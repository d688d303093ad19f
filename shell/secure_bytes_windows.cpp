// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <limits>

#include "shell/secure_bytes.h"

namespace quorvane::shell {

bool fillRandom(std::span<unsigned char> bytes) {
  // BCryptGenRandom takes a ULONG count; a key is far below it.
  if (bytes.size() > std::numeric_limits<ULONG>::max()) return false;
  return BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                         BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
}

void wipeBytes(void* data, std::size_t size) {
  SecureZeroMemory(data, size);
}

}  // namespace quorvane::shell
