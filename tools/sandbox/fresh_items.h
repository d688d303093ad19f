// Items that appear just as a list is asked for, so that every list reply has work no pass has
// seen: how a benchmark gives each pass something to claim without talking to the fake between
// passes.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "tools/sandbox/fake_platform.h"

namespace quorvane::fake {

class FreshItemMaker {
 public:
  // `count` new items (new ids every call) that pass the step, subject and clue type filters of
  // the list query `rawQuery`, dispatched now. Thread-safe.
  std::vector<Item> make(std::string_view rawQuery, std::size_t count);

 private:
  std::atomic<std::int64_t> made_{0};
};

}  // namespace quorvane::fake
