/*
 * Checks the reading rules on small literal texts: what counts as one value, how deep it may nest,
 * which key a field matches, which numbers are integers and how a reader fails. Where a test loops
 * over cases, the failure message carries the text at fault. Each test builds its own values, so
 * the tests do not depend on their order.
 */
#include "platform/json_reading.h"

#include <gtest/gtest.h>

namespace quorvane::json_reading {
namespace {

TEST(ParseSingleValue, AcceptsOneValueWithWhiteSpaceAround) {
  auto value = parseSingleValue(" \n{\"a\":1}\t ");
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ((*value)["a"], 1);
}

TEST(ParseSingleValue, RefusesAnythingButExactlyOneValue) {
  for (const char* text : {"", "   ", "{} {}", "1 2", "{\"a\":1} x", "<html></html>", "{\"a\":}"}) {
    EXPECT_FALSE(parseSingleValue(text).has_value()) << text;
  }
}

TEST(ParseSingleValue, RefusesNestingDeeperThan512Levels) {
  struct Case {
    std::string text;
    bool accepted;
  };
  auto nested = [](std::size_t levels, const char* open, const char* close) {
    std::string text;
    for (std::size_t i = 0; i < levels; ++i) text += open;
    for (std::size_t i = 0; i < levels; ++i) text += close;
    return text;
  };
  // In the object case each opener is 5 bytes, so offset 512 * 5 = 2560 lies between openers and
  // closers; the 1 put there gives the innermost member its value.
  const Case cases[] = {
      {nested(512, "[", "]"), true},
      {nested(513, "[", "]"), false},
      {nested(512, "{\"a\":", "}").replace(512 * 5, 0, "1"), true},
      {nested(100000, "[", "]"), false},  // deep enough to overflow the stack if parsed
      {"[\"" + std::string(1000, '[') + "\"]", true},      // brackets inside a text do not nest
      {"[\"\\\"" + std::string(1000, '{') + "\"]", true},  // nor after an escaped quote
  };
  for (const auto& c : cases) {
    auto value = parseSingleValue(c.text);
    EXPECT_EQ(value.has_value(), c.accepted) << c.text.substr(0, 40);
    if (!c.accepted) {
      // The exact text shows that the nesting scan refused the input, not the parser.
      EXPECT_EQ(value.error().message, "json: nested deeper than 512 levels");
    }
  }
}

TEST(FindMember, PrefersExactKeyThenIgnoresLetterCase) {
  auto object = nlohmann::json::parse(R"({"ERRNO": 1, "errno": 2, "ErrMsg": "x"})");
  // "ERRNO" sorts before "errno", so a search that only ignored case would give 1.
  EXPECT_EQ(*findMember(object, "errno"), 2);
  EXPECT_EQ(*findMember(object, "errmsg"), "x");
  EXPECT_EQ(findMember(object, "data"), nullptr);
}

struct IntegerCase {
  const char* json;
  std::optional<std::int64_t> expected;
};

TEST(ExactInteger, TakesOnlyIntegerLiteralsWithinInt64) {
  // 2.0 and 1e3 are whole numbers but parse as doubles: the form of the literal decides, not its
  // value.
  const IntegerCase cases[] = {
      {"0", 0},
      {"-3", -3},
      {"9007199254740993", 9007199254740993LL},  // 2^53 + 1: not representable as a double
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},  // one above int64
      {"1.5", std::nullopt},
      {"2.0", std::nullopt},
      {"1e3", std::nullopt},
      {"\"2\"", std::nullopt},
      {"true", std::nullopt},
      {"null", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(exactInteger(nlohmann::json::parse(c.json)), c.expected) << c.json;
  }
}

TEST(RecordReader, FirstFailureSticksAndNamesTheField) {
  std::int64_t number = 7;
  std::string text = "keep";
  auto value = nlohmann::json::parse(R"({"n": "not a number", "t": "changed"})");
  // "n" fails before "t" is reached, so `text` must keep its value although "t" holds a valid
  // string.
  auto done = RecordReader(value, "Thing").integer("n", number).text("t", text).finish();
  ASSERT_FALSE(done.has_value());
  EXPECT_NE(done.error().message.find("Thing.n"), std::string::npos) << done.error().message;
  EXPECT_EQ(text, "keep");  // later fields are not read once one failed
}

TEST(RecordReader, NullRecordAndNullMembersLeaveZeroValues) {
  std::int64_t number = 0;
  std::optional<std::vector<std::string>> list;
  // nullptr becomes a temporary null value that lives until the end of the full expression, long
  // enough for the reader's reference.
  EXPECT_TRUE(RecordReader(nullptr, "Thing").integer("n", number).finish().has_value());
  auto value = nlohmann::json::parse(R"({"n": null, "l": null})");
  EXPECT_TRUE(RecordReader(value, "Thing").integer("n", number).textList("l", list).finish());
  EXPECT_EQ(number, 0);
  // An absent list stays nullopt, which differs from the empty vector that [] would give.
  EXPECT_FALSE(list.has_value());
}

TEST(RecordReader, RefusesNonObjectRecords) {
  std::int64_t number = 0;
  for (const char* text : {"[]", "1", "\"x\"", "true"}) {
    EXPECT_FALSE(RecordReader(nlohmann::json::parse(text), "Thing").integer("n", number).finish())
        << text;
  }
}

TEST(NumbersAsDoubles, ConvertsNestedNumbers) {
  // 1 is stored as unsigned and -2 as signed, so both integer branches run, inside an array and an
  // object; "3" stays a string despite its digit.
  auto converted = numbersAsDoubles(nlohmann::json::parse(R"({"a":[1,{"b":-2}],"c":"3"})"));
  EXPECT_TRUE(converted["a"][0].is_number_float());
  EXPECT_TRUE(converted["a"][1]["b"].is_number_float());
  EXPECT_EQ(converted["a"][1]["b"].get<double>(), -2.0);
  EXPECT_TRUE(converted["c"].is_string());
}

}  // namespace
}  // namespace quorvane::json_reading
