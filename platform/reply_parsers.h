#pragma once

#include <simdjson.h>

#include <memory>

// Parsers kept between decodes. Setting a parser up takes some seven allocations, as much work
// as parsing a small reply, and claim passes and claim workers are threads of their own, so a
// parser per thread would be set up again for nearly every reply. The process keeps a few small
// parsers instead, for any thread to take.
namespace quorvane::reply_reading {

// One parser, held for the life of the lease, then given back to be kept, or dropped when it has
// grown past what is worth keeping.
class ParserLease {
 public:
  ParserLease();
  ~ParserLease();
  ParserLease(const ParserLease&) = delete;
  ParserLease& operator=(const ParserLease&) = delete;

  simdjson::dom::parser& operator*() const { return *parser_; }

 private:
  std::unique_ptr<simdjson::dom::parser> parser_;
};

}  // namespace quorvane::reply_reading
