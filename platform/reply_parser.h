#pragma once

#include <simdjson.h>

// The parser replies are decoded with, kept between decodes: setting one up takes some seven
// allocations, as much work as parsing a small reply. Every platform reply is decoded on the
// I/O loop's thread, so the loop owns one (IoLoop::replyParser) and nothing is shared.
namespace quorvane::reply_reading {

class ReplyParser {
 public:
  // Read one reply with it at a time; what it parsed stays valid until the next parse or done().
  simdjson::dom::parser& get() { return parser_; }
  // Once a reply's records are read out: a parser that grew past what a usual reply needs gives
  // its buffers back, so that one large body does not keep its memory for good.
  void done();

 private:
  simdjson::dom::parser parser_;
};

}  // namespace quorvane::reply_reading
