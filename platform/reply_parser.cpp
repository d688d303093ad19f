#include "platform/reply_parser.h"

#include <cstddef>

namespace quorvane::reply_reading {

namespace {

// A parser keeps some 15 bytes of buffers per byte of capacity. 16 KiB holds a claim or profile
// reply and a page of twenty tasks (about 6 KiB); a parser that read a larger body starts over.
constexpr std::size_t kKeptCapacity = std::size_t{16} * 1024;

}  // namespace

void ReplyParser::done() {
  if (parser_.capacity() > kKeptCapacity) parser_ = simdjson::dom::parser{};
}

}  // namespace quorvane::reply_reading
