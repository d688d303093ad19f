#pragma once

#include <cstdint>
#include <limits>

namespace quorvane::claim {

// Counts the platform reports are added up over a task's life; a hostile or broken reply must
// not wrap them round to a negative total.
inline std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) {
    return b > 0 ? std::numeric_limits<std::int64_t>::max()
                 : std::numeric_limits<std::int64_t>::min();
  }
  return sum;
}

}  // namespace quorvane::claim
