#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "claim/auto_claimer.h"

namespace quorvane::backend {

// Every account task that was started and not yet stopped, by task id.
// Thread-safe; no claimer is called under the registry's lock.
class TaskRegistry {
 public:
  using Entry = std::pair<std::string, std::shared_ptr<claim::AutoClaimer>>;

  void add(std::string id, std::shared_ptr<claim::AutoClaimer> claimer);
  std::shared_ptr<claim::AutoClaimer> find(const std::string& id) const;
  // The removed claimer, or null when there was none under `id`.
  std::shared_ptr<claim::AutoClaimer> remove(const std::string& id);
  // Removes the entry under `id` only while it still holds `expected`, so a
  // decision taken on a claimer outside the lock cannot remove another one
  // filed since. True when it removed the entry.
  bool removeIfHolds(const std::string& id, const std::shared_ptr<claim::AutoClaimer>& expected);
  // Every entry, in task-id order.
  std::vector<Entry> entries() const;
  std::vector<Entry> removeAll();

 private:
  mutable std::shared_mutex mutex_;
  std::map<std::string, std::shared_ptr<claim::AutoClaimer>> tasks_;
};

// "task_" + label + "_" + nanoseconds since 1970. Two starts that read the
// same clock value still get different ids: a reading never repeats within
// the process, so filing never replaces a running task.
class TaskIdSource {
 public:
  std::string next(std::string_view label);
  // The unique reading behind the next id; exposed for tests.
  std::int64_t uniqueNanos(std::int64_t clockReading);

 private:
  std::atomic<std::int64_t> last_{0};
};

}  // namespace quorvane::backend
