#include "backend/task_registry.h"

#include <chrono>

namespace quorvane::backend {

std::int64_t TaskIdSource::uniqueNanos(std::int64_t clockReading) {
  std::int64_t previous = last_.load();
  std::int64_t chosen = 0;
  do {
    chosen = clockReading > previous ? clockReading : previous + 1;
  } while (!last_.compare_exchange_weak(previous, chosen));
  return chosen;
}

std::string TaskIdSource::next(std::string_view label) {
  const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  std::string id = "task_";
  id += label;
  id += '_';
  id += std::to_string(uniqueNanos(now));
  return id;
}

}  // namespace quorvane::backend
