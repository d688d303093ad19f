// The daily hours a task claims in, in local time. Outside them its ticks start
// no pass; an end before the start runs across midnight.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"

namespace quorvane::claim {

struct RunHours {
  std::chrono::minutes from{0};   // since local midnight, inclusive
  std::chrono::minutes until{0};  // exclusive; equal to `from`: the whole day
  auto operator<=>(const RunHours&) const = default;
};

// The time since local midnight. The engine reads the local clock only through
// one of these, so that tests can set the hour.
using LocalClock = std::function<std::chrono::milliseconds()>;
// The system's local time of day.
std::chrono::milliseconds systemTimeOfDay();

// "HH:MM" (00:00 to 23:59, two digits each) as minutes since midnight.
std::optional<std::chrono::minutes> parseClockTime(std::string_view text);
// Minutes since midnight as "HH:MM".
std::string clockTimeText(std::chrono::minutes sinceMidnight);

// The hours of a configuration: none when both texts are empty; an error when
// only one is set or either is no HH:MM time.
Result<std::optional<RunHours>> readRunHours(std::string_view from, std::string_view until);

// How long until the hours begin at `timeOfDay`; zero inside them.
std::chrono::milliseconds untilRunHours(const RunHours& hours, std::chrono::milliseconds timeOfDay);

}  // namespace quorvane::claim
