#include "claim/backoff.h"

#include <gtest/gtest.h>

namespace quorvane::claim {
namespace {

using namespace std::chrono_literals;
using std::chrono::system_clock;

// 2026-12-16 08:00:00 UTC.
const system_clock::time_point kNow = system_clock::from_time_t(1'797'408'000);

TEST(BackoffWait, RetryAfterWhenItReadsElseDoublingWaits) {
  struct Case {
    const char* name;
    std::string retryAfter;
    int refusals;
    std::chrono::milliseconds wait;
  };
  const std::vector<Case> cases{
      {"seconds", "5", 1, 5s},
      {"seconds with blanks", " 12\t", 3, 12s},
      {"zero seconds", "0", 1, 0s},
      {"seconds over the cap", "3600", 1, 10min},
      {"seconds past any clock", "99999999999999999999999", 1, 10min},
      {"a date 30 s ahead", "Wed, 16 Dec 2026 08:00:30 GMT", 1, 30s},
      {"a date already past", "Wed, 16 Dec 2026 07:59:00 GMT", 4, 0s},
      {"a date a day ahead, capped", "Thu, 17 Dec 2026 08:00:00 GMT", 1, 10min},
      {"an obsolete date form", "Wednesday, 16-Dec-26 08:01:00 GMT", 1, 60s},
      {"a date past the clock's nanoseconds, capped", "Fri, 31 Dec 9999 23:59:59 GMT", 1, 10min},
      {"a date just past 2262, capped", "Sat, 12 Apr 2262 00:00:00 GMT", 1, 10min},
      {"absent, first refusal", "", 1, 1s},
      {"absent, second", "", 2, 2s},
      {"absent, fourth", "", 4, 8s},
      {"absent, sixth", "", 6, 32s},
      {"absent, seventh reaches the cap", "", 7, 60s},
      {"absent, far past the cap", "", 40, 60s},
      {"unreadable counts as absent", "soon", 3, 4s},
      {"a negative number is not delta-seconds", "-5", 1, 1s},
      {"a fraction is not delta-seconds", "1.5", 2, 2s},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(backoffWait(c.retryAfter, c.refusals, kNow), c.wait) << c.name;
  }
}

TEST(ParseRetryAfter, ADateAPartSecondAheadWaitsTheWholeSecond) {
  EXPECT_EQ(parseRetryAfter("Wed, 16 Dec 2026 08:00:01 GMT", kNow + 500ms), 1s);
  EXPECT_EQ(parseRetryAfter("Wed, 16 Dec 2026 08:00:01 GMT", kNow + 1s), 0s);
}

TEST(AsksToSlowDown, OnlyTooManyRequestsAndUnavailable) {
  struct Case {
    platform::HttpFailure error;
    bool slowDown;
  };
  const std::vector<Case> cases{
      {platform::HttpFailure{{"", ErrorKind::HttpStatus}, 429}, true},
      {platform::HttpFailure{{"", ErrorKind::HttpStatus}, 503}, true},
      {platform::HttpFailure{{"", ErrorKind::HttpStatus}, 500}, false},
      {platform::HttpFailure{{"", ErrorKind::HttpStatus}, 502}, false},
      {platform::HttpFailure{{"", ErrorKind::Transport}, 0}, false},
      {platform::HttpFailure{{"", ErrorKind::Timeout}, 429}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(asksToSlowDown(c.error), c.slowDown) << c.error.httpStatus;
  }
}

}  // namespace
}  // namespace quorvane::claim
