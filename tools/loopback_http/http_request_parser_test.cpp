// Each cap of a request, one byte under, at and over it, with the request whole and cut off
// before the line that passes the cap has ended: a cap must hold while the bytes still come.
#include "tools/loopback_http/http_request_parser.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvane::loopback {
namespace {

// Caps small enough for cases to sit right at their edges. The head's cap is well above the
// request line's, so a request line can pass its own without reaching the other.
constexpr RequestLimits kSmall{.requestLineBytes = 32,
                               .headerBytes = 128,
                               .chunkLineBytes = 8,
                               .trailerBytes = 32,
                               .bodyBytes = 16};

// A request line of exactly `length` bytes.
std::string requestLine(std::size_t length) {
  // 14 bytes long, so `length` must be at least 14 or the subtraction wraps. For 32, the path gets
  // 18 letters.
  const std::string shortest = "GET / HTTP/1.1";
  return "GET /" + std::string(length - shortest.size(), 'a') + " HTTP/1.1";
}

std::string chunkedHead() {
  return "POST /p HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n";
}

// Trailer lines together `length` bytes long, counting their line ends.
std::string trailers(std::size_t length) {
  // "X-T: " and the line end take 7 bytes, the least `length` can be. With 33 against a cap of 32,
  // the trailer line itself still fits, and the empty line after it is what shows the excess.
  return "X-T: " + std::string(length - 7, 't') + "\r\n";
}

// Neither value can be mistaken for an HTTP status, so one int can hold each kind of expected
// outcome.
constexpr int kIncomplete = -1;
constexpr int kComplete = 0;

int outcome(const ParseResult& result) {
  switch (result.status) {
    case ParseResult::Status::Incomplete:
      return kIncomplete;
    case ParseResult::Status::Complete:
      return kComplete;
    case ParseResult::Status::Invalid:
      return result.errorStatus;
  }
  // Matches no expected value, so a status the switch does not know fails the test.
  return -2;
}

// Each case is one call on a fixed buffer. Since the parser keeps no state, a cut-off request
// stands for what a connection holds in the middle of receiving it.
TEST(RequestLimits, EachCapHoldsAtItsEdgeWhetherTheLineHasEndedOrNot) {
  struct Case {
    const char* name;
    std::string bytes;
    int expected;  // kIncomplete, kComplete or the refusal's status
  };
  const std::string head = chunkedHead();
  // The counts are fitted to kSmall. "GET / HTTP/1.1\r\nX-A: " is 21 bytes, so 128 - 21 letters
  // make a head of exactly 128 and 128 - 20 one of 129. Chunk sizes are hexadecimal: "0000000a"
  // fills the 8-byte line cap and announces ten bytes, while "11" announces 17, one more than the
  // body cap. The unended "ffffffff" stays incomplete because a size is not read until its line
  // has ended.
  const Case cases[] = {
      {"request line at the cap", requestLine(32) + "\r\n\r\n", kComplete},
      {"request line over the cap", requestLine(33) + "\r\n\r\n", 414},
      {"unended request line at the cap", requestLine(32), kIncomplete},
      {"unended request line over the cap", requestLine(33), 414},
      {"unended request line, no space yet", std::string(33, 'G'), 414},

      {"head at the cap", "GET / HTTP/1.1\r\nX-A: " + std::string(128 - 21, 'a'), kIncomplete},
      {"whole head at the cap", "GET / HTTP/1.1\r\nX-A: " + std::string(128 - 21, 'a') + "\r\n\r\n",
       kComplete},
      {"whole head over the cap",
       "GET / HTTP/1.1\r\nX-A: " + std::string(128 - 20, 'a') + "\r\n\r\n", 431},
      {"unended head over the cap", "GET / HTTP/1.1\r\nX-A: " + std::string(200, 'a'), 431},

      {"chunk-size line at the cap", head + "0000000a\r\n0123456789\r\n0\r\n\r\n", kComplete},
      {"chunk-size line with extension at the cap", head + "a;x=yz\r\n0123456789\r\n0\r\n\r\n",
       kComplete},
      {"chunk-size line over the cap", head + "00000000a\r\n0123456789\r\n0\r\n\r\n", 400},
      {"unended chunk-size line at the cap", head + "ffffffff", kIncomplete},
      {"unended chunk-size line over the cap", head + std::string(9, 'f'), 400},
      {"unended chunk-size line far over the cap", head + std::string(64 * 1024, 'f'), 400},
      {"last chunk-size line over the cap", head + "000000000\r\n\r\n", 400},

      {"trailers at the cap", head + "0\r\n" + trailers(32) + "\r\n", kComplete},
      {"trailers over the cap", head + "0\r\n" + trailers(33) + "\r\n", 431},
      {"two trailers over the cap together", head + "0\r\n" + trailers(20) + trailers(20) + "\r\n",
       431},
      {"unended trailers over the cap", head + "0\r\nX-T: " + std::string(40, 't'), 431},

      {"length at the cap", "POST /p HTTP/1.1\r\nContent-Length: 16\r\n\r\n" + std::string(16, 'b'),
       kComplete},
      {"length over the cap, before any body byte",
       "POST /p HTTP/1.1\r\nContent-Length: 17\r\n\r\n", 413},
      {"length beyond any number",
       "POST /p HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", 413},
      {"chunks at the cap", head + "a\r\n0123456789\r\n6\r\n012345\r\n0\r\n\r\n", kComplete},
      {"chunks over the cap together, before the second chunk's bytes",
       head + "a\r\n0123456789\r\n7\r\n", 413},
      {"one chunk over the cap", head + "11\r\n", 413},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(parseRequest(c.bytes, kSmall)), c.expected) << c.name;
  }
}

TEST(RequestLimits, ChunkSizesBeyondAnyNumberAreTooLargeUnderWideLineCaps) {
  RequestLimits wide = kSmall;
  // Under the cap of 8 the line would be refused with 400 for its length alone. At 64 it reaches
  // the number conversion, where 40 hex digits need 160 bits, overflow the 64-bit size and give
  // 413.
  wide.chunkLineBytes = 64;
  EXPECT_EQ(outcome(parseRequest(chunkedHead() + std::string(40, 'f') + "\r\n", wide)), 413);
}

// Headers that frame the request or name its site, given in ways that two readers could take two
// ways: where one reader sees one request and another a different one (or another site), the
// request is refused. Forms that agree keep working.
TEST(RequestFraming, HeadersThatTwoReadersCouldReadTwoWaysAreRefused) {
  struct Case {
    const char* name;
    std::string headers;  // after the request line, before the blank line
    std::string body;
    int expected;  // kComplete or the refusal's status
  };
  const Case cases[] = {
      {"one host", "Host: h\r\n", "", kComplete},
      {"two hosts", "Host: h\r\nHost: evil.example\r\n", "", 400},
      {"the same host twice", "Host: h\r\nHost: h\r\n", "", 400},
      {"two hosts in other letter cases", "Host: h\r\nhOST: h\r\n", "", 400},
      {"two hosts, one empty", "Host: \r\nHost: h\r\n", "", 400},

      {"one length", "Host: h\r\nContent-Length: 3\r\n", "abc", kComplete},
      {"two lengths that agree", "Host: h\r\nContent-Length: 3\r\nContent-Length: 3\r\n", "abc",
       kComplete},
      {"two lengths that agree in other spellings",
       "Host: h\r\nContent-Length: 3\r\ncontent-length: 003\r\n", "abc", kComplete},
      {"two lengths that differ", "Host: h\r\nContent-Length: 3\r\nContent-Length: 2\r\n", "abc",
       400},
      {"a longer length second", "Host: h\r\nContent-Length: 0\r\nContent-Length: 3\r\n", "abc",
       400},
      {"a second length that is no number", "Host: h\r\nContent-Length: 3\r\nContent-Length: x\r\n",
       "abc", 400},
      {"a second length beyond any number",
       "Host: h\r\nContent-Length: 3\r\nContent-Length: 99999999999999999999999\r\n", "abc", 400},
      {"a length list, as before", "Host: h\r\nContent-Length: 3, 3\r\n", "abc", 400},

      {"chunked", "Host: h\r\nTransfer-Encoding: chunked\r\n", "3\r\nabc\r\n0\r\n\r\n", kComplete},
      {"gzip, then chunked", "Host: h\r\nTransfer-Encoding: gzip, chunked\r\n",
       "3\r\nabc\r\n0\r\n\r\n", kComplete},
      {"chunked in capitals, an empty element after it",
       "Host: h\r\nTransfer-Encoding: CHUNKED ,\r\n", "3\r\nabc\r\n0\r\n\r\n", kComplete},
      {"chunked, then gzip", "Host: h\r\nTransfer-Encoding: chunked, gzip\r\n",
       "3\r\nabc\r\n0\r\n\r\n", 400},
      {"chunked, then identity", "Host: h\r\nTransfer-Encoding: chunked,identity\r\n",
       "3\r\nabc\r\n0\r\n\r\n", 400},
      {"chunked on one line, gzip on the next",
       "Host: h\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n",
       "3\r\nabc\r\n0\r\n\r\n", 400},
      {"gzip on one line, chunked on the next, as before",
       "Host: h\r\nTransfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n",
       "3\r\nabc\r\n0\r\n\r\n", 400},
      {"chunked on one line, gzip and chunked on the next",
       "Host: h\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: gzip, chunked\r\n",
       "3\r\nabc\r\n0\r\n\r\n", kComplete},
      {"no chunked at all, as before", "Host: h\r\nTransfer-Encoding: gzip\r\n", "abc", 400},
      {"chunked and a length, as before",
       "Host: h\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n", "3\r\nabc\r\n0\r\n\r\n",
       400},
  };
  for (const auto& c : cases) {
    const std::string bytes = "POST /p HTTP/1.1\r\n" + c.headers + "\r\n" + c.body;
    const ParseResult result = parseRequest(bytes);
    EXPECT_EQ(outcome(result), c.expected) << c.name;
    if (result.status == ParseResult::Status::Complete) {
      EXPECT_EQ(result.request.body, c.body.empty() ? "" : "abc") << c.name;
      EXPECT_EQ(result.consumed, bytes.size()) << c.name;
    }
  }
}

}  // namespace
}  // namespace quorvane::loopback
