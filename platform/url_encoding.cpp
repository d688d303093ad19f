#include "platform/url_encoding.h"

namespace quorvane::platform {

namespace {

bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '~';
}

std::string escape(std::string_view text, bool spaceAsPlus) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (isUnreserved(c)) {
      out += static_cast<char>(c);
    } else if (c == ' ' && spaceAsPlus) {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0f];
    }
  }
  return out;
}

}  // namespace

std::string escapeQueryComponent(std::string_view text) {
  return escape(text, true);
}

std::string escapePathSegment(std::string_view text) {
  // "." and ".." are dot segments: left as they are, the address would be folded into another
  // path of the platform (by libcurl, or by any server), taking the cookie there.
  if (text == ".") return "%2E";
  if (text == "..") return "%2E%2E";
  return escape(text, false);
}

}  // namespace quorvane::platform
