// Closing the real program's window under Xvfb as a window manager would
// (WM_DELETE_WINDOW): with a task running it asks first, in GTK's own dialog.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/window_tests/webdriver.h"
#include "app/window_tests/window_manager.h"
#include "app/window_tests/window_support.h"
#include "tools/sandbox/fake_platform.h"

namespace quorvane::window_tests {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

constexpr const char* kQuestionTitle = "关闭窗口";

// Whether the process still runs (a zombie has ended).
bool running(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const auto state = line.rfind(')');
  return state != std::string::npos && state + 2 < line.size() && line[state + 2] != 'Z';
}

// How long the process took to end, or nullopt when it still ran after `limit`.
std::optional<std::chrono::milliseconds> waitForEnd(int pid, std::chrono::nanoseconds limit) {
  const auto started = std::chrono::steady_clock::now();
  while (running(pid)) {
    if (std::chrono::steady_clock::now() - started > limit) return std::nullopt;
    std::this_thread::sleep_for(10ms);
  }
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               started);
}

// The close question's X id: waiting up to `seconds` for it to show, or (0) as
// things stand now; "" when there is none.
std::string questionShown(int seconds) {
  const std::string wait = seconds > 0
                               ? "timeout " + std::to_string(seconds) + " xdotool search --sync"
                               : "xdotool search";
  const std::string found = commandOutput(wait + " --onlyvisible --name '^" + kQuestionTitle +
                                          "$' 2>/dev/null | head -n 1");
  return found.substr(0, found.find('\n'));
}

class CloseWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = fake::FakePlatform::start();
    ASSERT_TRUE(started) << started.error();
    platform_ = std::move(*started);
    char pattern[] = "/tmp/quorvane-close-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    home_ = pattern;
    for (const char* directory : {"data", "cache", "config"})
      fs::create_directories(home_ / directory);
    auto driver = openProgram(home_, platform_->baseUrl());
    ASSERT_TRUE(driver) << driver.error().message;
    driver_ = std::move(*driver);
    windowId_ = programWindowId();
    ASSERT_FALSE(windowId_.empty());
    const std::string pid = commandOutput("xdotool getwindowpid " + windowId_);
    ASSERT_FALSE(pid.empty()) << "the window names no process";
    pid_ = std::stoi(pid);
  }

  void TearDown() override {
    driver_.reset();
    std::error_code ignored;
    fs::remove_all(home_, ignored);
  }

  // Starts `count` tasks through the page, as its start button does.
  void startTasks(int count) {
    for (int i = 0; i < count; ++i) {
      const json config = {{"Cookie", "session=" + std::to_string(i)},
                           {"TaskType", "audittask"},
                           {"Interval", 30},
                           {"ClaimLimit", 10},
                           {"TaskLabel", "账户" + std::to_string(i)}};
      auto started = driver_->executeAsync(R"js(
        const [config, done] = arguments;
        window.quorvane.App.StartAccountTask(config).then(done, (e) => done({ failed: String(e) }));
      )js",
                                           json::array({config}));
      ASSERT_TRUE(started) << started.error().message;
      ASSERT_EQ(started->value("success", false), true) << started->dump();
    }
  }

  // The tasks that are claiming, as the backend lists them.
  int runningTasks() {
    auto listed = driver_->executeAsync(R"js(
      const done = arguments[0];
      window.quorvane.App.GetAllTasksStatus().then(
          (reply) => done(reply.tasks.filter((t) => t.status.IsActive).length),
          (e) => done(-1));
    )js");
    EXPECT_TRUE(listed) << listed.error().message;
    return listed ? listed->get<int>() : -1;
  }

  // Answers the question with `keys` (xdotool's names).
  void answer(const std::string& question, const std::string& keys) {
    commandOutput("timeout 10 xdotool windowfocus --sync " + question + " key --clearmodifiers " +
                  keys);
  }

  std::unique_ptr<fake::FakePlatform> platform_;
  fs::path home_;
  std::unique_ptr<WebDriver> driver_;
  std::string windowId_;
  int pid_ = 0;
};

TEST_F(CloseWindow, WithNoTaskRunningClosesAtOnce) {
  ASSERT_TRUE(askToClose(windowId_));
  const auto ended = waitForEnd(pid_, 10s);
  EXPECT_TRUE(ended) << "the program still runs";
  EXPECT_EQ(questionShown(0), "") << "asked with no task running";
}

TEST_F(CloseWindow, WithTasksRunningAsksAndCancelKeepsThemClaiming) {
  ASSERT_NO_FATAL_FAILURE(startTasks(2));
  ASSERT_EQ(runningTasks(), 2);
  // Enter takes the default answer, Escape dismisses: both keep the window and its tasks.
  for (const char* keys : {"Return", "Escape"}) {
    SCOPED_TRACE(keys);
    ASSERT_TRUE(askToClose(windowId_));
    const std::string question = questionShown(20);
    ASSERT_FALSE(question.empty()) << "closed without asking";
    answer(question, keys);
    for (int i = 0; i < 100 && !questionShown(0).empty(); ++i) std::this_thread::sleep_for(50ms);
    EXPECT_EQ(questionShown(0), "") << "the question stayed";
    EXPECT_TRUE(running(pid_));
    EXPECT_EQ(runningTasks(), 2);
  }
}

TEST_F(CloseWindow, WithTasksRunningCloseEndsTheProcessWithinASecond) {
  ASSERT_NO_FATAL_FAILURE(startTasks(1));
  ASSERT_EQ(runningTasks(), 1);
  ASSERT_TRUE(askToClose(windowId_));
  const std::string question = questionShown(20);
  ASSERT_FALSE(question.empty()) << "closed without asking";
  // 关闭 is the button after the default 取消.
  const auto answered = std::chrono::steady_clock::now();
  answer(question, "Tab space");
  const auto ended = waitForEnd(pid_, 1s - (std::chrono::steady_clock::now() - answered));
  ASSERT_TRUE(ended) << "the program still runs a second after 关闭";
  std::printf("ended %lld ms after 关闭\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - answered)
                                         .count()));
}

}  // namespace
}  // namespace quorvane::window_tests
