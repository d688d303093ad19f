#include "platform/reply_parsers.h"

#include <mutex>
#include <vector>

namespace quorvane::reply_reading {

namespace {

// A parser keeps some 15 bytes of buffers per byte of capacity. 16 KiB holds a claim or profile
// reply and a page of twenty tasks (about 6 KiB); a parser that read a larger body is dropped.
constexpr std::size_t kKeptCapacity = std::size_t{16} * 1024;

// The claim workers of a pass, up to 20, decode at about the same time; beyond this many the
// rest set up their own.
constexpr std::size_t kKeptParsers = 8;

struct Kept {
  Kept() { parsers.reserve(kKeptParsers); }  // giving back never allocates
  std::mutex mutex;
  std::vector<std::unique_ptr<simdjson::dom::parser>> parsers;
};

// Never destroyed, like the connection pools: a claim worker may still be decoding while the
// process exits.
Kept& kept() {
  static Kept* const instance = new Kept;
  return *instance;
}

}  // namespace

ParserLease::ParserLease() {
  Kept& pool = kept();
  {
    std::lock_guard guard(pool.mutex);
    if (!pool.parsers.empty()) {
      parser_ = std::move(pool.parsers.back());
      pool.parsers.pop_back();
      return;
    }
  }
  parser_ = std::make_unique<simdjson::dom::parser>();
}

ParserLease::~ParserLease() {
  if (parser_->capacity() > kKeptCapacity) return;  // freed here, outside the lock
  Kept& pool = kept();
  std::lock_guard guard(pool.mutex);
  if (pool.parsers.size() < kKeptParsers) pool.parsers.push_back(std::move(parser_));
}

}  // namespace quorvane::reply_reading
