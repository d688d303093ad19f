/*
 * Accepts an address by its exact lower-case scheme, then by the character after it, then by a
 * scan of its bytes.
 */
#include "shell/external_address.h"

#include <algorithm>

namespace quorvane::shell {

bool isWebAddress(std::string_view address) {
  std::string_view rest;
  if (address.starts_with("https://")) {
    rest = address.substr(8);
  } else if (address.starts_with("http://")) {
    rest = address.substr(7);
  } else {
    return false;
  }
  // A host must follow: "https:///etc" is a path in disguise.
  if (rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#') {
    return false;
  }
  // Compared as unsigned: where char is signed, bytes from 0x80 up would be negative and count as
  // control characters.
  return std::ranges::none_of(address, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7f;
  });
}

}  // namespace quorvane::shell
