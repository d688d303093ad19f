#include "shell/webview2/page_message.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

namespace quorvane::shell::webview2 {
namespace {

TEST(PageMessage, ReadsEachChannel) {
  struct Case {
    const char* text;
    std::uint64_t id;
    Channel channel;
    const char* message;
  };
  const Case cases[] = {
      {R"({"id":7,"channel":"call","message":"{\"object\":\"App\"}"})", 7, Channel::Call,
       R"({"object":"App"})"},
      {R"({"id":1,"channel":"save","message":"{}"})", 1, Channel::Save, "{}"},
      {R"({"id":3,"channel":"saveAs","message":"{}"})", 3, Channel::SaveAs, "{}"},
      {R"({"id":2,"channel":"key","message":"cookieKey"})", 2, Channel::Key, "cookieKey"},
      {R"({"id":4,"channel":"autostart","message":"on"})", 4, Channel::Autostart, "on"},
      // openExternal expects no answer, so it needs no number.
      {R"({"channel":"open","message":"https://example.org/"})", 0, Channel::Open,
       "https://example.org/"},
      {R"({"id":18446744073709551615,"channel":"call","message":""})", 18446744073709551615u,
       Channel::Call, ""},
  };
  for (const Case& c : cases) {
    const auto decoded = decodePageMessage(c.text);
    ASSERT_TRUE(decoded) << c.text << ": " << decoded.error().text;
    EXPECT_EQ(decoded->id, c.id) << c.text;
    EXPECT_EQ(decoded->channel, c.channel) << c.text;
    EXPECT_EQ(decoded->message, c.message) << c.text;
  }
}

TEST(PageMessage, RefusesWhatCannotBeServedAndKeepsTheNumberToAnswerTo) {
  struct Case {
    std::string text;
    std::optional<std::uint64_t> id;
  };
  const Case cases[] = {
      {"not json", std::nullopt},
      {"[1,2]", std::nullopt},
      {R"("a string")", std::nullopt},
      {R"({"id":3,"channel":"shell","message":"x"})", 3},
      {R"({"id":3,"channel":7,"message":"x"})", 3},
      {R"({"id":4,"message":"x"})", 4},
      {R"({"id":5,"channel":"call"})", 5},
      {R"({"id":5,"channel":"save","message":{"name":"a"}})", 5},
      // A call without a usable number cannot be answered at all.
      {R"({"channel":"call","message":"x"})", std::nullopt},
      {R"({"channel":"key","message":"cookieKey"})", std::nullopt},
      {R"({"id":-1,"channel":"call","message":"x"})", std::nullopt},
      {R"({"id":1.5,"channel":"call","message":"x"})", std::nullopt},
      {R"({"id":"1","channel":"call","message":"x"})", std::nullopt},
      {std::string(200, '[') + std::string(200, ']'), std::nullopt},
  };
  for (const Case& c : cases) {
    const auto decoded = decodePageMessage(c.text);
    ASSERT_FALSE(decoded) << c.text;
    EXPECT_EQ(decoded.error().id, c.id) << c.text;
    EXPECT_FALSE(decoded.error().text.empty()) << c.text;
  }
}

// The unknown channel is refused before the message is looked up, and the fault's text is a fixed
// one.
TEST(PageMessage, AFaultNeverQuotesTheMessage) {
  const auto decoded =
      decodePageMessage(R"({"id":2,"channel":"nope","message":"SESSION=secret-cookie"})");
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().text.find("secret-cookie"), std::string::npos);
}

TEST(PageMessage, AnswersCarryTheNumberAndEitherTheReplyOrTheFailure) {
  // The reply travels as a string, not as nested JSON, so its keys stay in the backend's order, b
  // before a.
  const auto resolved = nlohmann::json::parse(answerEnvelope(9, CallOutcome(R"({"b":1,"a":2})")));
  EXPECT_EQ(resolved, (nlohmann::json{{"id", 9}, {"reply", R"({"b":1,"a":2})"}}));

  const auto rejected =
      nlohmann::json::parse(answerEnvelope(10, CallOutcome(std::unexpected("no \"such\" call"))));
  EXPECT_EQ(rejected, (nlohmann::json{{"id", 10}, {"failure", "no \"such\" call"}}));

  // Bad UTF-8 in a failure text still makes an envelope the page can read.
  const auto odd = answerEnvelope(11, CallOutcome(std::unexpected(std::string("bad \xff byte"))));
  // The parser also refuses invalid UTF-8 inside strings, so a raw 0xff copied into the envelope
  // would be discarded here.
  EXPECT_FALSE(nlohmann::json::parse(odd, nullptr, false).is_discarded());
}

}  // namespace
}  // namespace quorvane::shell::webview2
