// Tasks in the real window: the alert switches decide what leaves the window when a task
// claims and stops at its limit (the desktop's notification service is played by the test
// on its own session bus), and "移除" clears one stopped task's card.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/window_tests/desktop_notifications.h"
#include "app/window_tests/page_window.h"
#include "app/window_tests/webdriver.h"
#include "app/window_tests/window_support.h"

namespace quorvane::window_tests {
namespace {

using nlohmann::json;

constexpr const char* kTasksAccount = "赵老师";
constexpr const char* kTasksCookie = "BDUSS=task-window-cookie-77d0; STOKEN=0b1e";

// The cards as they stand: each task's badge and text. Two tasks of one account show the
// same short id, so a test tells them apart by their limits.
constexpr const char* kCards = R"js(
  return [...document.querySelectorAll('[data-testid=task-card]')].map((card) => ({
    badge: card.querySelector('.badge')?.textContent,
    text: card.textContent }));
)js";

// The tasks the backend lists, by their claims, through the page's bridge.
constexpr const char* kBackendTasks = R"js(
  const done = arguments[0];
  window.quorvane.App.GetAllTasksStatus().then(
      (reply) => done(reply.tasks.map((t) => t.status.SuccessfulClaims)),
      (reason) => done({ rejected: String(reason) }));
)js";

// What the switches show and what the page stored for them.
constexpr const char* kSwitches = R"js(
  const box = (name) => [...document.querySelectorAll('label')]
      .find((l) => l.textContent.trim() === name)?.querySelector('input');
  return { notify: box('桌面通知').checked, sound: box('提示音').checked,
           storedNotify: localStorage.getItem('alertNotifications'),
           storedSound: localStorage.getItem('alertSound') };
)js";

class TaskCards : public PageWindow {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(PageWindow::SetUp());
    platform_->addUser(kTasksCookie, {.userName = kTasksAccount});
    // For the labels a start takes untouched, the first of each list: 小学 / 语文 / 单题.
    std::vector<fake::Item> items;
    for (int i = 0; i < 5; ++i) {
      items.push_back({.taskID = 9300 + i, .brief = "看图写话 " + std::to_string(i), .subject = 1});
    }
    platform_->addItems(fake::kAuditTask, items);
  }

  // Turns a switch over and waits until the page shows it turned.
  void pressSwitch(const std::string& name) {
    const std::string box = elementByXPath("//label[normalize-space()='" + name + "']/input");
    auto was = driver_->property(box, "checked");
    ASSERT_TRUE(was) << was.error().message;
    press(box);
    auto turned = waitInPage(*driver_,
                             "return [...document.querySelectorAll('label')].find((l) => "
                             "l.textContent.trim() === arguments[0])?.querySelector('input')"
                             ".checked === arguments[1];",
                             {name, *was != true}, std::chrono::seconds(5));
    ASSERT_TRUE(turned) << name << " did not turn: " << turned.error().message;
  }

  // Starts a task with `limit` and waits until its card says it stopped at that limit.
  void runTaskTo(int limit) {
    type("#claim-limit", std::string(WebDriver::kBackspace) + WebDriver::kBackspace +
                             WebDriver::kBackspace + std::to_string(limit));
    waitFor(
        "return document.querySelector('[data-testid=summary]').textContent"
        ".includes(arguments[0]);",
        {"上限: " + std::to_string(limit) + "个"});
    const json before = run(kCards);
    pressButton("🚀 启动自动认领");
    const json cards = waitFor("const cards = (() => {" + std::string(kCards) +
                                   "})(); return cards.length === arguments[0] && "
                                   "cards.at(-1).badge === '已停止' && cards;",
                               {before.size() + 1});
    ASSERT_TRUE(cards.is_array());
    const json& card = cards.back();
    ASSERT_NE(card["text"].get<std::string>().find("成功认领: " + std::to_string(limit)),
              std::string::npos)
        << card.dump();
  }

  // The bodies the desktop received, titled after the account.
  std::vector<std::string> alertBodies(const DesktopNotifications& desktop) {
    std::vector<std::string> bodies;
    for (const DesktopNotification& n : desktop.received()) {
      EXPECT_EQ(n.summary, kTasksAccount);
      bodies.push_back(n.body);
    }
    return bodies;
  }
};

TEST_F(TaskCards, TheAlertSwitchesDecideWhatLeavesTheWindowAndRemoveClearsOneStoppedCard) {
  auto desktop = DesktopNotifications::start();
  ASSERT_TRUE(desktop) << desktop.error().message;
  ASSERT_NO_FATAL_FAILURE(openWindow());
  ASSERT_NO_FATAL_FAILURE(keepAccounts({{kTasksAccount, kTasksCookie}}));

  // Off until switched on; switched on, both are kept and read back by the next load, which
  // asks for the permission again (the window does not keep it) and is granted it.
  json switches = run(kSwitches);
  EXPECT_EQ(switches["notify"], false);
  EXPECT_EQ(switches["sound"], false);
  ASSERT_NO_FATAL_FAILURE(pressSwitch("桌面通知"));
  ASSERT_NO_FATAL_FAILURE(pressSwitch("提示音"));
  EXPECT_EQ(run(kSwitches),
            json({{"notify", true}, {"sound", true}, {"storedNotify", "1"}, {"storedSound", "1"}}));
  ASSERT_NO_FATAL_FAILURE(reload());
  switches = waitFor("const s = (() => {" + std::string(kSwitches) +
                     "})(); return Notification.permission !== 'default' && s;");
  EXPECT_EQ(switches["notify"], true);
  EXPECT_EQ(switches["sound"], true);
  EXPECT_EQ(run("return Notification.permission;"), "granted");
  waitFor("return document.querySelectorAll('#label-step option').length > 1;");
  // Every sound the page starts, by its address; the page's own playing goes on.
  run(R"js(
    window.windowTestSounds = [];
    const play = HTMLMediaElement.prototype.play;
    HTMLMediaElement.prototype.play = function () {
      window.windowTestSounds.push(this.src);
      return play.call(this);
    };
    return true;
  )js");

  // On: the claims and the stop at the limit reach the desktop, titled after the account,
  // and the sound plays.
  ASSERT_NO_FATAL_FAILURE(runTaskTo(2));
  const std::string limitAlert = "已达认领上限 2 个，任务已停止";
  std::vector<std::string> bodies;
  for (int attempt = 0; attempt < 50 && std::ranges::count(bodies, limitAlert) == 0; ++attempt) {
    pause(100);
    bodies = alertBodies(**desktop);
  }
  EXPECT_EQ(std::ranges::count(bodies, limitAlert), 1) << "the limit's alert, once";
  EXPECT_TRUE(std::ranges::any_of(bodies, [](const std::string& body) {
    return body.starts_with("认领成功 ") && body.ends_with("共 2 个");
  })) << "no alert of the claims";
  for (const std::string& body : bodies) {
    EXPECT_TRUE(body == limitAlert || body.starts_with("认领成功 ")) << body;
  }
  const json sounds = run("return window.windowTestSounds;");
  ASSERT_FALSE(sounds.empty()) << "no alert sound";
  for (const json& sound : sounds) {
    EXPECT_TRUE(sound.get<std::string>().starts_with("quorvane://localhost/assets/alert-"))
        << sound;
  }

  // Off again, with the permission still granted: a task that claims and stops says
  // nothing outside its card.
  ASSERT_NO_FATAL_FAILURE(pressSwitch("桌面通知"));
  ASSERT_NO_FATAL_FAILURE(pressSwitch("提示音"));
  EXPECT_EQ(
      run(kSwitches),
      json({{"notify", false}, {"sound", false}, {"storedNotify", "0"}, {"storedSound", "0"}}));
  const std::size_t heard = alertBodies(**desktop).size();
  const std::size_t played = run("return window.windowTestSounds;").size();
  ASSERT_NO_FATAL_FAILURE(runTaskTo(3));

  // "移除" on the first task's card clears that card alone, in the page and in the backend.
  press(
      elementByXPath("//*[@data-testid='task-card'][.//div[normalize-space()='成功认领: 2']]"
                     "//button[normalize-space()='移除']"));
  EXPECT_EQ(waitForNotice("任务已移除"), "任务已移除");
  json cards = waitFor("const cards = (() => {" + std::string(kCards) +
                       "})(); return cards.length === 1 && cards;");
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_NE(cards[0]["text"].get<std::string>().find("成功认领: 3"), std::string::npos) << cards;
  auto listed = driver_->executeAsync(kBackendTasks);
  ASSERT_TRUE(listed) << listed.error().message;
  EXPECT_EQ(*listed, json({3}));
  // The next poll (every 2 s) does not bring it back; by then an alert of the quiet
  // task, sent in the render that showed its stop, would have arrived as well.
  pause(2200);
  EXPECT_EQ(run(kCards).size(), 1u);
  bodies = alertBodies(**desktop);
  EXPECT_EQ(bodies.size(), heard) << "an alert while switched off: " << bodies.back();
  EXPECT_EQ(run("return window.windowTestSounds;").size(), played) << "a sound while switched off";
}

}  // namespace
}  // namespace quorvane::window_tests
