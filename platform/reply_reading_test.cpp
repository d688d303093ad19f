// The reader's rules on bodies where a JSON reader most easily goes wrong: escapes, UTF-8,
// numbers at the edges of int64 and double, repeated and differently cased keys, wrong kinds,
// broken text and deep nesting. Each table runs through the public decoders.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "platform/records.h"

namespace quorvane::platform {
namespace {

using namespace std::string_literals;

struct Case {
  std::string body;
  // What the test looks at in the record, or "error: " and the decoder's error text.
  std::string expected;
};

template <class Reply, class Project>
std::string outcome(const Result<Reply>& reply, Project project) {
  if (!reply) return "error: " + reply.error().message;
  return project(*reply);
}

// The whole reply as the writers put it, whichever decoder read it.
using Decode = std::function<std::string(std::string_view)>;

template <class Reply>
Decode written(Result<Reply> (*decode)(std::string_view)) {
  return [decode](std::string_view body) {
    return outcome(decode(body), [](const Reply& reply) { return toJson(reply).dump(); });
  };
}

struct Decoder {
  const char* reply;  // the record name the errors use
  Decode decode;
};

const std::vector<Decoder>& allDecoders() {
  static const std::vector<Decoder> decoders{
      {"TaskListResponse", written(decodeTaskListResponse)},
      {"ClaimResponse", written(decodeClaimResponse)},
      {"LabelResponse", written(decodeLabelResponse)},
      {"UserInfoResponse", written(decodeUserInfoResponse)},
  };
  return decoders;
}

const std::string kBadNumber =
    "error: json: parse error: number malformed, or neither an integer within 64 bits nor a "
    "finite double";
const std::string kBadEscape = "error: json: parse error: invalid escape in a string";
const std::string kBadPunctuation =
    "error: json: parse error: misplaced or missing comma, colon, bracket or brace, or text "
    "after the value";
const std::string kUnescapedControl =
    "error: json: parse error: control character not escaped in a string";
const std::string kTooDeep = "error: json: nested deeper than 512 levels";

// `"errmsg": <literal>`, read by the user-info decoder; the offsets below count from the body's
// first byte, and the body's text opens at offset 11.
std::vector<Case> textCases() {
  const std::string ffff = "\xEF\xBF\xBD";  // U+FFFD, standing for the ill-formed byte
  auto illFormedAt = [&](std::size_t offset, const std::string& lastRead) {
    return fmt::format(
        "error: json: parse error at offset {}: ill-formed UTF-8 byte; last read: '{}'", offset,
        lastRead + ffff);
  };
  std::string chinese;
  for (int i = 0; i < 20; ++i) chinese += "中";
  std::string tenChinese;
  for (int i = 0; i < 10; ++i) tenChinese += "中";
  auto controls = [](int count) {
    std::string shown;
    for (int i = 0; i < count; ++i) shown += "<U+0001>";
    return shown;
  };
  return {
      {R"("a\"b\\c\/d\b\f\n\r\t")", "a\"b\\c/d\b\f\n\r\t"},
      {R"("\u738b\u8001\u5e08")", "王老师"},
      {R"("\ud83d\ude00 \u0000 \u00e9")", "😀 \0 é"s},
      {"\"\xF0\x9F\x98\x80\xE4\xB8\xAD\"", "😀中"},
      {"\"\x7F\"", "\x7F"},
      // escapes that stand for nothing
      {R"("\ud83d")", kBadEscape},
      {R"("\ude00")", kBadEscape},
      {R"("\ud83d\u0041")", kBadEscape},
      {R"("\ud800\udbff")", kBadEscape},
      {R"("\x")", kBadEscape},
      {R"("\u12")", kBadEscape},
      // raw control characters
      {"\"a\0b\""s, kUnescapedControl},
      {"\"line\nbreak\"", kUnescapedControl},
      // not UTF-8: a lone continuation, an overlong form, a surrogate, above U+10FFFF, cut short
      {"\"\xC3\x28\"", illFormedAt(11, "\"")},
      {"\"\xC0\xAF\"", illFormedAt(11, "\"")},
      {"\"\xED\xA0\x80\"", illFormedAt(11, "\"")},
      {"\"\xF4\x90\x80\x80\"", illFormedAt(11, "\"")},
      {"\"\xE4\xB8\"", illFormedAt(11, "\"")},
      {"\"ab\xFF\"", illFormedAt(13, "\"ab")},
      // outside a string only the byte itself
      {"\xFF", illFormedAt(10, "")},
      // a long text is shown by its last 32 bytes, cut where a character starts
      {"\"" + std::string(40, 'x') + "\xFF\"", illFormedAt(51, "..." + std::string(32, 'x'))},
      {"\"" + chinese + "\xFF\"", illFormedAt(71, "..." + tenChinese)},
      // not UTF-8 is the fault named, whatever else is wrong; control characters by their code
      {"\"\xFF\x01\x1B\n end\"", illFormedAt(11, "\"")},
      {"\"a\tb\xFF\"", illFormedAt(14, "\"a<U+0009>b")},
      {"\"" + std::string(10, '\x01') + "\xFF\"", illFormedAt(21, "..." + controls(4))},
      {"\"\xFF", illFormedAt(11, "\"")},
      {"\"\xFF\\x\"", illFormedAt(11, "\"")},
  };
}

TEST(ReplyReading, TextsEscapesAndUtf8) {
  for (const auto& c : textCases()) {
    const std::string body = R"({"errmsg":)" + c.body + "}";
    SCOPED_TRACE(body);
    EXPECT_EQ(outcome(decodeUserInfoResponse(body), [](const auto& r) { return r.Errmsg; }),
              c.expected);
  }
}

// `"errno": <literal>`, read by the task-list decoder: an integer field takes integer literals
// within int64 only.
std::vector<Case> integerCases() {
  const std::string notInt64 =
      "error: json: cannot read {} into field TaskListResponse.errno of type int64";
  return {
      {"0", "0"},
      {"-0", "0"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"9223372036854775807", "9223372036854775807"},
      {"9007199254740993", "9007199254740993"},  // 2^53 + 1: no double holds it
      {"9223372036854775808", fmt::format(fmt::runtime(notInt64), "integer number")},
      {"18446744073709551615", fmt::format(fmt::runtime(notInt64), "integer number")},
      {"1.0", fmt::format(fmt::runtime(notInt64), "number")},
      {"1e2", fmt::format(fmt::runtime(notInt64), "number")},
      {"-0.0", fmt::format(fmt::runtime(notInt64), "number")},
      {"\"0\"", fmt::format(fmt::runtime(notInt64), "string")},
      {"true", fmt::format(fmt::runtime(notInt64), "boolean")},
      {"{}", fmt::format(fmt::runtime(notInt64), "object")},
      // no 64-bit integer holds these: the reply is refused as a whole
      {"18446744073709551616", kBadNumber},
      {"-9223372036854775809", kBadNumber},
      // malformed
      {"01", kBadNumber},
      {"-01", kBadNumber},
      {"-", kBadNumber},
      {"1.", kBadNumber},
      {"1e", kBadNumber},
      {"1e+", kBadNumber},
      {"0x10", kBadNumber},
      {".5", kBadPunctuation},
      {"+1", kBadPunctuation},
  };
}

TEST(ReplyReading, IntegerFieldsTakeExactInt64Only) {
  for (const auto& c : integerCases()) {
    const std::string body = R"({"errno":)" + c.body + "}";
    SCOPED_TRACE(body);
    EXPECT_EQ(outcome(decodeTaskListResponse(body),
                      [](const auto& r) { return std::to_string(r.Errno); }),
              c.expected);
  }
}

// `"data": <value>` of a claim reply, held with every number a double (the dump writes a double
// with a fraction or an exponent, so an integer left as such would show).
std::vector<Case> genericDataCases() {
  return {
      {R"({"a":-0,"b":-0.0,"c":1E2,"d":1e-2,"e":0.1,"f":-7})",
       R"({"a":0.0,"b":-0.0,"c":100.0,"d":0.01,"e":0.1,"f":-7.0})"},
      {"18446744073709551615", "1.8446744073709552e+19"},
      {"9007199254740993", "9.007199254740992e+15"},
      {"1e-400", "0.0"},
      {"1e400", kBadNumber},
      {"-1e400", kBadNumber},
      {"123456789012345678901234567890", kBadNumber},
      {R"([1,"a",true,false,null,{"k":[]}])", R"([1.0,"a",true,false,null,{"k":[]}])"},
      {R"({"k":1,"k":{"n":2}})", R"({"k":{"n":2.0}})"},  // a repeated key keeps its last value
      {R"({"K":1,"k":2})", R"({"K":1.0,"k":2.0})"},      // keys of the data are not folded
      {R"("\u0041")", R"("A")"},
      {"null", "null"},
  };
}

TEST(ReplyReading, ClaimDataKeepsAnyValueWithDoubles) {
  for (const auto& c : genericDataCases()) {
    const std::string body = R"({"errno":0,"data":)" + c.body + "}";
    SCOPED_TRACE(body);
    EXPECT_EQ(outcome(decodeClaimResponse(body), [](const auto& r) { return r.Data.dump(); }),
              c.expected);
  }
}

// An object with twenty members no record declares before `members`.
std::string withFiller(const std::string& members) {
  std::string body = "{";
  for (int i = 0; i < 20; ++i) body += fmt::format(R"("filler{}":{},)", i, i);
  return body + members + "}";
}

// Which member a field reads: the exact key wins, else a key differing only in ASCII letter
// case; among several matching the same way, the last.
std::vector<Case> keyCases() {
  return {
      {R"({"errno":1,"errno":2})", "2 "},
      {R"({"ERRNO":3,"errno":4})", "4 "},
      {R"({"errno":4,"ERRNO":3})", "4 "},
      {R"({"ErrNo":5,"ERRNO":6})", "6 "},
      {R"({"ERRNO":6,"ErrNo":5})", "5 "},
      {R"({"errmsg":"x","ErrMsg":7})", "0 x"},  // the member not read may hold anything
      {R"({"ErrMsg":7,"errmsg":"x"})", "0 x"},
      {R"({"err\u006Eo":8,"\u0065rrmsg":"y"})", "8 y"},  // keys are compared unescaped
      {R"({"errno ":9,"errmſg":"z"})", "0 "},            // a space, a letter folded only by Unicode
      {R"({"ERRNO":null,"errno":null})", "0 "},
      {R"({"data":{"userName":"a","USERNAME":5},"errno":10})", "10 a"},
      {R"({"DATA":{"USERNAME":"b"}})", "0 b"},
      {R"({"data":{"userName":"c"},"Data":{"userName":"d"}})", "0 c"},
      // the same in objects too large to be held, looked through in the document
      {withFiller(R"("ERRNO":3,"errno":4,"ErrNo":5,"errmsg":"x","errmsg":"y")"), "4 y"},
      {withFiller(R"("ERRNO":6,"ErrNo":5,"ErrMsg":"z")"), "5 z"},
      {withFiller(R"("errno":7,"ERRNO":8,"data":{"userName":"e"},"DATA":{"userName":"f"})"), "7 e"},
  };
}

TEST(ReplyReading, KeysExactFirstThenIgnoringLetterCase) {
  for (const auto& c : keyCases()) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(outcome(decodeUserInfoResponse(c.body),
                      [](const auto& r) {
                        return fmt::format("{} {}{}", r.Errno, r.Errmsg, r.Data.UserName);
                      }),
              c.expected);
  }
}

struct KindCase {
  Decode decode;
  std::string body;
  std::string expected;  // the whole reply as written, or the error
};

TEST(ReplyReading, WrongKindAnywhereFailsTheWholeDecodeNamingTheField) {
  const Decode taskList = written(decodeTaskListResponse);
  const Decode claim = written(decodeClaimResponse);
  const Decode labels = written(decodeLabelResponse);
  const Decode profile = written(decodeUserInfoResponse);
  const KindCase cases[] = {
      {taskList, R"({"errno":"0"})",
       "error: json: cannot read string into field TaskListResponse.errno of type int64"},
      {claim, R"({"errno":true})",
       "error: json: cannot read boolean into field ClaimResponse.errno of type int64"},
      {labels, R"({"errmsg":1})",
       "error: json: cannot read integer number into field LabelResponse.errmsg of type string"},
      {profile, R"({"errmsg":[]})",
       "error: json: cannot read array into field UserInfoResponse.errmsg of type string"},
      // the first failure is the one reported
      {taskList, R"({"errno":"x","errmsg":5})",
       "error: json: cannot read string into field TaskListResponse.errno of type int64"},
      {taskList, R"({"data":[]})", "error: json: cannot read array into record TaskListData"},
      {claim, R"({"data":[]})", R"({"data":[],"errmsg":"","errno":0})"},
      {labels, R"({"data":"x"})", "error: json: cannot read string into record LabelData"},
      {profile, R"({"data":1.5})", "error: json: cannot read number into record UserInfoData"},
      {taskList, R"({"data":{"list":{}}})",
       "error: json: cannot read object into field TaskListData.list of type list"},
      {taskList, R"({"data":{"list":[1]}})",
       "error: json: cannot read integer number into record TaskItem"},
      {taskList, R"({"data":{"list":[{"taskID":1.5}]}})",
       "error: json: cannot read number into field TaskItem.taskID of type int64"},
      {taskList, R"({"data":{"list":[{"brief":false}]}})",
       "error: json: cannot read boolean into field TaskItem.brief of type string"},
      {labels, R"({"data":{"filter":{}}})",
       "error: json: cannot read object into field LabelData.filter of type list"},
      {labels, R"({"data":{"filter":[{"list":[{"id":"1"}]}]}})",
       "error: json: cannot read string into field Subject.id of type int64"},
      {labels, R"({"data":{"filter":[{"id":2}]}})",
       "error: json: cannot read integer number into field Filter.id of type string"},
      {profile, R"({"data":{"roleNames":["a",1]}})",
       "error: json: cannot read integer number into an element of UserInfoData.roleNames of "
       "type string"},
      {profile, R"({"data":{"roleLinks":"a"}})",
       "error: json: cannot read string into field UserInfoData.roleLinks of type list"},
      {profile, R"({"data":{"roleNames":["a",null]}})",
       R"({"data":{"avatar":"","roleLinks":null,"roleNames":["a",""],"userName":""},)"
       R"("errmsg":"","errno":0})"},
      {taskList, "[]", "error: json: cannot read array into record TaskListResponse"},
      {claim, R"("text")", "error: json: cannot read string into record ClaimResponse"},
      {labels, "7", "error: json: cannot read integer number into record LabelResponse"},
      {profile, "false", "error: json: cannot read boolean into record UserInfoResponse"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(c.decode(c.body), c.expected);
  }
}

// Bodies that are not one JSON value, and the few edges around that which are.
std::vector<Case> wholeBodyCases() {
  const std::string zero = R"({"data":null,"errmsg":"","errno":0})";
  return {
      {"", "error: json: parse error: no JSON value"},
      {" \t\r\n", "error: json: parse error: no JSON value"},
      {"{", kBadPunctuation},
      {"{}}", kBadPunctuation},
      {"{} {}", kBadPunctuation},
      {"1 2", kBadPunctuation},
      {R"({"errno":0,})", kBadPunctuation},
      {R"({"errno" 0})", kBadPunctuation},
      {"{errno:0}", kBadPunctuation},
      {R"({"errno":0}x)", kBadPunctuation},
      {"<html><body>login</body></html>", kBadPunctuation},
      {"nul", "error: json: parse error: invalid literal"},
      {"tru", "error: json: parse error: invalid literal"},
      {"[falsey]", "error: json: parse error: invalid literal"},
      {R"({"errmsg":"open)", "error: json: parse error: unclosed string"},
      {"null", zero},
      {" \t\r\n{} \n", zero},
      {"\xEF\xBB\xBF{}", zero},  // a byte order mark first is skipped
      {"\xEF\xBB\xBF\xEF\xBB\xBF{}", kBadPunctuation},
      {" \xEF\xBB\xBF{}", kBadPunctuation},
  };
}

TEST(ReplyReading, BrokenTextFailsTheSameWayForEveryDecoder) {
  for (const auto& c : wholeBodyCases()) {
    SCOPED_TRACE(c.body);
    for (const auto& decoder : allDecoders()) {
      const std::string got = decoder.decode(c.body);
      if (c.expected.starts_with("error: ")) {
        EXPECT_EQ(got, c.expected) << decoder.reply;
      } else {
        // The envelope alone: the decoders differ in what an absent `data` is written as.
        auto reply = nlohmann::json::parse(got);
        EXPECT_EQ(reply["errno"], 0) << decoder.reply;
        EXPECT_EQ(reply["errmsg"], "") << decoder.reply;
      }
    }
  }
}

// Nested under a member no record declares: the cap is on the text, read or not.
std::string nestedExtra(std::size_t levels) {
  return R"({"errno":0,"extra":)" + std::string(levels, '[') + std::string(levels, ']') + "}";
}

TEST(ReplyReading, NestingIsCappedAt512LevelsTheEnvelopeIncluded) {
  const Case cases[] = {
      {nestedExtra(60), "ok"},
      {nestedExtra(511), "ok"},  // with the envelope, 512 levels
      {nestedExtra(512), kTooDeep},
      {nestedExtra(100000), kTooDeep},
      {R"({"errmsg":")" + std::string(1000, '[') + R"("})", "ok"},  // a text does not nest
      {R"({"errmsg":"\")" + std::string(1000, '{') + R"("})", "ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 40));
    for (const auto& decoder : allDecoders()) {
      const std::string got = decoder.decode(c.body);
      EXPECT_EQ(got.starts_with("error: ") ? got : "ok", c.expected) << decoder.reply;
    }
  }
}

TEST(ReplyReading, ThreadsDecodingAtOnceEachGetTheirOwnRecord) {
  // Parsers are kept between decodes and shared by every thread: one handed to two threads at a
  // time, or given back while in use, would mix up the records. Bodies past the size of a kept
  // parser are among them.
  std::vector<std::string> bodies;
  for (int i = 0; i < 8; ++i) {
    std::string list = R"({"errno":0,"data":{"total":)" + std::to_string(i) + R"(,"list":[)";
    const int items = i % 2 == 0 ? 2 : 200;  // 200 items: some 24 KB
    for (int item = 0; item < items; ++item) {
      if (item > 0) list += ',';
      list += fmt::format(R"({{"taskID":{},"brief":"任务 {} {} {}"}})", i * 1000 + item, i, item,
                          std::string(80, 'x'));
    }
    bodies.push_back(list + "]}}");
    bodies.push_back(fmt::format(R"({{"errno":{},"errmsg":"第 {} 次","data":null}})", i, i));
  }
  const Decode decode = written(decodeTaskListResponse);
  std::vector<std::string> expected;
  for (const auto& body : bodies) expected.push_back(decode(body));

  std::vector<std::size_t> mismatches(4, 0);
  {
    std::vector<std::jthread> threads;
    for (std::size_t t = 0; t < mismatches.size(); ++t) {
      threads.emplace_back([&, t] {
        for (std::size_t round = 0; round < 40; ++round) {
          const std::size_t i = (round * 7 + t * 5) % bodies.size();
          if (decode(bodies[i]) != expected[i]) ++mismatches[t];
        }
      });
    }
  }
  for (std::size_t t = 0; t < mismatches.size(); ++t) EXPECT_EQ(mismatches[t], 0u) << t;
  EXPECT_NE(expected[0], expected[2]);
}

TEST(ReplyReading, AcceptsOnlyWhatIsOneJsonValue) {
  // nlohmann-json as a second opinion on every body above that some decoder accepted.
  std::vector<std::string> bodies;
  for (const auto& c : textCases()) bodies.push_back(R"({"errmsg":)" + c.body + "}");
  for (const auto& c : integerCases()) bodies.push_back(R"({"errno":)" + c.body + "}");
  for (const auto& c : genericDataCases()) bodies.push_back(R"({"data":)" + c.body + "}");
  for (const auto& c : keyCases()) bodies.push_back(c.body);
  for (const auto& c : wholeBodyCases()) bodies.push_back(c.body);
  std::size_t accepted = 0;
  for (const auto& body : bodies) {
    for (const auto& decoder : allDecoders()) {
      if (decoder.decode(body).starts_with("error: ")) continue;
      ++accepted;
      EXPECT_TRUE(nlohmann::json::accept(body)) << decoder.reply << ": " << body;
    }
  }
  EXPECT_GT(accepted, 0u);
}

}  // namespace
}  // namespace quorvane::platform
