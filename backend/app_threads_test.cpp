// The engine runs on one thread however many claimers wait on a hung platform. The platform is
// a forked child, so that its own threads are not counted as this process's: Linux only (Windows
// has no fork; there the count would include the fixture's threads).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "backend/backend_test_support.h"
#include "claim/claim_test_support.h"

namespace quorvane::backend {
namespace {

using namespace std::chrono_literals;
using claim::testing::eventually;
using fake::Endpoint;
using fake::kEveryEndpoint;
using fake::Reply;
using testing::kSecretCookie;
using testing::threadsOfThisProcess;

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
  auto app = testing::createApp(std::move(options));

  std::vector<std::shared_ptr<claim::AutoClaimer>> claimers;
  for (int i = 0; i < 10; ++i) {
    claim::AutoClaimConfig task;
    task.Cookie = std::string(kSecretCookie);
    task.TaskLabel = "t" + std::to_string(i);
    task.Interval = 0.001;
    auto started = app->StartAccountTask(task);
    ASSERT_TRUE(started.Success) << started.Message;
    claimers.push_back(testing::registry(*app).find(started.TaskID));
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
