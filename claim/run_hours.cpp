#include "claim/run_hours.h"

#include <fmt/format.h>

#include <ctime>

namespace quorvane::claim {

namespace {

using std::chrono::milliseconds;
using std::chrono::minutes;
constexpr milliseconds kDay = std::chrono::hours(24);

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

milliseconds systemTimeOfDay() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  const auto fraction = std::chrono::duration_cast<milliseconds>(
      now.time_since_epoch() - std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()));
  // A leap second (tm_sec 60) reads as the last second of its minute.
  const int second = local.tm_sec > 59 ? 59 : local.tm_sec;
  return std::chrono::hours(local.tm_hour) + minutes(local.tm_min) + std::chrono::seconds(second) +
         fraction;
}

std::optional<minutes> parseClockTime(std::string_view text) {
  if (text.size() != 5 || text[2] != ':') return std::nullopt;
  for (const std::size_t i : {0U, 1U, 3U, 4U}) {
    if (!isDigit(text[i])) return std::nullopt;
  }
  const int hour = (text[0] - '0') * 10 + (text[1] - '0');
  const int minute = (text[3] - '0') * 10 + (text[4] - '0');
  if (hour > 23 || minute > 59) return std::nullopt;
  return std::chrono::hours(hour) + minutes(minute);
}

std::string clockTimeText(minutes sinceMidnight) {
  const auto count = ((sinceMidnight.count() % 1440) + 1440) % 1440;
  return fmt::format("{:02}:{:02}", count / 60, count % 60);
}

Result<std::optional<RunHours>> readRunHours(std::string_view from, std::string_view until) {
  if (from.empty() && until.empty()) return std::optional<RunHours>{};
  const auto start = parseClockTime(from);
  const auto end = parseClockTime(until);
  if (!start || !end) return fail("run hours need a start and an end, each as HH:MM");
  return std::optional<RunHours>{RunHours{*start, *end}};
}

milliseconds untilRunHours(const RunHours& hours, milliseconds timeOfDay) {
  if (hours.from == hours.until) return milliseconds{0};
  const milliseconds from = hours.from;
  const milliseconds until = hours.until;
  const milliseconds now = ((timeOfDay % kDay) + kDay) % kDay;
  const bool inside = from < until ? (now >= from && now < until) : (now >= from || now < until);
  if (inside) return milliseconds{0};
  return ((from - now) % kDay + kDay) % kDay;
}

}  // namespace quorvane::claim
