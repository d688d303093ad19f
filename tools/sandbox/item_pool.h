// The shared pool of work items per task type: what the list endpoint shows and what the claim
// endpoint hands out, each item once.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "tools/sandbox/fake_platform.h"

namespace quorvane::fake {

class ItemPool {
 public:
  void add(std::string_view taskType, std::vector<Item> items);
  // Forgets claimed items and the oldest unclaimed ones beyond `keepUnclaimed`; claimed ids stay
  // claimed.
  void trim(std::string_view taskType, std::size_t keepUnclaimed);

  std::vector<std::int64_t> claimedIds(std::string_view taskType) const;
  std::vector<ClaimRecord> claims() const;
  std::size_t unclaimedCount(std::string_view taskType) const;

  // Reply body of the list endpoint for a raw query.
  std::string listReply(std::string_view taskType, std::string_view query) const;
  // Reply body of the claim endpoint for a raw request body.
  std::string claimReply(std::string_view taskType, std::string_view body,
                         const std::optional<std::string>& cookie);

 private:
  struct TaskPool {
    std::vector<Item> items;
    std::unordered_set<std::int64_t> known;
    std::unordered_set<std::int64_t> claimed;
  };

  mutable std::mutex mutex_;
  std::map<std::string, TaskPool, std::less<>> pools_;
  std::vector<ClaimRecord> claims_;
};

// The id by which an item of this task type is claimed.
std::int64_t claimIdOf(std::string_view taskType, const Item& item);

}  // namespace quorvane::fake
