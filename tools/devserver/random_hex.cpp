/*
 * Turns bytes from OpenSSL's random source into text, two digits per byte with the high half
 * first: 0x3f becomes "3f".
 */
#include "tools/devserver/random_hex.h"

#include <openssl/rand.h>

#include <vector>

namespace quorvane::devserver {

std::string randomHex(std::size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  // RAND_bytes reports success with 1 alone.
  if (RAND_bytes(raw.data(), static_cast<int>(raw.size())) != 1) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes * 2);
  for (unsigned char b : raw) {
    out += kHex[b >> 4];
    out += kHex[b & 0x0f];
  }
  return out;
}

}  // namespace quorvane::devserver
