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
  explicit Tracked(std::atomic<int>& alive) : alive(&alive) { ++alive; }
  Tracked(Tracked&& other) noexcept : alive(std::exchange(other.alive, nullptr)) {}
  ~Tracked() {
    if (alive) --*alive;
  }
  std::atomic<int>* alive;
};

TEST(CallRelay, OutcomeIsDeliveredThroughThePostedTask) {
  UiQueue ui;
  CallRelay relay(ui.poster());
  std::thread::id workThread;
  std::optional<CallOutcome> settled;
  std::thread::id settleThread;
  relay.start(
      [&] {
        workThread = std::this_thread::get_id();
        return CallOutcome(R"({"success":true})");
      },
      [&](CallOutcome outcome) {
        settled = std::move(outcome);
        settleThread = std::this_thread::get_id();
      });
  EXPECT_FALSE(settled) << "settled before the UI thread ran the task";
  ASSERT_TRUE(ui.runNext());
  ASSERT_TRUE(settled);
  ASSERT_TRUE(settled->has_value());
  EXPECT_EQ(**settled, R"({"success":true})");
  EXPECT_EQ(settleThread, std::this_thread::get_id());
  EXPECT_NE(workThread, std::this_thread::get_id());
}

TEST(CallRelay, FailureTextRejects) {
  UiQueue ui;
  CallRelay relay(ui.poster());
  std::optional<CallOutcome> settled;
  relay.start([] { return CallOutcome(std::unexpected(std::string("HTTP error! status: 500"))); },
              [&](CallOutcome outcome) { settled = std::move(outcome); });
  ASSERT_TRUE(ui.runNext());
  ASSERT_TRUE(settled);
  ASSERT_FALSE(settled->has_value());
  EXPECT_EQ(settled->error(), "HTTP error! status: 500");
}

TEST(CallRelay, AThrowingOperationRejectsItsOwnCallOnly) {
  UiQueue ui;
  CallRelay relay(ui.poster());
  std::optional<CallOutcome> settled;
  relay.start([]() -> CallOutcome { throw std::runtime_error("decode exploded"); },
              [&](CallOutcome outcome) { settled = std::move(outcome); });
  ASSERT_TRUE(ui.runNext());
  ASSERT_TRUE(settled);
  ASSERT_FALSE(settled->has_value());
  EXPECT_NE(settled->error().find("decode exploded"), std::string::npos);
}

TEST(CallRelay, CallsRunOnThreadsOfTheirOwnAndOverlap) {
  UiQueue ui;
  CallRelay relay(ui.poster());
  std::mutex mutex;
  std::condition_variable cv;
  int arrived = 0;
  // Each call waits for the other to have started: run one after the other,
  // neither would see two arrivals.
  auto meet = [&]() -> CallOutcome {
    std::unique_lock lock(mutex);
    ++arrived;
    cv.notify_all();
    const bool both = cv.wait_for(lock, 5s, [&] { return arrived == 2; });
    return both ? CallOutcome("true") : CallOutcome("false");
  };
  std::vector<std::string> replies;
  for (int i = 0; i < 2; ++i) {
    relay.start(meet,
                [&](CallOutcome outcome) { replies.push_back(outcome.value_or("rejected")); });
  }
  ASSERT_TRUE(ui.runNext());
  ASSERT_TRUE(ui.runNext());
  EXPECT_EQ(replies, (std::vector<std::string>{"true", "true"}));
}

TEST(CallRelay, AReplyAfterCloseIsDroppedOnTheUiThread) {
  UiQueue ui;
  std::atomic<int> settlesAlive{0};
  bool settled = false;
  {
    CallRelay relay(ui.poster());
    std::atomic<bool> release{false};
    relay.start(
        [&] {
          while (!release.load()) std::this_thread::sleep_for(1ms);
          return CallOutcome("{}");
        },
        [&, held = Tracked(settlesAlive)](CallOutcome) { settled = true; });
    EXPECT_EQ(settlesAlive.load(), 1);
    std::thread releaser([&] {
      std::this_thread::sleep_for(50ms);
      release = true;
    });
    relay.close();  // waits for the call, whose reply is now on its way
    releaser.join();
  }
  EXPECT_EQ(settlesAlive.load(), 1) << "the settle must end on the UI thread, not the worker";
  ASSERT_TRUE(ui.runNext());
  EXPECT_FALSE(settled);
  EXPECT_EQ(settlesAlive.load(), 0);
}

TEST(CallRelay, StartAfterCloseRunsNothing) {
  UiQueue ui;
  CallRelay relay(ui.poster());
  relay.close();
  std::atomic<int> settlesAlive{0};
  bool ran = false;
  relay.start(
      [&] {
        ran = true;
        return CallOutcome("{}");
      },
      [held = Tracked(settlesAlive)](CallOutcome) {});
  EXPECT_FALSE(ran);
  EXPECT_EQ(settlesAlive.load(), 0);
  EXPECT_FALSE(ui.runNext(100ms));
}

TEST(CallRelay, FinishedCallThreadsAreReaped) {
  UiQueue ui;
  CallRelay relay(ui.poster());
  for (int i = 0; i < 3; ++i) relay.start([] { return CallOutcome("{}"); }, [](CallOutcome) {});
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(ui.runNext());
  // Each thread marks itself done right after posting; give them that instant.
  std::this_thread::sleep_for(200ms);
  relay.start([] { return CallOutcome("{}"); }, [](CallOutcome) {});
  EXPECT_EQ(relay.threadCount(), 1u);
  ASSERT_TRUE(ui.runNext());
}

}  // namespace
}  // namespace quorvane::shell
