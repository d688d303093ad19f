#pragma once

#include <string_view>

namespace quorvane::fake {

// A header element without the blanks HTTP allows around it ("gzip ; q=0.5", "a=1; b=2").
inline std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace quorvane::fake
