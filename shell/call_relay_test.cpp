/*
 * Exercises the relay with a hand-driven queue in place of a UI loop. Operations answer at once,
 * from another thread, after closing, by throwing, or not at all. The test decides when a posted
 * task runs, so it can look at the state between the answer and its delivery. A counter of live
 * settle functions shows when they are destroyed.
 */
#include "shell/call_relay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace quorvane::shell {
namespace {

using namespace std::chrono_literals;

// Stands in for the UI thread's queue: the test's own thread runs the tasks.
class UiQueue {
 public:
  CallRelay::Post poster() {
    // Captures the queue by address, so in each test the queue is declared before the relay and
    // outlives it.
    return [this](CallRelay::Task task) {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
      ready_.notify_all();
    };
  }

  // Runs the next posted task; false when none came in time.
  bool runNext(std::chrono::milliseconds wait = 5s) {
    CallRelay::Task task;
    {
      std::unique_lock lock(mutex_);
      if (!ready_.wait_for(lock, wait, [&] { return !tasks_.empty(); })) return false;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // Runs after the lock is released, so a task that posts another one does not deadlock on the
    // mutex.
    task();
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<CallRelay::Task> tasks_;
};

// Counts how many of its holders are still alive, to see where settles end.
struct Tracked {
  // Inside the constructor `alive` is the parameter, so this raises the shared counter, not the
  // member pointer.
  explicit Tracked(std::atomic<int>& alive) : alive(&alive) { ++alive; }
  // The moved-from object is left with null and does not count down, so one settle counts once
  // however often it is moved.
  Tracked(Tracked&& other) noexcept : alive(std::exchange(other.alive, nullptr)) {}
  ~Tracked() {
    if (alive) --*alive;
  }
  std::atomic<int>* alive;
};

TEST(CallRelay, AnAnswerGivenAtOnceIsStillDeliveredThroughThePostedTask) {
  UiQueue ui;
  CallRelay relay(ui.poster());
  std::optional<CallOutcome> settled;
  std::thread::id settleThread;
  relay.start([](CallAnswer answer) { answer(CallOutcome(R"({"success":true})")); },
              [&](CallOutcome outcome) {
                settled = std::move(outcome);
                settleThread = std::this_thread::get_id();
              });
  // The answer was given inside start(), yet it only sits in the queue until runNext().
  EXPECT_FALSE(settled) << "settled before the UI thread ran the task";
  ASSERT_TRUE(ui.runNext());
  ASSERT_TRUE(settled);
  ASSERT_TRUE(settled->has_value());
  EXPECT_EQ(**settled, R"({"success":true})");
  EXPECT_EQ(settleThread, std::this_thread::get_id());
  EXPECT_EQ(relay.pendingCount(), 0u);
}

TEST(CallRelay, FailureTextRejects) {
  UiQueue ui;
  CallRelay relay(ui.poster());
  std::optional<CallOutcome> settled;
  relay.start(
      [](CallAnswer answer) {
        answer(CallOutcome(std::unexpected(std::string("HTTP error! status: 500"))));
      },
      [&](CallOutcome outcome) { settled = std::move(outcome); });
  ASSERT_TRUE(ui.runNext());
  ASSERT_TRUE(settled);
  ASSERT_FALSE(settled->has_value());
  EXPECT_EQ(settled->error(), "HTTP error! status: 500");
}

TEST(CallRelay, AThrowingOperationRejectsItsOwnCallOnly) {
  UiQueue ui;
  CallRelay relay(ui.poster());
  std::optional<CallOutcome> thrown;
  std::optional<CallOutcome> other;
  relay.start([](CallAnswer) { throw std::runtime_error("decode exploded"); },
              [&](CallOutcome outcome) { thrown = std::move(outcome); });
  relay.start([](CallAnswer answer) { answer(CallOutcome("{}")); },
              [&](CallOutcome outcome) { other = std::move(outcome); });
  // No task has been run yet: a throw is settled directly within start(), not through the queue.
  ASSERT_TRUE(thrown);
  ASSERT_FALSE(thrown->has_value());
  EXPECT_NE(thrown->error().find("decode exploded"), std::string::npos);
  // The only task in the queue belongs to the second call.
  ASSERT_TRUE(ui.runNext());
  ASSERT_TRUE(other && other->has_value());
}

TEST(CallRelay, ALateAnswerFromAnotherThreadDoesNotHoldUpLaterCalls) {
  UiQueue ui;
  CallRelay relay(ui.poster());
  // Keeping the answer beyond start() leaves the first call pending while the second one is
  // started and settled.
  CallAnswer held;
  std::vector<std::string> replies;
  relay.start([&](CallAnswer answer) { held = std::move(answer); },
              [&](CallOutcome outcome) { replies.push_back("slow:" + outcome.value_or("?")); });
  relay.start([](CallAnswer answer) { answer(CallOutcome("1")); },
              [&](CallOutcome outcome) { replies.push_back("quick:" + outcome.value_or("?")); });
  ASSERT_TRUE(ui.runNext());
  std::thread late([&] { held(CallOutcome("2")); });
  // Joining first means the task is already queued when runNext() looks for it.
  late.join();
  ASSERT_TRUE(ui.runNext());
  EXPECT_EQ(replies, (std::vector<std::string>{"quick:1", "slow:2"}));
}

TEST(CallRelay, AnAnswerAfterCloseIsDroppedAndTheSettleEndsOnTheUiThread) {
  UiQueue ui;
  std::atomic<int> settlesAlive{0};
  bool settled = false;
  CallAnswer held;
  {
    CallRelay relay(ui.poster());
    relay.start([&](CallAnswer answer) { held = std::move(answer); },
                [&, tracked = Tracked(settlesAlive)](CallOutcome) { settled = true; });
    EXPECT_EQ(settlesAlive.load(), 1);
    relay.close();
    EXPECT_EQ(settlesAlive.load(), 0) << "closing ends the settles it still held, here";
  }
  std::thread late([&] { held(CallOutcome("{}")); });
  late.join();
  // The answer owns a copy of the post function, so it still queues a task after the relay is
  // destroyed. That task finds the state gone and returns.
  ASSERT_TRUE(ui.runNext());
  EXPECT_FALSE(settled);
}

TEST(CallRelay, AnAnswerThatNeverComesLeavesItsSettleUntilClose) {
  UiQueue ui;
  std::atomic<int> settlesAlive{0};
  CallRelay relay(ui.poster());
  // The answer is moved into a thread that never calls it, so it is destroyed there. It holds no
  // settle, only a weak pointer and an id, so the count stays at 1.
  relay.start([](CallAnswer answer) { std::thread([a = std::move(answer)] {}).join(); },
              [tracked = Tracked(settlesAlive)](CallOutcome) {});
  EXPECT_EQ(settlesAlive.load(), 1)
      << "a dropped answer must not destroy the settle off the UI thread";
  EXPECT_EQ(relay.pendingCount(), 1u);
  relay.close();
  EXPECT_EQ(settlesAlive.load(), 0);
}

TEST(CallRelay, StartAfterCloseRunsNothing) {
  UiQueue ui;
  CallRelay relay(ui.poster());
  relay.close();
  std::atomic<int> settlesAlive{0};
  bool ran = false;
  relay.start(
      [&](CallAnswer answer) {
        ran = true;
        answer(CallOutcome("{}"));
      },
      [held = Tracked(settlesAlive)](CallOutcome) {});
  // Neither function is kept: the work is not run, and the settle is destroyed with the arguments
  // of start().
  EXPECT_FALSE(ran);
  EXPECT_EQ(settlesAlive.load(), 0);
  // Nothing is expected here, so a short wait replaces the default of five seconds, which would be
  // spent in full.
  EXPECT_FALSE(ui.runNext(100ms));
}

}  // namespace
}  // namespace quorvane::shell
