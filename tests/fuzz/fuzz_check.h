#pragma once

#include <string_view>

// A property every fuzz target checks: a broken one is reported like a crash
// (libFuzzer keeps the input), with the property's text and nothing of the input.
namespace quorvane::fuzz {

[[noreturn]] void propertyBroken(std::string_view what);

inline void check(bool holds, std::string_view what) {
  if (!holds) propertyBroken(what);
}

}  // namespace quorvane::fuzz
