#include <string.h>
#include <sys/random.h>

#include <cerrno>

#include "shell/secure_bytes.h"

namespace quorvane::shell {

bool fillRandom(std::span<unsigned char> bytes) {
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    // The kernel's CSPRNG; it blocks only before the pool is first seeded.
    const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    filled += static_cast<std::size_t>(got);
  }
  return true;
}

void wipeBytes(void* data, std::size_t size) {
  explicit_bzero(data, size);
}

}  // namespace quorvane::shell
