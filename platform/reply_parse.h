#pragma once

#include <simdjson.h>

#include <string_view>

#include "platform/reply_failure.h"

// Turns a reply body into a parsed document (simdjson's DOM: the whole text is checked, strings
// and numbers included, before anything is read from it). The body must hold exactly one JSON
// value with white space around it allowed, and a UTF-8 byte order mark before it; nesting is
// capped at json_reading::kMaxNesting; text that is not UTF-8 anywhere fails; a number must be
// an integer within 64 bits (signed or unsigned) or a finite double.
namespace quorvane::reply_reading {

using Value = simdjson::dom::element;

// The value refers into `parser`, which must outlive it and read nothing else meanwhile: a
// fresh parser, or the loop's (reply_parser.h).
Read<Value> parse(simdjson::dom::parser& parser, std::string_view body);

}  // namespace quorvane::reply_reading
