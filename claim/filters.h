#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The two item filters of a claim pass. Pure functions: no state, no locks,
// no failures; each answers keep (true) or drop (false).
namespace quorvane::claim {

// Drops an item whose brief holds any exclude keyword, then keeps it when the
// include list is empty or the brief holds any include keyword. Matching is a
// substring search after Unicode lower-casing; empty keywords are skipped.
bool filterByKeywords(std::string_view brief, const std::vector<std::string>& include,
                      const std::vector<std::string>& exclude);

// Keeps an item whose dispatch time lies within [start, end], both inclusive.
// Empty start and end keep everything; an empty or unreadable item time is
// dropped once a bound is set; an unreadable bound is ignored.
bool filterByDispatchTime(std::string_view dispatchTime, std::string_view start,
                          std::string_view end);

// Unicode lower-case mapping, character by character; invalid UTF-8 bytes
// become U+FFFD.
std::string toLowerUnicode(std::string_view text);

// A wall-clock reading without a zone, comparable.
struct WallClock {
  std::int64_t seconds = 0;  // since 0000-03-01, proleptic Gregorian
  std::int32_t nanos = 0;
  auto operator<=>(const WallClock&) const = default;
};

// "2024-05-01 08:30:00": four-digit year, two-digit month, day, minute and
// second, a one- or two-digit hour, an optional fraction after the seconds
// ('.' or ',' and digits), nothing else; out-of-range values do not parse.
std::optional<WallClock> parseWallClock(std::string_view text);

}  // namespace quorvane::claim
