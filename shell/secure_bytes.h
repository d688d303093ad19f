#pragma once

#include <cstddef>
#include <span>

// The two things key material needs from the system: random bytes fit for a
// key, and a way to overwrite memory that held one which the compiler may not
// drop as a dead store. One file per system implements them
// (secure_bytes_posix.cpp, secure_bytes_windows.cpp).
namespace quorvane::shell {

// Fills `bytes` from the system's CSPRNG; false when it gave none.
[[nodiscard]] bool fillRandom(std::span<unsigned char> bytes);

// Overwrites `size` bytes at `data` with zeros.
void wipeBytes(void* data, std::size_t size);

}  // namespace quorvane::shell
