/*
 * Checks nestsDeeperThan against a table of texts, each with a limit and the expected verdict.
 * Depth equal to the limit still passes and one level more does not: 64 nested arrays against 64
 * give false, 65 give true. Other rows cover brackets in strings, escapes, unbalanced text and
 * very deep input.
 */
#include "shell/json_depth.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvane::shell {
namespace {

std::string nested(std::size_t depth, char open, char close, const std::string& inner = "") {
  return std::string(depth, open) + inner + std::string(depth, close);
}

struct DepthCase {
  std::string name;
  std::string text;
  std::size_t limit;
  bool deeper;
};

TEST(JsonDepth, CountsArraysAndObjectsOutsideStrings) {
  const DepthCase cases[] = {
      {"flat call", R"({"object":"App","operation":"StopTask","arguments":["t1"]})", 2, false},
      {"one over", R"({"arguments":[[1]]})", 2, true},
      {"arrays at the limit", nested(64, '[', ']'), 64, false},
      {"arrays one past the limit", nested(65, '[', ']'), 64, true},
      {"objects one past the limit",
       [] {
         // Each round opens one more object as the value of key a, so 65 rounds, an innermost 1
         // and 65 closers make valid JSON one level past 64.
         std::string text;
         for (int i = 0; i < 65; ++i) text += R"({"a":)";
         return text + "1" + std::string(65, '}');
       }(),
       64, true},
      {"100,000 deep", nested(100'000, '[', ']'), 64, true},
      {"100,000 deep and never closed", std::string(100'000, '['), 64, true},
      {"brackets inside a string", "[\"" + std::string(1000, '[') + "\"]", 2, false},
      {"escaped quote keeps the string open", R"(["\"[[[[", 1])", 1, false},
      {"escaped backslash closes the string", R"(["\\", [[1]]])", 2, true},
      {"siblings do not add up", "[" + std::string(50, ' ') + "[],[],[],[],[]]", 2, false},
      {"stray closers do not buy depth", "]]]]" + nested(3, '[', ']'), 2, true},
      {"empty", "", 0, false},
  };
  for (const auto& [name, text, limit, deeper] : cases) {
    EXPECT_EQ(nestsDeeperThan(text, limit), deeper) << name;
  }
}

}  // namespace
}  // namespace quorvane::shell
