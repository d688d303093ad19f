#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>

#include "shell/window_shell.h"

namespace quorvane::shell {

// Starts each bound call on the UI thread and hands its outcome back to the UI
// thread through `post`, whichever thread the operation answers on. Once
// closed, outcomes that still arrive are dropped on the UI thread instead of
// delivered, so a late reply never touches a page that is gone. No thread of
// its own: an operation that takes long answers later, from its own loop.
//
// start() and close() belong to the UI thread; `post` may be called from any
// thread and must run the task later on the UI thread, destroying it there too.
class CallRelay {
 public:
  using Task = std::move_only_function<void()>;
  using Post = std::function<void(Task)>;
  // Receives the outcome on the UI thread, at most once. Owned, and destroyed,
  // on the UI thread.
  using Settle = std::move_only_function<void(CallOutcome)>;
  // Starts the operation with the answer it must call once, on any thread.
  using Work = std::move_only_function<void(CallAnswer)>;

  explicit CallRelay(Post post);
  ~CallRelay();
  CallRelay(const CallRelay&) = delete;
  CallRelay& operator=(const CallRelay&) = delete;

  void start(Work work, Settle settle);

  // Stops delivering; waits for nothing. Calls still unanswered are dropped.
  void close();

  // Calls started and not yet settled; for tests.
  std::size_t pendingCount() const { return state_->pending.size(); }

 private:
  // UI thread only. Answers hold it weakly, so it always ends on the UI thread.
  struct State {
    bool open = true;
    std::uint64_t nextId = 1;
    std::unordered_map<std::uint64_t, Settle> pending;
  };

  Post post_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace quorvane::shell
