#include "claim/filters.h"

#include <utf8proc.h>

namespace quorvane::claim {

std::string toLowerUnicode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  utf8proc_ssize_t remaining = static_cast<utf8proc_ssize_t>(text.size());
  while (remaining > 0) {
    utf8proc_int32_t codepoint = 0;
    utf8proc_ssize_t length = utf8proc_iterate(bytes, remaining, &codepoint);
    // A decoding error still has to use up one byte, or the loop would never end: the bytes 61 FF
    // 42 become a, U+FFFD, b.
    if (length <= 0) {
      codepoint = 0xFFFD;
      length = 1;
    } else {
      codepoint = utf8proc_tolower(codepoint);
    }
    // Four bytes hold the longest UTF-8 sequence. The output can outgrow the reserved size, since
    // one bad byte turns into three.
    utf8proc_uint8_t encoded[4];
    utf8proc_ssize_t written = utf8proc_encode_char(codepoint, encoded);
    out.append(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(written));
    bytes += length;
    remaining -= length;
  }
  return out;
}

bool filterByKeywords(std::string_view brief, const std::vector<std::string>& include,
                      const std::vector<std::string>& exclude) {
  const std::string lowered = toLowerUnicode(brief);
  for (const auto& keyword : exclude) {
    // An empty string is found at position 0 of any text, so without this skip one blank exclude
    // entry would drop every item.
    if (keyword.empty()) continue;
    if (lowered.find(toLowerUnicode(keyword)) != std::string::npos) return false;
  }
  if (include.empty()) return true;
  for (const auto& keyword : include) {
    if (keyword.empty()) continue;
    if (lowered.find(toLowerUnicode(keyword)) != std::string::npos) return true;
  }
  // Also reached when include holds nothing but empty strings: the list itself is not empty, so
  // the item is dropped.
  return false;
}

namespace {

class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  // Too few digits leave the position unmoved. Reading stops at max, so "008" with max 2 gives 0
  // and leaves the 8 for the next literal to refuse. Callers ask for at most four digits, so value
  // cannot overflow.
  std::optional<int> digits(std::size_t min, std::size_t max) {
    std::size_t count = 0;
    int value = 0;
    while (count < max && pos_ + count < text_.size() && isDigit(text_[pos_ + count])) {
      value = value * 10 + (text_[pos_ + count] - '0');
      ++count;
    }
    if (count < min) return std::nullopt;
    pos_ += count;
    return value;
  }

  bool literal(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  bool atEnd() const { return pos_ == text_.size(); }

  // Fraction digits after '.' or ','; only the first nine count.
  std::optional<std::int32_t> fraction() {
    std::int32_t nanos = 0;
    std::size_t count = 0;
    while (pos_ < text_.size() && isDigit(text_[pos_])) {
      // Digits past the ninth are consumed but dropped, which keeps nanos below 1000000000 and
      // lets the end check succeed.
      if (count < 9) nanos = nanos * 10 + (text_[pos_] - '0');
      ++count;
      ++pos_;
    }
    if (count == 0) return std::nullopt;
    // Scales a short fraction up to nanoseconds: "5" and "50" both give 500000000.
    for (std::size_t i = count; i < 9; ++i) nanos *= 10;
    return nanos;
  }

 private:
  static bool isDigit(char c) { return c >= '0' && c <= '9'; }
  std::string_view text_;
  std::size_t pos_ = 0;
};

bool isLeap(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month indexes the table, so it must already be known to lie in 1 to 12.
int daysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeap(year) ? 29 : kDays[month - 1];
}

// Days since 0000-03-01 (civil calendar; see Howard Hinnant's days_from_civil).
std::int64_t daysFromCivil(int year, int month, int day) {
  // Counting years from March puts the leap day last, where it shifts no other month's offset.
  year -= month <= 2 ? 1 : 0;
  // Floor division: January and February of year 0 belong to era -1, and
  // truncation would fold them onto the days after 0000-03-01.
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t yearOfEra = year - era * 400;
  // March counts as month 0 here: 1 May gives (153 * 2 + 2) / 5 = 61, the 31 + 30 days before it.
  const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra;
}

}  // namespace

std::optional<WallClock> parseWallClock(std::string_view text) {
  Cursor cursor(text);
  auto year = cursor.digits(4, 4);
  if (!year || !cursor.literal('-')) return std::nullopt;
  auto month = cursor.digits(2, 2);
  if (!month || !cursor.literal('-')) return std::nullopt;
  auto day = cursor.digits(2, 2);
  if (!day || !cursor.literal(' ')) return std::nullopt;
  auto hour = cursor.digits(1, 2);
  if (!hour || !cursor.literal(':')) return std::nullopt;
  auto minute = cursor.digits(2, 2);
  if (!minute || !cursor.literal(':')) return std::nullopt;
  auto second = cursor.digits(2, 2);
  if (!second) return std::nullopt;
  std::int32_t nanos = 0;
  if (cursor.literal('.') || cursor.literal(',')) {
    auto fraction = cursor.fraction();
    if (!fraction) return std::nullopt;
    nanos = *fraction;
  }
  if (!cursor.atEnd()) return std::nullopt;
  if (*month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(*year, *month) || *hour > 23 ||
      *minute > 59 || *second > 59) {
    return std::nullopt;
  }
  const std::int64_t seconds = daysFromCivil(*year, *month, *day) * 86400 +
                               std::int64_t{*hour} * 3600 + std::int64_t{*minute} * 60 + *second;
  return WallClock{seconds, nanos};
}

bool filterByDispatchTime(std::string_view dispatchTime, std::string_view start,
                          std::string_view end) {
  if (start.empty() && end.empty()) return true;
  if (dispatchTime.empty()) return false;
  auto when = parseWallClock(dispatchTime);
  if (!when) return false;
  if (!start.empty()) {
    // Both sides are compared with their fractions, so 18:00:00.001 is already past an end of
    // 18:00:00.
    if (auto from = parseWallClock(start); from && *when < *from) return false;
  }
  if (!end.empty()) {
    if (auto until = parseWallClock(end); until && *when > *until) return false;
  }
  return true;
}

}  // namespace quorvane::claim
