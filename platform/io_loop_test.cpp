// The loop's own promises: order of posted work and timers, and what becomes of work still
// pending when the loop goes away.
#include "platform/io_loop.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/http_client.h"
#include "platform/platform_test_support.h"
#include "tools/sandbox/fake_platform.h"

namespace quorvane::platform {
namespace {

using namespace std::chrono_literals;
using Clock = IoLoop::Clock;

// Rides along in a task or completion and says whether it ran and where it was destroyed.
class Probe {
 public:
  struct Seen {
    std::atomic<int> ran{0};
    std::atomic<int> destroyed{0};
    std::thread::id destroyedOn{};  // written before `destroyed` counts up
  };

  Probe() : seen_(std::make_shared<Seen>()) {}
  Probe(Probe&& other) noexcept : seen_(std::move(other.seen_)) {}
  Probe& operator=(Probe&&) = delete;
  ~Probe() {
    if (!seen_) return;  // moved from
    seen_->destroyedOn = std::this_thread::get_id();
    ++seen_->destroyed;
  }

  void ran() const { ++seen_->ran; }
  std::shared_ptr<Seen> seen() const { return seen_; }

 private:
  std::shared_ptr<Seen> seen_;
};

// Runs `task` on the loop and waits for it.
template <class F>
auto onLoop(IoLoop& loop, F task) {
  std::promise<decltype(task())> done;
  auto result = done.get_future();
  loop.post([&] {
    if constexpr (std::is_void_v<decltype(task())>) {
      task();
      done.set_value();
    } else {
      done.set_value(task());
    }
  });
  return result.get();
}

// Waits, without asserting anything about time, until `ready` holds; false after a minute.
template <class F>
bool eventually(F ready) {
  const auto giveUp = Clock::now() + 60s;
  while (!ready()) {
    if (Clock::now() > giveUp) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

TEST(IoLoopPost, TasksRunInPostingOrderOnTheLoopThread) {
  const auto ownedLoop = testing::startLoop();
  IoLoop& loop = *ownedLoop;
  EXPECT_FALSE(loop.onLoopThread());
  const std::thread::id loopThread = onLoop(loop, [] { return std::this_thread::get_id(); });
  ASSERT_NE(loopThread, std::this_thread::get_id());

  // Written on the loop thread only, read once the last task has run.
  std::vector<std::string> order;
  bool allOnLoop = true;
  auto record = [&](std::string what) {
    allOnLoop = allOnLoop && loop.onLoopThread() && std::this_thread::get_id() == loopThread;
    order.push_back(std::move(what));
  };
  std::vector<std::string> expected;
  // Everything below is queued before the loop runs any of it, so that the loop's own post
  // comes after all of it.
  std::promise<void> queued;
  std::promise<void> finished;
  loop.post([wait = queued.get_future()] { wait.wait(); });
  for (int i = 0; i < 100; ++i) {
    const std::string name = "test " + std::to_string(i);
    if (i == 10) {
      // A task posted by the loop itself runs after everything already queued.
      loop.post([&] {
        record("poster");
        loop.post([&] {
          record("posted by the loop");
          finished.set_value();
        });
      });
      expected.push_back("poster");
    }
    loop.post([&record, name] { record(name); });
    expected.push_back(name);
  }
  expected.push_back("posted by the loop");
  queued.set_value();
  finished.get_future().wait();
  onLoop(loop, [] {});  // whatever ran out of order has run too
  EXPECT_EQ(order, expected);
  EXPECT_TRUE(allOnLoop);
}

TEST(IoLoopPost, EachThreadsTasksKeepTheirOrder) {
  const auto ownedLoop = testing::startLoop();
  IoLoop& loop = *ownedLoop;
  constexpr int kThreads = 4;
  constexpr int kEach = 200;
  std::vector<std::vector<int>> seen(kThreads);  // loop thread only until the threads are joined
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) loop.post([&, t, i] { seen[t].push_back(i); });
    });
  }
  for (auto& poster : posters) poster.join();
  onLoop(loop, [] {});
  std::vector<int> inOrder(kEach);
  for (int i = 0; i < kEach; ++i) inOrder[i] = i;
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(seen[t], inOrder) << "thread " << t;
}

TEST(IoLoopTimers, RunInDueOrderNeverEarlyAndACancelledOneNeverRuns) {
  const auto ownedLoop = testing::startLoop();
  IoLoop& loop = *ownedLoop;
  struct Ran {
    std::string name;
    bool early;
  };
  std::vector<Ran> ran;  // loop thread only until `finished` is ready
  std::promise<void> finished;
  onLoop(loop, [&] {
    const Clock::time_point base = Clock::now() + 20ms;
    auto at = [&](Clock::time_point due, std::string name) {
      return loop.schedule(due, [&ran, due, name = std::move(name)] {
        ran.push_back({name, Clock::now() < due});
      });
    };
    at(base + 30ms, "c");
    at(base + 10ms, "a");
    at(base + 20ms, "b");
    at(base + 20ms, "b again");  // same time: scheduling order
    at(base - 1h, "long overdue");
    const IoLoop::TimerId never = at(base + 15ms, "cancelled at once");
    loop.cancel(never);
    const IoLoop::TimerId later = at(base + 25ms, "cancelled by an earlier timer");
    loop.schedule(base + 12ms, [&, later] {
      ran.push_back({"canceller", false});
      loop.cancel(later);
    });
    // Past every due time above, so none of them is merely still waiting.
    loop.schedule(base + 40ms, [&] { finished.set_value(); });
  });
  finished.get_future().get();
  std::vector<std::string> names;
  for (const auto& entry : ran) {
    names.push_back(entry.name);
    EXPECT_FALSE(entry.early) << entry.name << " ran before its time";
  }
  EXPECT_EQ(names,
            (std::vector<std::string>{"long overdue", "a", "canceller", "b", "b again", "c"}));
}

TEST(IoLoopShutdown, PendingTasksAndTimersAreDestroyedUnrun) {
  Probe timerProbe;
  auto timerSeen = timerProbe.seen();
  Probe queuedProbe;
  auto queuedSeen = queuedProbe.seen();
  auto loop = testing::startLoop();
  const std::thread::id loopThread = onLoop(*loop, [] { return std::this_thread::get_id(); });

  onLoop(*loop, [&] {
    loop->schedule(Clock::now() + 1h, [probe = std::move(timerProbe)] { probe.ran(); });
  });
  // The loop is held in a task until shutdown has begun, so that the next task is still queued.
  std::promise<void> holding;
  std::promise<void> release;
  loop->post([&holding, held = release.get_future()]() mutable {
    holding.set_value();
    held.wait();
  });
  // From here on a posted task waits for the loop's next turn, which shutdown takes away.
  holding.get_future().wait();
  loop->post([probe = std::move(queuedProbe)] { probe.ran(); });
  std::thread stopper([&] { loop->shutdown(); });
  // Posts are refused once shutdown has begun: that is the sign to let the loop go.
  EXPECT_TRUE(eventually([&] {
    Probe marker;
    auto markerSeen = marker.seen();
    loop->post([probe = std::move(marker)] { probe.ran(); });
    return markerSeen->destroyed == 1 && markerSeen->ran == 0;
  }));
  release.set_value();
  stopper.join();

  EXPECT_EQ(queuedSeen->ran, 0);
  EXPECT_EQ(queuedSeen->destroyed, 1);
  EXPECT_EQ(timerSeen->ran, 0);
  EXPECT_EQ(timerSeen->destroyed, 1);
  EXPECT_EQ(timerSeen->destroyedOn, loopThread);
  loop.reset();  // a second shutdown, from the destructor, is harmless
}

TEST(IoLoopShutdown, APostAfterShutdownIsDestroyedOnTheCallersThreadUnrun) {
  const auto ownedLoop = testing::startLoop();
  IoLoop& loop = *ownedLoop;
  loop.shutdown();
  Probe probe;
  auto seen = probe.seen();
  loop.post([probe = std::move(probe)] { probe.ran(); });
  EXPECT_EQ(seen->ran, 0);
  EXPECT_EQ(seen->destroyed, 1);
  EXPECT_EQ(seen->destroyedOn, std::this_thread::get_id());
  loop.shutdown();
}

class HungTransfer : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = fake::FakePlatform::start();
    ASSERT_TRUE(started.has_value()) << started.error();
    platform_ = std::move(*started);
    platform_->script(fake::Endpoint::UserInfo, fake::Reply::hang());
    url_ = platform_->baseUrl() + "/edushop/user/common/info";
  }

  // Destroys the loop once the fake holds the request, and says how long that took.
  Clock::duration destroyWhileHung(std::unique_ptr<IoLoop>& loop) {
    EXPECT_TRUE(eventually([&] { return platform_->requests().size() == 1; }));
    const auto before = Clock::now();
    loop.reset();
    return Clock::now() - before;
  }

  // Far beyond how long destroying the loop may take; the transfers would still be waiting.
  static constexpr auto kRequestLimit = 60s;
  static constexpr auto kPromptly = 10s;

  std::unique_ptr<fake::FakePlatform> platform_;
  std::string url_;
};

TEST_F(HungTransfer, DestroyingTheLoopAbandonsItAndDestroysItsCompletionUnrun) {
  auto loop = testing::startLoop();
  const std::thread::id loopThread = onLoop(*loop, [] { return std::this_thread::get_id(); });
  Probe probe;
  auto seen = probe.seen();
  onLoop(*loop, [&] {
    struct EasyCleanup {
      void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
    };
    std::unique_ptr<CURL, EasyCleanup> easy(curl_easy_init());
    ASSERT_NE(easy, nullptr);
    curl_easy_setopt(easy.get(), CURLOPT_URL, url_.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT_MS,
                     static_cast<long>(std::chrono::milliseconds(kRequestLimit).count()));
    CURL* handle = easy.get();
    // The completion owns the handle, as a real one owns what its transfer uses.
    loop->startTransfer(
        handle, [probe = std::move(probe), easy = std::move(easy)](CURLcode) { probe.ran(); });
    EXPECT_EQ(loop->transfersInFlight(), 1u);
  });
  EXPECT_LT(destroyWhileHung(loop), kPromptly);
  EXPECT_EQ(seen->ran, 0);
  EXPECT_EQ(seen->destroyed, 1);
  EXPECT_EQ(seen->destroyedOn, loopThread);
}

TEST_F(HungTransfer, DestroyingTheLoopDestroysAClientsReplyUnrun) {
  auto loop = testing::startLoop();
  ClientOptions options;
  options.requestTimeout = kRequestLimit;
  HttpClient client(*loop, options);
  Probe probe;
  auto seen = probe.seen();
  HttpRequest request;
  request.url = url_;
  client.send(std::move(request),
              [probe = std::move(probe)](Result<HttpResponse>) { probe.ran(); });
  EXPECT_LT(destroyWhileHung(loop), kPromptly);
  EXPECT_EQ(seen->ran, 0);
  EXPECT_EQ(seen->destroyed, 1);
}

}  // namespace
}  // namespace quorvane::platform
