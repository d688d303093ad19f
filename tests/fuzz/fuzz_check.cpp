/*
 * Prints the broken property's text, flushes it, then aborts so the fuzzer notices.
 */
#include "fuzz_check.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

namespace quorvane::fuzz {

void propertyBroken(std::string_view what) {
  fmt::print(stderr, "fuzz property broken: {}\n", what);
  std::fflush(stderr);
  std::abort();
}

}  // namespace quorvane::fuzz
