// How long a claimer stays quiet when the platform asks it to slow down.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "platform/http_failure.h"

namespace quorvane::claim {

// The longest wait a Retry-After may ask for; a larger one is cut to this.
inline constexpr std::chrono::minutes kMaxRetryAfter{10};
// Without a Retry-After: 1 s, doubling with each further refusal, up to this.
inline constexpr std::chrono::seconds kMaxDoubledWait{60};

// HTTP 429 (too many requests) or 503 (unavailable): the platform asking for fewer requests.
bool asksToSlowDown(const platform::HttpFailure& failure);

// A Retry-After value: delta-seconds or an HTTP date (taken against `now`); nullopt when it is
// neither. A date already past waits nothing.
std::optional<std::chrono::seconds> parseRetryAfter(std::string_view value,
                                                    std::chrono::system_clock::time_point now);

// The wait after the `refusals`-th refusal in a row (from 1): the Retry-After when it reads,
// capped at kMaxRetryAfter, else 1 s doubled per refusal up to kMaxDoubledWait.
std::chrono::milliseconds backoffWait(std::string_view retryAfter, int refusals,
                                      std::chrono::system_clock::time_point now);

}  // namespace quorvane::claim
