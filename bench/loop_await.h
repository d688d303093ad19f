// Waiting on a benchmark's own thread for work that runs on an I/O loop.
#pragma once

#include <pthread.h>
#include <time.h>

#include <future>
#include <memory>
#include <optional>
#include <utility>

#include "common/error.h"
#include "platform/io_loop.h"

namespace quorvane::bench {

// Starts a call with a reply callback and waits for the reply. The promise is
// shared with the callback, so that it outlives a set_value still running on
// the loop thread after this thread has woken and returned.
template <class T, class Start>
Result<T> awaitReply(Start start) {
  auto promise = std::make_shared<std::promise<Result<T>>>();
  auto reply = promise->get_future();
  start([promise](Result<T> outcome) { promise->set_value(std::move(outcome)); });
  return reply.get();
}

// Runs `task` on the loop thread and waits for what it gives.
template <class Task>
auto runOnLoop(platform::IoLoop& loop, Task task) {
  using T = decltype(task());
  auto promise = std::make_shared<std::promise<T>>();
  auto result = promise->get_future();
  loop.post([promise, task = std::move(task)]() mutable { promise->set_value(task()); });
  return result.get();
}

// The CPU-time clock of the loop's thread, so that its work can be counted as
// the sender's; nullopt when the system does not give one.
inline std::optional<clockid_t> loopThreadCpuClock(platform::IoLoop& loop) {
  const pthread_t thread = runOnLoop(loop, [] { return pthread_self(); });
  clockid_t clock{};
  if (pthread_getcpuclockid(thread, &clock) != 0) return std::nullopt;
  return clock;
}

}  // namespace quorvane::bench
