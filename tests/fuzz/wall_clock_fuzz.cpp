// Fuzzes parseWallClock against a reference reading built on std::chrono's
// calendar: both must accept the same texts and give the same instant. The
// input, split at line breaks, also drives the dispatch-time filter.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "claim/filters.h"
#include "fuzz_check.h"

namespace {

using quorvane::claim::WallClock;
using quorvane::fuzz::check;

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// The number in text[from, from + count) when all of it is digits.
std::optional<int> number(std::string_view text, std::size_t from, std::size_t count) {
  if (from + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = from; i < from + count; ++i) {
    if (!isDigit(text[i])) return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// "YYYY-MM-DD H:MM:SS" or "YYYY-MM-DD HH:MM:SS", then optionally '.' or ','
// and one or more digits; a real calendar date and time of day.
std::optional<WallClock> reference(std::string_view text) {
  if (text.size() < 18 || text[4] != '-' || text[7] != '-' || text[10] != ' ') return std::nullopt;
  const std::size_t hourDigits = text[12] == ':' ? 1 : 2;
  const std::size_t rest = 11 + hourDigits;  // the ':' before the minutes
  if (text.size() < rest + 6 || text[rest] != ':' || text[rest + 3] != ':') return std::nullopt;
  auto year = number(text, 0, 4);
  auto month = number(text, 5, 2);
  auto day = number(text, 8, 2);
  auto hour = number(text, 11, hourDigits);
  auto minute = number(text, rest + 1, 2);
  auto second = number(text, rest + 4, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;

  std::int32_t nanos = 0;
  const std::string_view fraction = text.substr(rest + 6);
  if (!fraction.empty()) {
    if ((fraction[0] != '.' && fraction[0] != ',') || fraction.size() < 2) return std::nullopt;
    for (std::size_t i = 1; i < fraction.size(); ++i) {
      if (!isDigit(fraction[i])) return std::nullopt;
    }
    for (std::size_t i = 1; i <= 9; ++i) {
      nanos = nanos * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
    }
  }

  using namespace std::chrono;
  const year_month_day date{std::chrono::year{*year}, std::chrono::month(*month),
                            std::chrono::day(*day)};
  if (!date.ok() || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  const auto days = (sys_days(date) - sys_days(std::chrono::year{0} / March / 1)).count();
  return WallClock{days * 86400 + *hour * 3600 + *minute * 60 + *second, nanos};
}

bool referenceFilter(std::string_view dispatch, std::string_view start, std::string_view end) {
  if (start.empty() && end.empty()) return true;
  auto when = reference(dispatch);
  if (!when) return false;
  if (auto from = reference(start); from && *when < *from) return false;
  if (auto until = reference(end); until && *when > *until) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  auto parsed = quorvane::claim::parseWallClock(input);
  auto expected = reference(input);
  check(parsed.has_value() == expected.has_value(), "parseWallClock accepts other texts");
  if (parsed) {
    check(parsed->seconds == expected->seconds, "parseWallClock gives another second");
    check(parsed->nanos == expected->nanos, "parseWallClock gives another fraction");
  }

  // Lines: dispatch time, start bound, end bound.
  const std::size_t first = input.find('\n');
  if (first == std::string_view::npos) return 0;
  const std::string_view dispatch = input.substr(0, first);
  std::string_view start = input.substr(first + 1);
  std::string_view end;
  if (const std::size_t second = start.find('\n'); second != std::string_view::npos) {
    end = start.substr(second + 1);
    start = start.substr(0, second);
  }
  check(quorvane::claim::filterByDispatchTime(dispatch, start, end) ==
            referenceFilter(dispatch, start, end),
        "filterByDispatchTime disagrees with the bounds");
  return 0;
}
