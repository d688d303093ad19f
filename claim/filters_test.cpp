/*
 * Checks the keyword filter, the lower-casing, the time parser and the time-range filter, mostly
 * through tables of inputs and expected answers. Each failure message carries the input, so the
 * failing row can be told from the output. The parser's tests cover accepted layout, ordering and
 * day arithmetic separately, because the range filter builds on all three.
 */
#include "claim/filters.h"

#include <gtest/gtest.h>

namespace quorvane::claim {
namespace {

using Words = std::vector<std::string>;

TEST(FilterByKeywords, Table) {
  struct Case {
    const char* brief;
    Words include;
    Words exclude;
    bool keep;
  };
  // The rows pin the precedence as well as the matching: "chem" with exclude "Review" drops the
  // brief although the include matches. A blank exclude is harmless, while an include list of
  // blanks alone drops the item.
  const Case cases[] = {
      {"", {}, {}, true},
      {"anything", {}, {}, true},
      {"Chemistry review", {"CHEM"}, {}, true},
      {"Chemistry review", {"physics", "REVIEW"}, {}, true},
      {"Chemistry review", {"physics"}, {}, false},
      {"Chemistry review", {"chem"}, {"Review"}, false},
      {"Chemistry review", {}, {""}, true},
      {"Chemistry review", {"", ""}, {}, false},
      {"", {"chem"}, {}, false},
      {"高中化学期中复习", {"化学"}, {}, true},
      {"高中化学期中复习", {"物理"}, {}, false},
      {"高中化学期中复习", {"化学"}, {"期中"}, false},
      {"ÄRZTE Übung", {"ärzte"}, {}, true},  // non-ASCII capitals
      {"ΣΟΦΙΑ", {"σοφια"}, {}, true},
      {"ПРИВЕТ мир", {}, {"привет"}, false},
      {"subword", {"word"}, {}, true},  // not whole words only
  };
  for (const auto& c : cases) {
    EXPECT_EQ(filterByKeywords(c.brief, c.include, c.exclude), c.keep) << c.brief;
  }
}

TEST(ToLowerUnicode, MapsPerCharacterAndReplacesInvalidBytes) {
  // The sharp s is already lower case and stays one character; it is not expanded to "ss".
  EXPECT_EQ(toLowerUnicode("ÀÉÎ Straße ABC"), "àéî straße abc");
  // The literal is split because a hex escape takes in every hex digit that follows, and B is one.
  EXPECT_EQ(toLowerUnicode("a\xff"
                           "B"),
            "a\xEF\xBF\xBD"
            "b");
}

TEST(ParseWallClock, AcceptsTheLayoutOnly) {
  // Covers leap days in an ordinary leap year and in 2000, a one-digit hour, and both fraction
  // separators, with one and with nine digits.
  const char* good[] = {
      "2024-05-01 08:30:00",           "2024-05-01 8:30:00",  "2024-05-01 23:59:59",
      "2024-02-29 00:00:00",           "2000-02-29 12:00:00", "2024-05-01 08:30:00.5",
      "2024-05-01 08:30:00,123456789", "2024-12-31 00:00:00", "0001-01-01 00:00:00",
  };
  for (const char* text : good) EXPECT_TRUE(parseWallClock(text).has_value()) << text;
  // Each row departs from the layout or a range in one place. Among them are a three-digit hour, a
  // trailing space, a separator with no fraction digits, 29 February in 1900, which is not a leap
  // year, and full-width digits, which are not ASCII.
  const char* bad[] = {
      "",
      "2024/05/01 08:30:00",
      "2024-5-01 08:30:00",
      "2024-05-1 08:30:00",
      "24-05-01 08:30:00",
      "2024-05-01T08:30:00",
      "2024-05-01 08:30",
      "2024-05-01 08:3:00",
      "2024-05-01 08:30:0",
      "2024-05-01 008:30:00",
      "2024-05-01  08:30:00",
      " 2024-05-01 08:30:00",
      "2024-05-01 08:30:00 ",
      "2024-05-01 08:30:00.",
      "2024-05-01 08:30:00Z",
      "2024-13-01 08:30:00",
      "2024-00-01 08:30:00",
      "2024-05-00 08:30:00",
      "2024-04-31 08:30:00",
      "2023-02-29 08:30:00",
      "1900-02-29 08:30:00",
      "2024-05-01 24:00:00",
      "2024-05-01 08:60:00",
      "2024-05-01 08:30:60",
      "２０２４-05-01 08:30:00",
  };
  for (const char* text : bad) EXPECT_FALSE(parseWallClock(text).has_value()) << text;
}

// The readings rise step by step, starting with a gap of a single nanosecond. The one-digit hour
// in the third would sort after "2024-05-01 10:00:00" as text, so the order must come from the
// parsed values.
TEST(ParseWallClock, OrdersReadingsIncludingFractions) {
  auto a = parseWallClock("2024-05-01 08:30:00");
  auto b = parseWallClock("2024-05-01 08:30:00.000000001");
  auto c = parseWallClock("2024-05-01 9:00:00");
  auto d = parseWallClock("2024-05-02 00:00:00");
  auto e = parseWallClock("2025-01-01 00:00:00");
  // Stops the test before an empty optional could be dereferenced below.
  ASSERT_TRUE(a && b && c && d && e);
  EXPECT_LT(*a, *b);
  EXPECT_LT(*b, *c);
  EXPECT_LT(*c, *d);
  EXPECT_LT(*d, *e);
  // Different separators and a trailing zero still scale to the same 500000000 nanoseconds.
  EXPECT_EQ(*parseWallClock("2024-05-01 08:30:00.50"), *parseWallClock("2024-05-01 08:30:00,5"));
}

TEST(ParseWallClock, CountsDaysBeforeMarchOfYearZero) {
  struct Case {
    const char* earlier;
    const char* later;
    std::int64_t seconds;  // between the two
  };
  // Year 0 is a leap year, so January and February hold 31 + 29 = 60 days. The last row crosses a
  // New Year inside the final March-based year of a 400-year era, which ends only with February
  // 400.
  const Case cases[] = {
      {"0000-02-29 23:59:59", "0000-03-01 00:00:00", 1},
      {"0000-01-01 00:00:00", "0000-03-01 00:00:00", 60 * 86400},
      {"0000-12-31 00:00:00", "0001-01-01 00:00:00", 86400},
      {"0399-12-31 00:00:00", "0400-01-01 00:00:00", 86400},
  };
  for (const auto& c : cases) {
    auto earlier = parseWallClock(c.earlier);
    auto later = parseWallClock(c.later);
    ASSERT_TRUE(earlier && later) << c.earlier;
    EXPECT_EQ(later->seconds - earlier->seconds, c.seconds) << c.earlier << " .. " << c.later;
  }
  // Pins the zero point itself; the differences above would still hold if every reading were
  // shifted by the same amount.
  EXPECT_EQ(parseWallClock("0000-03-01 00:00:00")->seconds, 0);
}

TEST(FilterByDispatchTime, Table) {
  struct Case {
    const char* time;
    const char* start;
    const char* end;
    bool keep;
  };
  // Bounds are met exactly and then missed by a second or a millisecond. An unreadable start lets
  // a readable time through but still drops an empty or unreadable one, because the item's time is
  // checked first. With start after end no time fits.
  const Case cases[] = {
      {"", "", "", true},
      {"garbage", "", "", true},
      {"2024-05-01 08:00:00", "2024-05-01 08:00:00", "", true},
      {"2024-05-01 07:59:59", "2024-05-01 08:00:00", "", false},
      {"", "2024-05-01 08:00:00", "", false},
      {"2024-05-01 18:00:00", "", "2024-05-01 18:00:00", true},
      {"2024-05-01 18:00:01", "", "2024-05-01 18:00:00", false},
      {"2024-05-01 18:00:00.001", "", "2024-05-01 18:00:00", false},
      {"2024-05-01 12:00:00", "2024-05-01 08:00:00", "2024-05-01 18:00:00", true},
      {"1999-01-01 00:00:00", "not a time", "", true},
      {"", "not a time", "", false},
      {"bad", "not a time", "", false},
      {"2024/05/01 08:30:00", "2024-01-01 00:00:00", "", false},
      {"2024-05-01 8:30:00", "2024-05-01 08:30:00", "2024-05-01 08:30:00", true},
      {"2024-05-01 12:00:00", "2024-05-02 00:00:00", "2024-05-01 00:00:00", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(filterByDispatchTime(c.time, c.start, c.end), c.keep)
        << c.time << " | " << c.start << " | " << c.end;
  }
}

}  // namespace
}  // namespace quorvane::claim
