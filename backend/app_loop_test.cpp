// App's engine loop as the page meets it: lookups that never answer hold up
// nothing else and are dropped when the program closes, closing does not wait
// for the platform, and the engine runs on one thread however many claimers
// wait on a hung platform.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "backend/backend_test_support.h"
#include "backend/binding.h"
#include "claim/claim_test_support.h"

namespace quorvane::backend {
namespace {

using namespace std::chrono_literals;
using claim::testing::eventually;
using fake::Endpoint;
using fake::Reply;
using nlohmann::json;
using testing::BackendTest;
using testing::kSecretCookie;
using testing::threadsOfThisProcess;

// A second registered worker: a lookup that is not the hung one.
constexpr std::string_view kOtherCookie = "sid=SECRET-COOKIE-other-worker";

constexpr Endpoint kEveryEndpoint[] = {Endpoint::List, Endpoint::Claim, Endpoint::Label,
                                       Endpoint::UserInfo};

// How many requests to a path ending in `pathEnd` the fake has received: a test
// waits for its request to be in flight before it acts on it.
std::size_t requestsTo(const fake::FakePlatform& platform, std::string_view pathEnd) {
  std::size_t count = 0;
  for (const auto& request : platform.requests()) {
    if (request.path.ends_with(pathEnd)) ++count;
  }
  return count;
}

// A call whose answers are counted, and whose callback can be seen to be gone.
struct CountedCall {
  std::shared_ptr<std::atomic<int>> answers = std::make_shared<std::atomic<int>>(0);

  CallDone done() const {
    return [answers = answers](CallResult) { ++*answers; };
  }
  bool callbackDestroyed() const { return answers.use_count() == 1; }
};

// A bound on waiting for an answer that must come, so that a call held up
// fails the test instead of hanging it.
constexpr auto kAnswerBound = 10s;

// The call's outcome, or nullopt when none came within kAnswerBound.
std::optional<CallResult> answerOf(const Binding& binding, std::string_view operation,
                                   const json& arguments) {
  auto promise = std::make_shared<std::promise<CallResult>>();
  auto answer = promise->get_future();
  binding.callWithJsonAsync(operation, arguments, [promise](CallResult result) {
    promise->set_value(std::move(result));
  });
  if (answer.wait_for(kAnswerBound) != std::future_status::ready) return std::nullopt;
  return answer.get();
}

class AppLoop : public BackendTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    platform_->addUser(std::string(kOtherCookie), fake::UserProfile{.userName = "李老师"});
  }

  claim::AutoClaimConfig fastConfig(std::string label) {
    auto task = config(std::move(label));
    task.Interval = 0.001;
    return task;
  }
};

TEST_F(AppLoop, DestroyingAppDropsHungLookupsAndStopsRunningTasksPromptly) {
  for (Endpoint endpoint : kEveryEndpoint) platform_->script(endpoint, Reply::hang());
  Binding binding(*app_);

  std::vector<std::shared_ptr<claim::AutoClaimer>> claimers;
  for (int i = 0; i < 3; ++i) {
    auto started = app_->StartAccountTask(fastConfig("t" + std::to_string(i)));
    ASSERT_TRUE(started.Success) << started.Message;
    claimers.push_back(app_->registry().find(started.TaskID));
  }
  ASSERT_TRUE(app_->StartAutoClaiming(fastConfig("single")).Success);
  claimers.push_back(app_->currentClaimer());
  for (const auto& claimer : claimers) ASSERT_NE(claimer, nullptr);
  ASSERT_TRUE(eventually([&] {
    for (const auto& claimer : claimers) {
      if (claimer->GetStatus().ActiveTasks == 0) return false;
    }
    return true;
  })) << "the tasks never had a pass waiting on the platform";
  claimers.clear();  // App alone holds them from here
  // The tasks' own look-up at their login as they start: one, since they share an account.
  ASSERT_TRUE(eventually([&] { return requestsTo(*platform_, "/common/info") == 1; }))
      << "the tasks did not look at their login as they started";

  CountedCall profile;
  CountedCall labels;
  binding.callAsync("GetUserInfo", json::array({kSecretCookie}).dump(), profile.done());
  binding.callAsync("GetTaskLabels", json::array({"audittask", kSecretCookie}).dump(),
                    labels.done());
  // A caller blocked in Binding::call learns that its lookup was abandoned.
  // The waiter owns what it touches: if it is never let go, it is left behind.
  auto blocked = std::make_shared<std::promise<CallResult>>();
  auto blockedOutcome = blocked->get_future();
  std::thread waiter([binding, blocked] {
    blocked->set_value(
        binding.callWithJson("GetUserInfo", json::array({std::string(kOtherCookie)})));
  });
  // Not an assertion: the waiter must be let go by destroying App whatever happens.
  EXPECT_TRUE(eventually([&] {
    return requestsTo(*platform_, "/common/info") == 1 + 2 &&
           requestsTo(*platform_, "/getlabel") == 1;
  })) << "the lookups never reached the platform";

  const auto before = std::chrono::steady_clock::now();
  app_.reset();
  const auto took = std::chrono::steady_clock::now() - before;
  const bool waiterLetGo = blockedOutcome.wait_for(kAnswerBound) == std::future_status::ready;
  if (waiterLetGo) {
    waiter.join();
  } else {
    waiter.detach();  // blocked for good; joining would hang the test instead of failing it
  }

  // A behaviour bound, not a benchmark: closing must not wait for the platform.
  EXPECT_LT(took, 1s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                      << " ms to destroy App";
  for (const CountedCall* call : {&profile, &labels}) {
    EXPECT_EQ(call->answers->load(), 0) << "a hung lookup answered after App was gone";
    EXPECT_TRUE(call->callbackDestroyed()) << "a hung lookup's callback outlived App";
  }
  ASSERT_TRUE(waiterLetGo) << "a caller blocked in Binding::call was never let go";
  const CallResult abandoned = blockedOutcome.get();
  ASSERT_FALSE(abandoned.has_value());
  EXPECT_EQ(abandoned.error(), "GetUserInfo: abandoned: the program is closing");
}

TEST_F(AppLoop, AHungLookupHoldsUpNoOtherCall) {
  // Only the next user-info request hangs: the first lookup's.
  platform_->scriptNext(Endpoint::UserInfo, Reply::hang());
  Binding binding(*app_);
  CountedCall hung;
  binding.callAsync("GetUserInfo", json::array({kSecretCookie}).dump(), hung.done());
  ASSERT_TRUE(eventually([&] { return requestsTo(*platform_, "/common/info") == 1; }));

  struct Case {
    const char* operation;
    json arguments;
    std::function<void(const json&)> check;
  };
  const Case cases[] = {
      {"GetAllTasksStatus", json::array(),
       [](const json& reply) {
         EXPECT_EQ(reply["success"], true);
         EXPECT_EQ(reply["tasks"], json::array());
       }},
      {"GetUserInfo", json::array({kOtherCookie}),
       [](const json& reply) { EXPECT_EQ(reply["data"]["userName"], "李老师"); }},
      {"GetTaskLabels", json::array({"audittask", kOtherCookie}),
       [](const json& reply) { EXPECT_EQ(reply["errno"], 0); }},
      {"Greet", json::array({"Li"}),
       [](const json& reply) { EXPECT_EQ(reply, "Hello Li, It's show time!"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.operation);
    auto answered = answerOf(binding, c.operation, c.arguments);
    ASSERT_TRUE(answered.has_value()) << "held up behind the hung lookup";
    ASSERT_TRUE(answered->has_value()) << answered->error();
    c.check(**answered);
  }
  EXPECT_EQ(requestsTo(*platform_, "/common/info"), 2u);
  EXPECT_EQ(hung.answers->load(), 0) << "the hung lookup answered";
}

// The fake platform in a child process forked from this one, so that its
// threads (one per connection) are not counted as this process's. Fork it while
// this process runs no thread of its own: the child goes on with only the
// forking thread. bench/ has a helper like it for the benchmark programs; this
// one keeps the backend tests free of anything built only for benchmarks.
class ForkedHungPlatform {
 public:
  ForkedHungPlatform() {
    int address[2];
    int stop[2];
    if (::pipe2(address, O_CLOEXEC) != 0 || ::pipe2(stop, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(address[0]);
      ::close(stop[1]);
      serve(address[1], stop[0]);
    }
    ::close(address[1]);
    ::close(stop[0]);
    stopFd_ = stop[1];
    char buffer[256];
    for (ssize_t n; pid_ > 0 && (n = ::read(address[0], buffer, sizeof buffer)) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      baseUrl_.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(address[0]);
  }
  // Closing the pipe tells the child to end its fixture, hung connections included.
  ~ForkedHungPlatform() {
    if (stopFd_ >= 0) ::close(stopFd_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  ForkedHungPlatform(const ForkedHungPlatform&) = delete;
  ForkedHungPlatform& operator=(const ForkedHungPlatform&) = delete;

  // Empty when the child did not start.
  const std::string& baseUrl() const { return baseUrl_; }

 private:
  [[noreturn]] static void serve(int addressFd, int stopFd) {
    std::signal(SIGPIPE, SIG_IGN);
    auto started = fake::FakePlatform::start();
    if (!started) _exit(1);
    for (Endpoint endpoint : kEveryEndpoint) (*started)->script(endpoint, Reply::hang());
    const std::string url = (*started)->baseUrl();
    if (::write(addressFd, url.data(), url.size()) != static_cast<ssize_t>(url.size())) _exit(1);
    ::close(addressFd);
    char byte = 0;
    while (::read(stopFd, &byte, 1) < 0 && errno == EINTR) {
    }
    started->reset();
    _exit(0);
  }

  pid_t pid_ = -1;
  int stopFd_ = -1;
  std::string baseUrl_;
};

TEST(AppThreads, TenTasksOnAHungPlatformRunOnTheLoopThreadAlone) {
  ForkedHungPlatform platform;
  ASSERT_FALSE(platform.baseUrl().empty()) << "the forked fake platform did not start";
  testing::CapturedOutput output;
  // ThreadSanitizer starts a thread of its own with the process's first
  // thread; one made and joined here keeps that out of the count.
  std::thread([] {}).join();
  // A thread just joined may still be counted for a moment: threads of earlier
  // tests in this process must be gone before the count is taken.
  std::int64_t before = threadsOfThisProcess();
  for (std::int64_t again = -1; again != before; std::this_thread::sleep_for(20ms)) {
    again = before;
    before = threadsOfThisProcess();
  }
  ASSERT_GT(before, 0);

  AppOptions options;
  options.platformBaseUrl = platform.baseUrl();
  options.echo = [&](std::string_view line) { output.add(line); };
  options.logger = Logger([&](std::string_view line) { output.add(line); });
  auto app = std::make_unique<App>(std::move(options));

  std::vector<std::shared_ptr<claim::AutoClaimer>> claimers;
  for (int i = 0; i < 10; ++i) {
    claim::AutoClaimConfig task;
    task.Cookie = std::string(kSecretCookie);
    task.TaskLabel = "t" + std::to_string(i);
    task.Interval = 0.001;
    auto started = app->StartAccountTask(task);
    ASSERT_TRUE(started.Success) << started.Message;
    claimers.push_back(app->registry().find(started.TaskID));
    ASSERT_NE(claimers.back(), nullptr);
  }
  // Every claimer holds as many passes as it may, each waiting on a list
  // request that never answers, and its ticks keep coming.
  auto allFull = [&] {
    for (const auto& claimer : claimers) {
      if (claimer->GetStatus().ActiveTasks != claimer->maxConcurrent()) return false;
    }
    return true;
  };
  ASSERT_TRUE(eventually(allFull)) << "the passes never filled up on the hung platform";
  std::this_thread::sleep_for(300ms);

  EXPECT_TRUE(allFull());
  for (const auto& claimer : claimers) EXPECT_TRUE(claimer->GetStatus().IsActive);
  EXPECT_EQ(threadsOfThisProcess(), before + 1) << "only App's loop may add a thread";

  claimers.clear();  // App's registry keeps them; it ends them as it goes
  app.reset();
  EXPECT_TRUE(eventually([&] { return threadsOfThisProcess() == before; }))
      << "App's loop outlived App: " << threadsOfThisProcess() << " threads, " << before
      << " before";
  EXPECT_FALSE(output.contains("SECRET-COOKIE")) << "cookie in the output";
}

}  // namespace
}  // namespace quorvane::backend
