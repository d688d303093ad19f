// A one-way "the fixture is stopping" flag that sleeping threads can wait on, so that delays
// and hangs end at once when the fixture goes away.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace quorvane::loopback {

class StopSignal {
 public:
  void trigger() {
    {
      std::lock_guard lock(mutex_);
      triggered_ = true;
    }
    changed_.notify_all();
  }

  bool triggered() const {
    std::lock_guard lock(mutex_);
    return triggered_;
  }

  // True when the signal came before the time ran out.
  bool waitFor(std::chrono::milliseconds duration) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, duration, [this] { return triggered_; });
  }

  void wait() const {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return triggered_; });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool triggered_ = false;
};

}  // namespace quorvane::loopback
