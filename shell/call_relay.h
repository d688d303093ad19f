#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <thread>

#include "shell/window_shell.h"

namespace quorvane::shell {

// Runs each bound call on a thread of its own and hands its outcome back to the
// UI thread through `post`. Once closed, outcomes that still arrive are dropped
// on the UI thread instead of delivered, so a late reply never touches a page
// that is gone.
//
// start() and close() belong to the UI thread; `post` may be called from any
// thread and must run the task later on the UI thread, destroying it there too.
class CallRelay {
 public:
  using Task = std::move_only_function<void()>;
  using Post = std::function<void(Task)>;
  using Work = std::move_only_function<CallOutcome()>;
  // Receives the outcome on the UI thread, at most once. Owned, and destroyed,
  // on the UI thread.
  using Settle = std::move_only_function<void(CallOutcome)>;

  explicit CallRelay(Post post);
  ~CallRelay();
  CallRelay(const CallRelay&) = delete;
  CallRelay& operator=(const CallRelay&) = delete;

  void start(Work work, Settle settle);

  // Stops delivering and waits for every call thread to finish. A call that is
  // still in its operation keeps the caller waiting until it returns.
  void close();

  // Call threads not yet reaped (finished threads are reaped on start).
  std::size_t threadCount() const { return calls_.size(); }

 private:
  struct Call {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  void reapFinished();

  Post post_;
  // Read and written on the UI thread only; worker threads merely carry it
  // over to the task they post.
  std::shared_ptr<bool> open_ = std::make_shared<bool>(true);
  std::list<Call> calls_;
};

}  // namespace quorvane::shell
