#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "claim/auto_claimer.h"

namespace quorvane::backend {

// Every account task that was started and not yet stopped, by task id. The
// lock is taken before any claimer's own lock, never the other way round.
struct TaskRegistry {
  mutable std::shared_mutex lock;
  std::map<std::string, std::shared_ptr<claim::AutoClaimer>> tasks;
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
