/*
 * Keeps running claimers in an ordered map by task id and makes the ids they are filed under.
 * Lookups and listings take the mutex shared, while changes take it exclusively. Claimers leave as
 * shared pointers, so a caller can go on using one after its entry is gone and after the lock is
 * released. Id making has its own atomic and does not touch the map's lock.
 */
#include "backend/task_registry.h"

#include <chrono>

namespace quorvane::backend {

void TaskRegistry::add(std::string id, std::shared_ptr<claim::AutoClaimer> claimer) {
  std::unique_lock lock(mutex_);
  // Assigning through the index replaces an entry already filed under this id, so add relies on
  // ids being unique.
  tasks_[std::move(id)] = std::move(claimer);
}

std::shared_ptr<claim::AutoClaimer> TaskRegistry::find(const std::string& id) const {
  std::shared_lock lock(mutex_);
  auto entry = tasks_.find(id);
  return entry == tasks_.end() ? nullptr : entry->second;
}

std::shared_ptr<claim::AutoClaimer> TaskRegistry::remove(const std::string& id) {
  std::unique_lock lock(mutex_);
  auto node = tasks_.extract(id);
  return node.empty() ? nullptr : std::move(node.mapped());
}

bool TaskRegistry::removeIfHolds(const std::string& id,
                                 const std::shared_ptr<claim::AutoClaimer>& expected) {
  std::unique_lock lock(mutex_);
  auto entry = tasks_.find(id);
  // The comparison and the erase share one exclusive lock, so the entry cannot change between
  // them.
  if (entry == tasks_.end() || entry->second != expected) return false;
  tasks_.erase(entry);
  return true;
}

std::vector<TaskRegistry::Entry> TaskRegistry::entries() const {
  std::shared_lock lock(mutex_);
  return {tasks_.begin(), tasks_.end()};
}

std::vector<TaskRegistry::Entry> TaskRegistry::removeAll() {
  std::unique_lock lock(mutex_);
  // Map keys are const, so the ids are copied here while the claimer pointers are moved. The clear
  // below then drops the emptied entries.
  std::vector<Entry> all(std::make_move_iterator(tasks_.begin()),
                         std::make_move_iterator(tasks_.end()));
  tasks_.clear();
  return all;
}

std::int64_t TaskIdSource::uniqueNanos(std::int64_t clockReading) {
  std::int64_t previous = last_.load();
  std::int64_t chosen = 0;
  do {
    // With 100 handed out last, a reading of 100 or 90 gives 101, and a reading of 250 gives 250.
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
