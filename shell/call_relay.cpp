#include "shell/call_relay.h"

#include <exception>
#include <utility>

namespace quorvane::shell {

namespace {

CallOutcome runGuarded(CallRelay::Work& work) {
  // An exception leaving a thread ends the process; a failing operation must
  // only reject its own call.
  try {
    return work();
  } catch (const std::exception& e) {
    return std::unexpected(std::string("the call failed inside the shell: ") + e.what());
  } catch (...) {
    return std::unexpected(std::string("the call failed inside the shell"));
  }
}

}  // namespace

CallRelay::CallRelay(Post post) : post_(std::move(post)) {}

CallRelay::~CallRelay() {
  close();
}

void CallRelay::start(Work work, Settle settle) {
  reapFinished();
  if (!*open_) return;  // dropping `settle` here, on the UI thread, is its end
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread thread([post = post_, open = open_, done, work = std::move(work),
                      settle = std::move(settle)]() mutable {
    CallOutcome outcome = runGuarded(work);
    post([open = std::move(open), settle = std::move(settle),
          outcome = std::move(outcome)]() mutable {
      if (*open) settle(std::move(outcome));
    });
    done->store(true, std::memory_order_release);
  });
  calls_.push_back(Call{std::move(thread), std::move(done)});
}

void CallRelay::close() {
  *open_ = false;
  for (Call& call : calls_) call.thread.join();
  calls_.clear();
}

void CallRelay::reapFinished() {
  std::erase_if(calls_, [](Call& call) {
    if (!call.done->load(std::memory_order_acquire)) return false;
    call.thread.join();
    return true;
  });
}

}  // namespace quorvane::shell
