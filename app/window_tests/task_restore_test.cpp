// Tasks that ran when the program closed come back at its next start: the real
// program (test-build twin) with two running tasks is closed and started again on
// the same data folder; the page offers both, and once restored the platform sees
// their lists asked again, each with its own account's cookie. The kept task list
// names the accounts, never their cookies.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/window_tests/webdriver.h"
#include "app/window_tests/window_support.h"
#include "tools/sandbox/fake_platform.h"

namespace quorvane::window_tests {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

constexpr const char* kListPath = "/edushop/question/audittask/list";

class TaskRestore : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = fake::FakePlatform::start({});
    ASSERT_TRUE(started) << started.error();
    platform_ = std::move(*started);
    char pattern[] = "/tmp/quorvane-restore-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    home_ = pattern;
    for (const char* directory : {"data", "cache", "config"})
      fs::create_directories(home_ / directory);
    std::mt19937_64 random(std::random_device{}());
    for (const char* name : {"甲老师", "乙老师"}) {
      // The marker is for scripts/scan-secrets.
      secrets_.push_back("SECRET-COOKIE-" + randomHex(random, 64));
      cookies_.push_back("BDUSS=" + secrets_.back());
      platform_->addUser(cookies_.back(), {.userName = name});
    }
  }

  void TearDown() override {
    driver_.reset();
    std::error_code ignored;
    fs::remove_all(home_, ignored);
  }

  void openWindow() {
    driver_.reset();
    auto driver = openProgram(home_, platform_->baseUrl());
    ASSERT_TRUE(driver) << driver.error().message;
    driver_ = std::move(*driver);
  }

  void closeWindow() {
    auto closed = driver_->closeSession();
    ASSERT_TRUE(closed) << closed.error().message;
    driver_.reset();
    ASSERT_TRUE(waitUntilNoInstance());
  }

  json waitFor(const std::string& script, const json& arguments = json::array()) {
    auto value = waitInPage(*driver_, script, arguments);
    EXPECT_TRUE(value) << value.error().message;
    return value ? *value : json();
  }

  void press(const std::string& xpath) {
    auto found = driver_->findElementByXPath(xpath);
    ASSERT_TRUE(found) << xpath << ": " << found.error().message;
    auto pressed = driver_->click(*found);
    ASSERT_TRUE(pressed) << pressed.error().message;
  }

  // The page reloaded with `id` selected: the tasks already started keep running
  // in the backend, and the start form takes the selected account.
  void selectByReload(const std::string& id) {
    auto stored = driver_->execute(
        "localStorage.setItem('selectedAccount', arguments[0]); return true;", {id});
    ASSERT_TRUE(stored) << stored.error().message;
    auto reloaded = driver_->post("/refresh", json::object());
    ASSERT_TRUE(reloaded) << reloaded.error().message;
    waitFor(R"js(
      return document.querySelectorAll('#label-step option').length > 0 &&
             !document.body.textContent.includes('加载筛选数据中');
    )js");
  }

  void startTask(std::size_t keptBefore) {
    ASSERT_NO_FATAL_FAILURE(press("//button[contains(., '启动自动认领')]"));
    waitFor("return JSON.parse(localStorage.getItem('keptTasks') ?? '[]').length === arguments[0];",
            {keptBefore + 1});
  }

  std::string keptTasks() {
    auto kept = driver_->execute("return localStorage.getItem('keptTasks') ?? '';");
    EXPECT_TRUE(kept) << kept.error().message;
    return kept && kept->is_string() ? kept->get<std::string>() : std::string();
  }

  void expectNoCookieIn(const std::string& kept) {
    for (const auto& secret : secrets_)
      EXPECT_EQ(kept.find(secret), std::string::npos) << "a cookie is in the kept task list";
    EXPECT_EQ(kept.find("Cookie"), std::string::npos) << "the kept task list has a cookie member";
  }

  // The cookies the item list was asked with since the last clear.
  std::set<std::string> listCookies() const {
    std::set<std::string> cookies;
    for (const auto& request : platform_->requests()) {
      if (request.path == kListPath) cookies.insert(request.header("Cookie").value_or(""));
    }
    return cookies;
  }

  std::unique_ptr<fake::FakePlatform> platform_;
  fs::path home_;
  std::unique_ptr<WebDriver> driver_;
  std::vector<std::string> cookies_;
  std::vector<std::string> secrets_;
};

TEST_F(TaskRestore, TwoRunningTasksAreOfferedAfterARestartAndClaimAgainWithTheirCookies) {
  ASSERT_NO_FATAL_FAILURE(openWindow());
  // The book as an earlier version kept it, in plain text: the page seals it on load.
  auto stored = driver_->execute(R"js(
    localStorage.setItem('savedAccounts', JSON.stringify([
      { id: 'acc_1', name: '甲老师', cookie: arguments[0], userId: '' },
      { id: 'acc_2', name: '乙老师', cookie: arguments[1], userId: '' },
    ]));
    return true;
  )js",
                                 {cookies_[0], cookies_[1]});
  ASSERT_TRUE(stored) << stored.error().message;
  ASSERT_NO_FATAL_FAILURE(selectByReload("acc_1"));
  ASSERT_NO_FATAL_FAILURE(startTask(0));
  ASSERT_NO_FATAL_FAILURE(selectByReload("acc_2"));
  ASSERT_NO_FATAL_FAILURE(startTask(1));
  const std::string before = keptTasks();
  expectNoCookieIn(before);
  const json keptBefore = json::parse(before);
  ASSERT_EQ(keptBefore.size(), 2u) << before;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (listCookies().size() < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(200ms);
  ASSERT_EQ(listCookies(), (std::set<std::string>{cookies_[0], cookies_[1]}))
      << "the two tasks did not both list before the restart";
  ASSERT_NO_FATAL_FAILURE(closeWindow());

  // Nothing of the old program is left to list.
  std::this_thread::sleep_for(2s);
  platform_->clearRequests();
  ASSERT_NO_FATAL_FAILURE(openWindow());
  const json offered = waitFor(R"js(
    const offers = [...document.querySelectorAll('[data-testid=restore-offer]')];
    return offers.length === 2 && offers.every((o) => o.textContent.includes('可恢复'))
      ? offers.map((o) => o.textContent) : null;
  )js");
  ASSERT_EQ(offered.size(), 2u) << offered.dump();
  EXPECT_NE(offered[0].get<std::string>().find("甲老师"), std::string::npos) << offered.dump();
  EXPECT_NE(offered[1].get<std::string>().find("乙老师"), std::string::npos) << offered.dump();
  EXPECT_TRUE(listCookies().empty()) << "a task listed before it was restored";

  ASSERT_NO_FATAL_FAILURE(press("//button[normalize-space(.)='恢复任务']"));
  waitFor(R"js(
    return [...document.querySelectorAll('[data-testid=restore-offer]')]
             .filter((o) => o.textContent.includes('已恢复')).length === 2 &&
           document.querySelectorAll('[data-testid=task-card]').length === 2;
  )js");
  const auto restoredBy = std::chrono::steady_clock::now() + 30s;
  while (listCookies().size() < 2 && std::chrono::steady_clock::now() < restoredBy)
    std::this_thread::sleep_for(200ms);
  EXPECT_EQ(listCookies(), (std::set<std::string>{cookies_[0], cookies_[1]}))
      << "the restored tasks did not list with their accounts' cookies";

  const std::string after = keptTasks();
  expectNoCookieIn(after);
  const json keptAfter = json::parse(after);
  ASSERT_EQ(keptAfter.size(), 2u) << after;
  std::set<std::string> accounts;
  for (std::size_t i = 0; i < 2; ++i) {
    accounts.insert(keptAfter[i]["accountId"].get<std::string>());
    EXPECT_NE(keptAfter[i]["taskId"], keptBefore[0]["taskId"]);
    EXPECT_NE(keptAfter[i]["taskId"], keptBefore[1]["taskId"]);
  }
  EXPECT_EQ(accounts, (std::set<std::string>{"acc_1", "acc_2"}));
  ASSERT_NO_FATAL_FAILURE(closeWindow());
}

}  // namespace
}  // namespace quorvane::window_tests
