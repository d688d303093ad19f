#include "platform/reply_parser.h"

#include <simdjson.h>

#include <cstddef>

namespace quorvane::reply_reading {

namespace {

// A parser keeps some 15 bytes of buffers per byte of capacity. 16 KiB holds a claim or profile
// reply and a page of twenty tasks (about 6 KiB); a parser that read a larger body starts over.
constexpr std::size_t kKeptCapacity = std::size_t{16} * 1024;

}  // namespace

ReplyParser::ReplyParser() : parser_(std::make_unique<simdjson::dom::parser>()) {}

ReplyParser::~ReplyParser() = default;

void ReplyParser::done() {
  if (parser_->capacity() > kKeptCapacity) parser_ = std::make_unique<simdjson::dom::parser>();
}

}  // namespace quorvane::reply_reading
