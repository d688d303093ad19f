#pragma once

#include <memory>

namespace simdjson::dom {
class parser;
}  // namespace simdjson::dom

// The parser replies are decoded with, kept between decodes: setting one up takes some seven
// allocations, as much work as parsing a small reply. Every platform reply is decoded on the
// I/O loop's thread, so the loop owns one (IoLoop::replyParser) and nothing is shared.
//
// simdjson's parser stays behind a pointer: its layout depends on the build settings simdjson's
// own target gives, which only the platform library compiles with.
namespace quorvane::reply_reading {

class ReplyParser {
 public:
  ReplyParser();
  ~ReplyParser();
  ReplyParser(const ReplyParser&) = delete;
  ReplyParser& operator=(const ReplyParser&) = delete;

  // Read one reply with it at a time; what it parsed stays valid until the next parse or done().
  simdjson::dom::parser& get() { return *parser_; }
  // Once a reply's records are read out: a parser that grew past what a usual reply needs gives
  // its buffers back, so that one large body does not keep its memory for good.
  void done();

 private:
  std::unique_ptr<simdjson::dom::parser> parser_;
};

}  // namespace quorvane::reply_reading
