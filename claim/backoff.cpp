#include "claim/backoff.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <string>

namespace quorvane::claim {

bool asksToSlowDown(const platform::HttpFailure& failure) {
  return failure.kind == ErrorKind::HttpStatus &&
         (failure.httpStatus == 429 || failure.httpStatus == 503);
}

std::optional<std::chrono::seconds> parseRetryAfter(std::string_view value,
                                                    std::chrono::system_clock::time_point now) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  if (value.empty()) return std::nullopt;
  if (std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    std::uint64_t seconds = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    if (ec == std::errc::result_out_of_range) return std::chrono::seconds::max();
    if (ec != std::errc{} || end != value.data() + value.size()) return std::nullopt;
    const auto largest = static_cast<std::uint64_t>(std::chrono::seconds::max().count());
    return std::chrono::seconds(static_cast<std::int64_t>(std::min(seconds, largest)));
  }
  // libcurl reads every date form HTTP allows (IMF-fixdate and the two obsolete ones).
  const std::time_t when = curl_getdate(std::string(value).c_str(), nullptr);
  if (when == -1) return std::nullopt;
  // In whole seconds: the clock's nanoseconds end in 2262, and a date past that (9999, say)
  // would overflow into a wait of nothing. Rounding `now` down is the ceiling of the wait.
  const std::int64_t nowSeconds =
      std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
  std::int64_t wait = 0;
  if (__builtin_sub_overflow(static_cast<std::int64_t>(when), nowSeconds, &wait)) {
    wait = when > 0 ? std::numeric_limits<std::int64_t>::max() : 0;
  }
  return std::chrono::seconds(std::max<std::int64_t>(0, wait));
}

std::chrono::milliseconds backoffWait(std::string_view retryAfter, int refusals,
                                      std::chrono::system_clock::time_point now) {
  if (auto asked = parseRetryAfter(retryAfter, now)) {
    // Compared in seconds: a huge value would overflow as milliseconds.
    return std::min<std::chrono::seconds>(*asked, kMaxRetryAfter);
  }
  // Refusal 4 gives 3 doublings, 8 s; refusal 7 gives 64 s, cut to 60 s. The lower clamp keeps the
  // shift from going negative when the count is 0.
  const int doublings = std::clamp(refusals, 1, 32) - 1;
  const auto doubled = std::chrono::seconds(std::int64_t{1} << std::min(doublings, 20));
  return std::min<std::chrono::milliseconds>(doubled, kMaxDoubledWait);
}

}  // namespace quorvane::claim
