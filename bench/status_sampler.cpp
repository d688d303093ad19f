/*
 * Reads the thread count and memory figures of a process from its status text under /proc, once on
 * request or repeatedly on a background thread. That thread appends to a sample list guarded by
 * the mutex until finish() sets the done flag, wakes it and joins it. The destructor takes the
 * same path, so the thread never outlives the object.
 */
#include "bench/status_sampler.h"

#include <fstream>
#include <sstream>
#include <string>

#include "bench/process_stats.h"

namespace quorvane::bench {

StatusSample readStatus(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/status");
  std::stringstream text;
  text << file.rdbuf();
  const std::string status = text.str();
  return StatusSample{.threads = statusValue(status, "Threads").value_or(0),
                      .rssKb = statusValue(status, "VmRSS").value_or(0),
                      .hwmKb = statusValue(status, "VmHWM").value_or(0),
                      .anonKb = statusValue(status, "RssAnon").value_or(0)};
}

StatusSampler::StatusSampler(pid_t pid, std::chrono::milliseconds every)
    : pid_(pid), every_(every), thread_(&StatusSampler::run, this) {}

StatusSampler::~StatusSampler() {
  (void)finish();
}

void StatusSampler::run() {
  std::unique_lock lock(mutex_);
  while (!done_) {
    // The file is read with the mutex released, so finish() can set the flag while a read is under
    // way.
    lock.unlock();
    const StatusSample sample = readStatus(pid_);
    lock.lock();
    // A live process has at least one thread, so 0 means the reading failed and its zero memory
    // figures must not be kept.
    if (sample.threads > 0) samples_.push_back(sample);
    // The predicate is tested under the lock, so a flag set during the read ends the wait at once
    // instead of after a full interval.
    wake_.wait_for(lock, every_, [this] { return done_; });
  }
}

std::vector<StatusSample> StatusSampler::finish() {
  {
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mutex_);
  return samples_;
}

}  // namespace quorvane::bench
