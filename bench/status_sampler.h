// Threads and memory of another process, read from /proc/PID/status on a thread of its own
// every so often while a run goes on.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvane::bench {

struct StatusSample {
  std::int64_t threads = 0;
  std::int64_t rssKb = 0;  // VmRSS
  std::int64_t hwmKb = 0;  // VmHWM, the peak so far
  // RssAnon: the process's own memory, without the pages of the program and its libraries that
  // VmRSS also counts.
  std::int64_t anonKb = 0;
};

// One reading now; empty figures (0) when the process is gone.
StatusSample readStatus(pid_t pid);

class StatusSampler {
 public:
  StatusSampler(pid_t pid, std::chrono::milliseconds every);
  ~StatusSampler();
  StatusSampler(const StatusSampler&) = delete;
  StatusSampler& operator=(const StatusSampler&) = delete;

  // Ends the sampling and gives every sample taken, oldest first.
  std::vector<StatusSample> finish();

 private:
  void run();

  const pid_t pid_;
  const std::chrono::milliseconds every_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::vector<StatusSample> samples_;
  std::thread thread_;
};

}  // namespace quorvane::bench
