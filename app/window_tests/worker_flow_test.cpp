// A worker's first session with the real program (its test-build twin, which
// WebDriver may drive) in a real window under Xvfb, against a fake platform
// over HTTPS that trusts only a throwaway CA. Everything is done through the
// page's own controls, pressed and typed into through WebDriver; the fake
// platform's records are the witness of what reached the platform.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "app/page_tree/page_tree.h"
#include "app/window_tests/desktop_notifications.h"
#include "app/window_tests/webdriver.h"
#include "app/window_tests/window_support.h"
#include "tools/sandbox/fake_platform.h"

namespace quorvane::window_tests {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

constexpr const char* kWorker = "王老师";
constexpr const char* kUserInfoPath = "/edushop/user/common/info";
// Control held for one key, then released (WebDriver's key codes).
constexpr const char* kSelectAll = "\uE009a\uE000";
constexpr const char* kCut = "\uE009x\uE000";
constexpr const char* kPaste = "\uE009v\uE000";

// The text as a page engine may keep it on disk: UTF-8, or UTF-16 (little endian).
std::vector<std::string> storedForms(const std::string& ascii) {
  std::string wide;
  for (char c : ascii) wide += {c, '\0'};
  return {ascii, wide};
}

// The texts a worker sees, read from the page as it stands.
constexpr const char* kPageState = R"js(
  const text = (selector) => document.querySelector(selector)?.textContent.trim() ?? null;
  return {
    picker: text('[aria-haspopup=listbox]'),
    currentUser: text('[data-testid=current-user]'),
    dialogOpen: !!document.querySelector('[role=dialog]'),
    labelOptions: document.querySelectorAll('#label-step option').length,
    labelsLoading: document.body.textContent.includes('加载筛选数据中'),
    summary: text('[data-testid=summary]'),
    notices: [...document.querySelectorAll('.toast .alert')].map((n) => n.textContent.trim()),
    cards: [...document.querySelectorAll('[data-testid=task-card]')].map((card) => ({
      title: card.querySelector('.card-title')?.textContent,
      badge: card.querySelector('.badge')?.textContent,
      text: card.textContent,
      stopEnabled: !card.querySelector('button').disabled })),
  };
)js";

class WorkerFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = fake::FakePlatform::start({.tls = true});
    ASSERT_TRUE(started) << started.error();
    platform_ = std::move(*started);
    char pattern[] = "/tmp/quorvane-flow-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    home_ = pattern;
    for (const char* directory : {"data", "cache", "config"})
      fs::create_directories(home_ / directory);

    // Shaped like a real login cookie, and long enough that the dialog's box
    // never shows all of it at once, so a screenshot holds only a part.
    std::mt19937_64 random(std::random_device{}());
    // The marker lets scripts/scan-secrets find it in whatever the run leaves.
    secret_ = "SECRET-COOKIE-" + randomHex(random, 306);
    cookie_ = "BAIDUID=" + randomHex(random, 32) + ":FG=1; BDUSS=" + secret_ +
              "; STOKEN=" + randomHex(random, 64) + "; PSTM=1714550400";
    platform_->addUser(cookie_, {.userName = kWorker});

    using fake::Item;
    // Three items fit 初中 / 数学 / 单题 without the excluded word; each of the
    // others misses by exactly one of the worker's choices.
    platform_->addItems(fake::kAuditTask,
                        {
                            Item{.taskID = 9101, .brief = "二次函数综合题", .step = 2},
                            Item{.taskID = 9102, .brief = "一元二次方程应用", .step = 2},
                            Item{.taskID = 9103, .brief = "勾股定理证明", .step = 2},
                            Item{.taskID = 9104, .brief = "二次函数 重审", .step = 2},
                            Item{.taskID = 9105, .brief = "口算练习", .step = 1},
                            Item{.taskID = 9106, .brief = "英语阅读", .step = 2, .subject = 3},
                            Item{.taskID = 9107, .brief = "期中试卷", .step = 2, .clueType = 2},
                        });
  }

  void TearDown() override {
    driver_.reset();
    std::error_code ignored;
    // The page's stored data stays for scripts/scan-secrets, which checks that
    // the cookie in it is protected; each run replaces the last one's.
    if (keepStoredData_) {
      const fs::path kept = fs::path(QUORVANE_ARTIFACTS_DIR) / "window" / "worker-flow-data";
      fs::remove_all(kept, ignored);
      fs::create_directories(kept.parent_path(), ignored);
      fs::copy(home_ / "data", kept, fs::copy_options::recursive, ignored);
    }
    fs::remove_all(home_, ignored);
  }

  // Whether TearDown keeps the page's stored data for the secret scan: only where
  // the page itself wrote everything in it.
  bool keepStoredData_ = true;

  void openWindow(std::map<std::string, std::string> environment = {}) {
    driver_.reset();
    environment.insert({"QUORVANE_TEST_EXTRA_CA", platform_->caCertPath()});
    auto driver = openProgram(home_, platform_->baseUrl(), std::move(environment));
    ASSERT_TRUE(driver) << driver.error().message;
    driver_ = std::move(*driver);
  }

  void closeWindow() {
    auto closed = driver_->closeSession();
    ASSERT_TRUE(closed) << closed.error().message;
    driver_.reset();
  }

  json waitFor(const std::string& script, const json& arguments = json::array()) {
    auto value = waitInPage(*driver_, script, arguments);
    EXPECT_TRUE(value) << value.error().message;
    return value ? *value : json();
  }

  // Waits until `condition`, an expression over `state` (kPageState), holds; gives the state.
  json waitForState(const std::string& condition) {
    return waitFor("const state = (() => {" + std::string(kPageState) + "})();\nreturn (" +
                   condition + ") ? state : null;");
  }

  std::string element(const std::string& css) {
    auto found = driver_->findElement(css);
    EXPECT_TRUE(found) << css << ": " << found.error().message;
    return found ? *found : std::string();
  }

  std::string elementByXPath(const std::string& xpath) {
    auto found = driver_->findElementByXPath(xpath);
    EXPECT_TRUE(found) << xpath << ": " << found.error().message;
    return found ? *found : std::string();
  }

  void press(const std::string& element) {
    ASSERT_FALSE(element.empty());
    auto pressed = driver_->click(element);
    ASSERT_TRUE(pressed) << pressed.error().message;
  }

  // What is typed may be a login cookie: a failure names the field, never the text.
  void type(const std::string& css, const std::string& text) {
    const std::string field = element(css);
    ASSERT_FALSE(field.empty());
    auto typed = driver_->sendKeys(field, text);
    ASSERT_TRUE(typed) << "typing into " << css << ": " << typed.error().message;
  }

  // Puts `text` on the clipboard the way a worker would: typed into a field that
  // keeps it as it is, selected and cut. The field is left empty.
  void copyThroughClipboard(const std::string& text) {
    const std::string field = "input[aria-label='包含关键词']";
    type(field, text);
    type(field, kSelectAll);
    type(field, kCut);
    auto left = driver_->property(element(field), "value");
    ASSERT_TRUE(left) << left.error().message;
    ASSERT_EQ(*left, "") << "the text was not cut to the clipboard";
  }

  // Screenshots hold only what the window shows; the task panel sits below it.
  void scrollIntoView(const std::string& css) {
    auto scrolled = driver_->execute(
        "const target = document.querySelector(arguments[0]);"
        "target?.scrollIntoView({ block: 'end' }); return !!target;",
        {css});
    ASSERT_TRUE(scrolled) << scrolled.error().message;
    ASSERT_EQ(*scrolled, true) << css;
  }

  void screenshot(const std::string& name) {
    auto saved = saveViewScreenshot(*driver_, name);
    EXPECT_TRUE(saved) << saved.error().message;
  }

  // The Cookie header of the latest profile request: what the page verified with.
  std::size_t profileRequests() const {
    return static_cast<std::size_t>(std::ranges::count_if(
        platform_->requests(), [](const auto& request) { return request.path == kUserInfoPath; }));
  }

  std::optional<std::string> lastProfileCookie() const {
    std::optional<std::string> cookie;
    for (const auto& request : platform_->requests()) {
      if (request.path == kUserInfoPath) cookie = request.header("Cookie");
    }
    return cookie;
  }

  std::unique_ptr<fake::FakePlatform> platform_;
  fs::path home_;
  std::unique_ptr<WebDriver> driver_;
  std::string cookie_;
  std::string secret_;
};

TEST_F(WorkerFlow, AddsAnAccountClaimsThroughATaskAndFindsTheAccountAfterARestart) {
  ASSERT_NO_FATAL_FAILURE(openWindow());

  // Opened as the program opens: titled, at its size, the page from the built-in tree.
  auto title = driver_->get("/title");
  ASSERT_TRUE(title) << title.error().message;
  EXPECT_EQ(*title, "quorvane");
  const std::string window = programWindowId();
  ASSERT_FALSE(window.empty());
  const std::string geometry = commandOutput("xdotool getwindowgeometry " + window);
  EXPECT_NE(geometry.find("Geometry: 1024x768"), std::string::npos) << geometry;
  auto page = driver_->execute(
      "return [location.href, "
      "document.querySelector('script[type=module]')?.getAttribute('src')];");
  ASSERT_TRUE(page) << page.error().message;
  EXPECT_EQ((*page)[0], "quorvane://localhost/");
  const app::PageFile* start = app::findPageFile("/");
  ASSERT_NE(start, nullptr);
  const std::string builtStart(reinterpret_cast<const char*>(start->bytes.data()),
                               start->bytes.size());
  ASSERT_TRUE((*page)[1].is_string());
  EXPECT_NE(builtStart.find((*page)[1].get<std::string>()), std::string::npos);
  json state = waitForState("state.picker !== null");
  EXPECT_EQ(state["picker"], "选择账户");
  screenshot("flow-1-empty");

  // Adding the account by pasting its cookie, white space around it as a copy
  // from a browser's developer tools often brings. The box trims what it holds
  // on every edit, so a cookie cannot be typed into it key by key (its "; "
  // separators would lose their spaces); it arrives through the clipboard,
  // copied from another field of the page, with the keys a worker would use.
  ASSERT_NO_FATAL_FAILURE(copyThroughClipboard("  " + cookie_ + "  "));
  press(element("button[title='添加新账户']"));
  type("#cookie-input", kPaste);
  waitFor(R"js(
    const badge = document.querySelector('.badge-success');
    return badge && badge.textContent.includes('验证成功') &&
           document.querySelector('[role=dialog] [role=status]')?.textContent.includes(arguments[0]);
  )js",
          {std::string("用户: ") + kWorker});
  auto box = driver_->execute(R"js(
    const box = document.getElementById('cookie-input');
    return { same: box.value === arguments[0], clipped: box.scrollHeight > box.clientHeight };
  )js",
                              {cookie_});
  ASSERT_TRUE(box) << box.error().message;
  EXPECT_EQ((*box)["same"], true) << "the box does not hold the trimmed cookie";
  EXPECT_EQ((*box)["clipped"], true) << "the box shows the whole cookie; no screenshot of it";
  EXPECT_TRUE(lastProfileCookie() == cookie_) << "verified with other text than the trimmed cookie";
  EXPECT_EQ(profileRequests(), 1u) << "one paste, one verification";
  const std::string confirm = element("[role=dialog] .modal-action .btn-primary");
  auto confirmEnabled = driver_->enabled(confirm);
  ASSERT_TRUE(confirmEnabled) << confirmEnabled.error().message;
  EXPECT_TRUE(*confirmEnabled);
  if ((*box)["clipped"] == true) screenshot("flow-2-verified");
  press(confirm);

  // A notice lasts four seconds: it is waited for on its own, before slower states.
  waitForState("!state.dialogOpen && state.notices.includes('账户添加成功')");
  state = waitForState("state.labelOptions > 0 && !state.labelsLoading");
  EXPECT_EQ(state["picker"], kWorker);
  EXPECT_EQ(state["currentUser"], std::string("👤 ") + kWorker);
  EXPECT_EQ(profileRequests(), 1u) << "the added account's name is known without asking again";
  screenshot("flow-3-account-added");

  // Choosing what to claim.
  press(elementByXPath("//select[@id='label-step']/option[.='初中']"));
  press(elementByXPath("//select[@id='label-subject']/option[.='数学']"));
  press(elementByXPath("//select[@id='label-clueType']/option[.='单题']"));
  type("#claim-limit", std::string(WebDriver::kBackspace) + WebDriver::kBackspace + "3");
  type("input[aria-label='排除关键词']", std::string("重审") + WebDriver::kEnter);
  state = waitForState(
      R"js(state.summary.includes('上限: 3个') && state.summary.includes('排除: 重审'))js");
  auto chosen = driver_->execute(
      "return ['step', 'subject', 'clueType'].map((k) => document.getElementById('label-' + "
      "k).value);");
  ASSERT_TRUE(chosen) << chosen.error().message;
  EXPECT_EQ(*chosen, json({"初中", "数学", "单题"}));

  // Claims answer late, so that the running task is seen before its limit ends it.
  platform_->script(fake::Endpoint::Claim, fake::Reply::usual().after(6s));
  press(elementByXPath("//button[contains(., '启动自动认领')]"));
  waitForState("state.notices.some((notice) => notice.startsWith('任务启动成功: '))");
  state = waitForState(R"js(state.cards.length === 1 && state.cards[0].badge === '运行中')js");
  ASSERT_EQ(state["cards"].size(), 1u) << state.dump();
  EXPECT_EQ(state["cards"][0]["title"], kWorker);
  EXPECT_EQ(state["cards"][0]["stopEnabled"], true);
  ASSERT_NO_FATAL_FAILURE(scrollIntoView("section[aria-label='运行中的任务']"));
  screenshot("flow-4-task-running");

  state = waitForState(R"js(state.cards.length === 1 && state.cards[0].badge === '已停止')js");
  ASSERT_EQ(state["cards"].size(), 1u) << state.dump();
  EXPECT_NE(state["cards"][0]["text"].get<std::string>().find("成功认领: 3"), std::string::npos)
      << state["cards"][0].dump();
  EXPECT_EQ(state["cards"][0]["stopEnabled"], false);
  ASSERT_NO_FATAL_FAILURE(scrollIntoView("section[aria-label='运行中的任务']"));
  screenshot("flow-5-task-stopped");

  // The platform's side: exactly the fitting items, once each, as this account.
  std::vector<std::int64_t> claimed;
  for (const auto& claim : platform_->claims()) {
    EXPECT_EQ(claim.taskType, fake::kAuditTask);
    EXPECT_TRUE(claim.cookie == cookie_) << "item " << claim.id << " claimed with another cookie";
    claimed.push_back(claim.id);
  }
  std::ranges::sort(claimed);
  EXPECT_EQ(claimed, (std::vector<std::int64_t>{9101, 9102, 9103}));
  bool listedWithChoices = false;
  for (const auto& request : platform_->requests()) {
    if (request.path == "/edushop/question/audittask/list") {
      listedWithChoices =
          listedWithChoices || (request.query.find("step=2") != std::string::npos &&
                                request.query.find("subject=2") != std::string::npos);
    }
  }
  EXPECT_TRUE(listedWithChoices) << "no item list asked with the chosen stage and subject";

  ASSERT_NO_FATAL_FAILURE(closeWindow());

  // At rest the page keeps the account, but not its cookie in the clear.
  std::vector<std::string> needles = storedForms(secret_.substr(0, 48));
  needles.push_back(utf16le(u"王老师"));
  needles.push_back("王老师");
  const std::vector<bool> found = foundUnder(home_, needles);
  EXPECT_FALSE(found[0] || found[1]) << "the login cookie is stored in the clear";
  EXPECT_TRUE(found[2] || found[3])
      << "the account's name is nowhere on disk: the scan sees nothing";

  // Started again, in the dark colour scheme: the account is still in the book
  // and its stored cookie still opens its profile.
  platform_->clearRequests();
  ASSERT_NO_FATAL_FAILURE(openWindow({{"GTK_THEME", "Adwaita:dark"}}));
  state =
      waitForState(R"js(state.currentUser && state.labelOptions > 0 && !state.labelsLoading)js");
  EXPECT_EQ(state["picker"], kWorker);
  EXPECT_EQ(state["currentUser"], std::string("👤 ") + kWorker);
  EXPECT_TRUE(lastProfileCookie() == cookie_) << "the restored account asked with another cookie";
  EXPECT_TRUE(state["cards"].empty()) << "a task card before any start";
  press(element("[aria-haspopup=listbox]"));
  auto listed = waitFor(R"js(
    const options = [...document.querySelectorAll('[role=option]')];
    return options.length ? options.map((o) => o.textContent.replace('✕', '').trim()) : null;
  )js");
  EXPECT_EQ(listed, json({kWorker}));
  auto dark = driver_->execute("return matchMedia('(prefers-color-scheme: dark)').matches;");
  ASSERT_TRUE(dark) << dark.error().message;
  EXPECT_EQ(*dark, true) << "the dark colour scheme did not reach the page";
  screenshot("flow-6-restarted-dark");
}

// A task that meets every trouble a worker must hear of: claims refused, a login the
// platform no longer knows, the platform asking for fewer requests (429), and a list
// that stops answering. The card says each; the alerts leave the window through the
// desktop's notification service, here played by the test on the session bus.
TEST_F(WorkerFlow, CardsTellOfTroubleAndAlertsReachTheDesktop) {
  auto desktop = DesktopNotifications::start();
  ASSERT_TRUE(desktop) << desktop.error().message;
  const std::string retryAfter = "8";
  // Listed for the labels a start takes untouched: the first entries, 小学 / 语文 / 单题.
  platform_->addItems(fake::kAuditTask,
                      {fake::Item{.taskID = 9201, .brief = "识字练习", .subject = 1},
                       fake::Item{.taskID = 9202, .brief = "古诗背诵", .subject = 1}});
  platform_->script(fake::Endpoint::Claim,
                    fake::Reply::json({{"errno", 7}, {"errmsg", "该任务已被他人领取"}}));
  platform_->script(fake::Endpoint::UserInfo,
                    fake::Reply::json({{"errno", 10001}, {"errmsg", "未登录"}, {"data", nullptr}}));

  // The account as an earlier version of the page kept it: a plain cookie, which the
  // page takes as it is (and seals on its next write). The storage's write-ahead log
  // keeps that plain text, so this test's data is not the one kept for the scan.
  keepStoredData_ = false;
  ASSERT_NO_FATAL_FAILURE(openWindow());
  auto stored = driver_->execute(R"js(
    localStorage.setItem('savedAccounts',
        JSON.stringify([{ id: 'acc_1', name: arguments[0], cookie: arguments[1], userId: '' }]));
    localStorage.setItem('selectedAccount', 'acc_1');
    return true;
  )js",
                                 {kWorker, cookie_});
  ASSERT_TRUE(stored) << stored.error().message;
  auto reloaded = driver_->post("/refresh", json::object());
  ASSERT_TRUE(reloaded) << reloaded.error().message;
  waitForState("state.labelOptions > 0 && !state.labelsLoading");

  // Notifications switched on: the page asks, and the window grants its own origin.
  press(elementByXPath("//label[contains(., '桌面通知')]/input"));
  const json permission =
      waitFor("return Notification.permission === 'default' ? null : Notification.permission;");
  EXPECT_EQ(permission, "granted");

  press(elementByXPath("//button[contains(., '启动自动认领')]"));
  const std::string card = "state.cards.length === 1 && state.cards[0].text";
  json state = waitForState(card + ".includes('被拒绝: ') && " + card + ".includes('登录已失效')");
  ASSERT_EQ(state["cards"].size(), 1u) << state.dump();
  EXPECT_NE(state["cards"][0]["text"].get<std::string>().find("最近: 该任务已被他人领取"),
            std::string::npos)
      << state.dump();
  ASSERT_NO_FATAL_FAILURE(scrollIntoView("section[aria-label='运行中的任务']"));
  screenshot("flow-7-refused-and-logged-out");

  // Asked to slow down for a few seconds, then the list stops answering altogether.
  platform_->scriptNext(fake::Endpoint::List,
                        fake::Reply::answer(429, "", {{"Retry-After", retryAfter}}));
  platform_->script(fake::Endpoint::List, fake::Reply::hang());
  state = waitForState(card + ".includes('限速中，剩余 ')");
  EXPECT_EQ(state["cards"][0]["badge"], "运行中");
  // A stall takes max(30 s, 10 x 1 s) without a list reply: longer than waitFor's usual wait.
  auto stalled = waitInPage(*driver_, R"js(
    const card = document.querySelector('[data-testid=task-card]');
    return card?.dataset.state === 'stalled' ? card.textContent : null;
  )js",
                            json::array(), 90s);
  ASSERT_TRUE(stalled) << stalled.error().message;
  EXPECT_NE(stalled->get<std::string>().find("已停滞"), std::string::npos) << *stalled;
  ASSERT_NO_FATAL_FAILURE(scrollIntoView("section[aria-label='运行中的任务']"));
  screenshot("flow-8-stalled");

  // Each alert reached the desktop once, titled after the account; a running
  // poll does not repeat them.
  const auto bodies = [&] {
    std::vector<std::string> texts;
    for (const DesktopNotification& n : (*desktop)->received()) {
      EXPECT_EQ(n.summary, kWorker);
      texts.push_back(n.body);
    }
    return texts;
  };
  auto seen = waitFor(R"js(return new Promise((done) => setTimeout(() => done(true), 4500));)js");
  ASSERT_EQ(seen, true);
  const std::vector<std::string> texts = bodies();
  for (const char* alert :
       {"登录已失效，请更新该账户的 Cookie", "任务列表长时间无回复，认领已停滞"}) {
    EXPECT_EQ(std::ranges::count(texts, std::string(alert)), 1) << alert;
  }
  for (const std::string& text : texts) {
    EXPECT_EQ(text.find(secret_), std::string::npos) << "a notification carries the cookie";
  }
}

}  // namespace
}  // namespace quorvane::window_tests
