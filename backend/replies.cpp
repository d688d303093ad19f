#include "backend/replies.h"

#include <fmt/format.h>

#include <ctime>

#include "backend/utc_offset.h"

namespace quorvane::backend {

nlohmann::json toJson(const MultiTaskResponse& reply) {
  return wire::write(reply);
}

nlohmann::json toJson(const AutoClaimResponse& reply) {
  return wire::write(reply);
}

nlohmann::json toJson(const TaskInfo& info) {
  return wire::write(info);
}

nlohmann::json toJson(const MultiTaskListResponse& reply) {
  return wire::write(reply);
}

nlohmann::json toJson(const AutoClaimStatusResponse& reply) {
  return wire::write(reply);
}

std::string rfc3339Local(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto sinceEpoch = when.time_since_epoch();
  // Rounds down, not toward zero, so the remainder is never negative: half a second before 1970
  // becomes -1 s plus 500,000,000 ns.
  auto wholeSeconds = floor<seconds>(sinceEpoch);
  auto nanos = duration_cast<nanoseconds>(sinceEpoch - wholeSeconds).count();
  std::time_t t = static_cast<std::time_t>(wholeSeconds.count());
  std::tm local{};
  localtime_r(&t, &local);

  std::string text =
      fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  if (nanos != 0) {
    // Padding to nine digits keeps the leading zeros: 1000 ns gives "000001000", trimmed to
    // "000001". The trimming stops in time because nanos is not zero here.
    std::string fraction = fmt::format("{:09}", nanos);
    while (fraction.back() == '0') fraction.pop_back();
    text += '.';
    text += fraction;
  }
  const long offset = utcOffsetSeconds(t, local);
  if (offset == 0) {
    text += 'Z';
  } else {
    // The sign is written separately, so hours and minutes come from the absolute value: -9000 s
    // gives 2 h and 30 min, "-02:30".
    const long magnitude = offset < 0 ? -offset : offset;
    text += fmt::format("{}{:02}:{:02}", offset < 0 ? '-' : '+', magnitude / 3600,
                        (magnitude % 3600) / 60);
  }
  return text;
}

namespace {

// Reads `count` digits at `at`, or nullopt.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

std::optional<std::chrono::system_clock::time_point> readRfc3339(std::string_view text) {
  using namespace std::chrono;
  const auto year = digits(text, 0, 4);
  const auto month = digits(text, 5, 2);
  const auto day = digits(text, 8, 2);
  const auto hour = digits(text, 11, 2);
  const auto minute = digits(text, 14, 2);
  const auto second = digits(text, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second || text[4] != '-' || text[7] != '-' ||
      (text[10] != 'T' && text[10] != 't') || text[13] != ':' || text[16] != ':' || *hour > 23 ||
      *minute > 59 || *second > 60) {
    return std::nullopt;
  }
  const year_month_day date{std::chrono::year(*year), std::chrono::month(*month),
                            std::chrono::day(*day)};
  if (!date.ok()) return std::nullopt;
  std::size_t at = 19;
  nanoseconds fraction{0};
  if (at < text.size() && text[at] == '.') {
    std::size_t end = ++at;
    while (end < text.size() && end - at < 9 && text[end] >= '0' && text[end] <= '9') ++end;
    if (end == at) return std::nullopt;
    auto nanos = *digits(text, at, end - at);
    for (std::size_t scale = end - at; scale < 9; ++scale) nanos *= 10;
    fraction = nanoseconds(nanos);
    at = end;
  }
  seconds offset{0};
  if (at + 1 == text.size() && (text[at] == 'Z' || text[at] == 'z')) {
    at += 1;
  } else if (at + 6 == text.size() && (text[at] == '+' || text[at] == '-') && text[at + 3] == ':') {
    const auto offsetHours = digits(text, at + 1, 2);
    const auto offsetMinutes = digits(text, at + 4, 2);
    if (!offsetHours || !offsetMinutes || *offsetHours > 23 || *offsetMinutes > 59) {
      return std::nullopt;
    }
    offset = hours(*offsetHours) + minutes(*offsetMinutes);
    if (text[at] == '-') offset = -offset;
  } else {
    return std::nullopt;
  }
  const auto local = sys_days(date) + hours(*hour) + minutes(*minute) + seconds(*second);
  return time_point_cast<system_clock::duration>(local - offset + fraction);
}

}  // namespace quorvane::backend
