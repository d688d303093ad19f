/*
 * Checks that decoding by the default path gives what the tree path gives, over a shared list of
 * awkward reply bodies. One test runs each body through four decoders on both paths and compares
 * the outcomes as text. Agreement alone cannot show that the tape was used, so two tests call
 * Tape::scan directly: one holds what it accepts against nlohmann's verdict, the other insists
 * that ordinary replies are accepted. The last test pins the range of integerLiteral.
 */
#include "platform/json_tape.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/records.h"

namespace quorvane::platform {
namespace {

using json_tape::Tape;

// What a decoder produced, in a form that compares records and errors alike.
template <class Reply>
std::string outcome(const Result<Reply>& reply) {
  // Of an error only the message is compared, not its kind.
  if (!reply) return "error: " + reply.error().message;
  // With replace, dump writes U+FFFD for invalid UTF-8; the default handler would throw and end
  // the test before the comparison.
  return toJson(*reply).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Each body goes to all four decoders, whichever reply it resembles, so replies of the wrong shape
// are compared as well: both paths must then fail with the same message or produce the same
// record.
void expectSameAsTree(const std::string& body) {
  // A failed comparison prints just the two outcomes; the trace adds the body that caused them.
  SCOPED_TRACE(body);
  EXPECT_EQ(outcome(decodeTaskListResponse(body)),
            outcome(decodeTaskListResponse(body, DecodePath::TreeOnly)));
  EXPECT_EQ(outcome(decodeClaimResponse(body)),
            outcome(decodeClaimResponse(body, DecodePath::TreeOnly)));
  EXPECT_EQ(outcome(decodeLabelResponse(body)),
            outcome(decodeLabelResponse(body, DecodePath::TreeOnly)));
  EXPECT_EQ(outcome(decodeUserInfoResponse(body)),
            outcome(decodeUserInfoResponse(body, DecodePath::TreeOnly)));
}

// The outer object adds a level: nested(60) reaches depth 61, within kMaxDepth, while nested(200)
// reaches 201 and makes the scanner give up.
std::string nested(int depth) {
  return R"({"errno":0,"data":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
}

// Bodies where the fast path could plausibly differ from the full parser: escapes, numbers at
// the edges, repeated and differently cased keys, wrong kinds, broken text.
const std::vector<std::string>& trickyBodies() {
  // The first four bodies are picked by index in OrdinaryRepliesTakeTheFastPath, so new ones
  // belong further down. Neighbouring literals with no comma between them join into one body. The
  // body with a zero byte is given its length, 16, because a plain literal would end at that byte.
  static const std::vector<std::string> bodies{
      // ordinary replies of every kind
      R"({"errno":0,"errmsg":"","data":{"total":1,"list":[{"taskID":11,"clueID":12,"brief":"化学复习",)"
      R"("step":1,"subject":2,"state":1,"createTime":"2024-05-01 08:00:00"},null]}})",
      R"({"errno":0,"errmsg":"","data":{"filter":[{"id":"1","name":"学段","type":"step",)"
      R"("list":[{"id":1,"name":"小学"},{"id":2,"name":"初中"}]},{"id":"2","list":null}]}})",
      R"({"errno":0,"errmsg":"","data":{"userName":"王老师","avatar":"","roleNames":["审核"],"roleLinks":[]}})",
      R"({"errno":0,"errmsg":"","data":{"success":[1,2],"fail":[],"note":"ok"}})",
      R"({"errno":10001,"errmsg":"线索池中没任务","data":null})",
      "null",
      " \t\r\n{\"errno\":0} \n",
      // escapes, including \u and surrogate pairs, and the ones the fast path must give up on
      R"({"errno":0,"errmsg":"a\"b\\c\/d\b\f\n\r\t","data":{"userName":"\u738b\u8001\u5e08"}})",
      R"({"errno":0,"errmsg":"\ud83d\ude00 \u0000 \u00e9","data":{"note":"\u0041"}})",
      R"({"errno":0,"errmsg":"\ud83d"})",
      R"({"errno":0,"errmsg":"\ude00"})",
      R"({"errno":0,"errmsg":"\ud83d\u0041"})",
      R"({"errno":0,"errmsg":"\x"})",
      R"({"errno":0,"errmsg":"\u12"})",
      // numbers at the edges of int64 and double
      R"({"errno":-9223372036854775808,"data":{"total":9223372036854775807}})",
      R"({"errno":9223372036854775808})",
      R"({"errno":18446744073709551616})",
      R"({"errno":-0,"data":{"a":-0,"b":-0.0,"c":1E2,"d":1e-2,"e":0.1,"f":123456789012345678901234567890}})",
      R"({"errno":1.0})",
      R"({"errno":1e2})",
      R"({"data":{"x":1e400}})",
      R"({"data":{"x":-1e400,"y":1e-400}})",
      R"({"data":{"x":18446744073709551615,"y":9007199254740993}})",
      R"({"errno":01})",
      R"({"errno":-})",
      R"({"errno":1.})",
      R"({"errno":.5})",
      R"({"errno":1e})",
      R"({"errno":+1})",
      // keys: repeated, differently cased, both
      R"({"errno":1,"errno":2})",
      R"({"ERRNO":3,"errno":4})",
      R"({"ErrNo":5,"ERRNO":6})",
      R"({"errmsg":"x","ErrMsg":7})",
      R"({"data":{"userName":"a","USERNAME":5}})",
      R"({"data":{"k":1,"k":{"n":2}}})",
      // wrong kinds anywhere
      R"({"errno":"0"})",
      R"({"errno":true})",
      R"({"errmsg":1})",
      R"({"data":[]})",
      R"({"data":{"list":{}}})",
      R"({"data":{"list":[1]}})",
      R"({"data":{"filter":[{"list":[{"id":"1"}]}]}})",
      R"({"data":{"roleNames":["a",1]}})",
      R"({"data":{"roleNames":["a",null]}})",
      "[]",
      "\"text\"",
      "7",
      // broken text
      "",
      " ",
      "{",
      "{}}",
      "{} {}",
      R"({"errno":0,})",
      R"({"errno" 0})",
      R"({errno:0})",
      R"({"errno":0}x)",
      "nul",
      "tru",
      "\xEF\xBB\xBF{\"errno\":1}",
      std::string("{\"errmsg\":\"a\0b\"}", 16),
      "{\"errmsg\":\"line\nbreak\"}",
      "{\"errmsg\":\"\xC3\x28\"}",
      "{\"errmsg\":\"\xC0\xAF\"}",
      "{\"errmsg\":\"\xED\xA0\x80\"}",
      "{\"errmsg\":\"\xF4\x90\x80\x80\"}",
      "{\"errmsg\":\"\xF0\x9F\x98\x80\xE4\xB8\xAD\"}",
      "{\"errmsg\":\"\xE4\xB8\"}",
      nested(60),
      nested(200),
  };
  return bodies;
}

TEST(FastDecoding, GivesTheSameRecordOrErrorAsTheFullParser) {
  for (const auto& body : trickyBodies()) expectSameAsTree(body);
}

TEST(FastDecoding, ScannerNeverAcceptsWhatTheFullParserRefuses) {
  for (const auto& body : trickyBodies()) {
    // Giving up is allowed for any body, so such bodies prove nothing here. The failure sought is
    // the reverse, such as the scanner taking {"errno":01}.
    if (!Tape::scan(body)) continue;
    // accept() answers only yes or no; whether the values agree is left to the test above.
    EXPECT_TRUE(nlohmann::json::accept(body)) << body;
  }
}

TEST(FastDecoding, OrdinaryRepliesTakeTheFastPath) {
  // Without this the fast path could silently give up on everything and every figure would
  // still agree with the tree.
  const std::string ordinary[] = {
      trickyBodies()[0],
      trickyBodies()[1],
      trickyBodies()[2],
      trickyBodies()[3],
      R"({"errno":0,"errmsg":"a\"b\\c\n","data":{"userName":"\u738b\ud83d\ude00"}})",
  };
  for (const auto& body : ordinary) {
    auto tape = Tape::scan(body);
    ASSERT_TRUE(tape.has_value()) << body;
  }
  auto tape = Tape::scan(ordinary[4]);
  // Later lines read the tape through the optional and by index, neither of which checks, so the
  // test has to stop here if the scan gave up.
  ASSERT_TRUE(tape.has_value());
  // object, key, number, key, string, key, object, key, string
  ASSERT_EQ(tape->size(), 9u);
  // This string and the one at index 8 both contain escapes and so share the tape's arena. Reading
  // the first after the second was appended, and after the tape was moved out of scan, shows that
  // its view still holds.
  EXPECT_EQ(tape->at(4).text, "a\"b\\c\n");
  EXPECT_EQ(tape->at(8).text, "王😀");
  EXPECT_EQ(tape->at(0).next, 9u);
  // The inner object holds the last tokens, so its next is the end of the tape, the same as the
  // root's.
  EXPECT_EQ(tape->at(6).next, 9u);
}

TEST(FastDecoding, IntegerLiteralsOnlyWithinInt64) {
  struct Case {
    const char* literal;
    std::optional<std::int64_t> value;
  };
  // The limits of int64 are tried on both sides, and one past the maximum gives nothing. 1.0 and
  // 1e2 have whole values but are not spelled as integers. "-0" gives plain 0, as int64 has no
  // negative zero.
  const Case cases[] = {
      {"0", 0},
      {"-0", 0},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"1.0", std::nullopt},
      {"1e2", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(json_tape::integerLiteral(c.literal), c.value) << c.literal;
}

}  // namespace
}  // namespace quorvane::platform
