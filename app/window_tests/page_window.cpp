#include "app/window_tests/page_window.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>

#include "app/window_tests/window_support.h"

namespace quorvane::window_tests {

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// An XPath string literal for `text` (the texts here hold no apostrophe).
std::string quoted(const std::string& text) {
  return "'" + text + "'";
}

}  // namespace

std::string fileText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void PageWindow::SetUp() {
  auto started = fake::FakePlatform::start();
  ASSERT_TRUE(started) << started.error();
  platform_ = std::move(*started);
  char pattern[] = "/tmp/quorvane-sections-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  home_ = pattern;
  for (const char* directory : {"data", "cache", "config", "documents"})
    fs::create_directories(home_ / directory);
  std::ofstream(home_ / "config" / "user-dirs.dirs")
      << "XDG_DOCUMENTS_DIR=\"" << documents().string() << "\"\n";
}

void PageWindow::TearDown() {
  driver_.reset();
  std::error_code ignored;
  fs::remove_all(home_, ignored);
}

void PageWindow::openWindow() {
  driver_.reset();
  // GTK's file chooser keeps its own settings; the test bus has no dconf to take them, and
  // every attempt would be a warning in the log.
  auto driver = openProgram(home_, platform_->baseUrl(), {{"GSETTINGS_BACKEND", "memory"}});
  ASSERT_TRUE(driver) << driver.error().message;
  driver_ = std::move(*driver);
}

void PageWindow::reload() {
  auto reloaded = driver_->post("/refresh", json::object());
  ASSERT_TRUE(reloaded) << reloaded.error().message;
  auto drawn = waitInPage(*driver_, kPageDrawn);
  ASSERT_TRUE(drawn) << drawn.error().message;
}

json PageWindow::run(const std::string& script, const json& arguments) {
  auto value = driver_->execute(script, arguments);
  EXPECT_TRUE(value) << value.error().message;
  return value ? *value : json();
}

json PageWindow::waitFor(const std::string& script, const json& arguments,
                         std::chrono::milliseconds timeout) {
  auto value = waitInPage(*driver_, script, arguments, timeout);
  EXPECT_TRUE(value) << value.error().message;
  return value ? *value : json();
}

void PageWindow::pause(int ms) {
  waitFor("return new Promise((done) => setTimeout(() => done(true), arguments[0]));", {ms});
}

std::string PageWindow::element(const std::string& css) {
  auto found = driver_->findElement(css);
  EXPECT_TRUE(found) << css << ": " << found.error().message;
  return found ? *found : std::string();
}

std::string PageWindow::elementByXPath(const std::string& xpath) {
  auto found = driver_->findElementByXPath(xpath);
  EXPECT_TRUE(found) << xpath << ": " << found.error().message;
  return found ? *found : std::string();
}

void PageWindow::press(const std::string& element) {
  ASSERT_FALSE(element.empty());
  // WebDriver scrolls a control only just into view, which may be the window's lower edge,
  // where a notice (four seconds at the bottom right) can lie over it. A worker sees the
  // control; the test brings it to the middle of the window first.
  auto centred = driver_->execute(
      "arguments[0].scrollIntoView({ block: 'center', inline: 'nearest' }); return true;",
      {{{"element-6066-11e4-a52e-4f735466cecf", element}}});
  ASSERT_TRUE(centred) << centred.error().message;
  auto pressed = driver_->click(element);
  // A control at the foot of the page cannot come to the middle: while a notice covers it,
  // the worker waits for the notice to go, and so does the test.
  if (!pressed && pressed.error().message.find("element click intercepted") != std::string::npos) {
    waitFor("return !document.querySelector('.toast .alert');", json::array(),
            std::chrono::seconds(10));
    pressed = driver_->click(element);
  }
  ASSERT_TRUE(pressed) << pressed.error().message;
}

void PageWindow::pressButton(const std::string& text, const std::string& within) {
  press(elementByXPath(within + "//button[normalize-space()=" + quoted(text) + "]"));
}

void PageWindow::choose(const std::string& selectXPath, const std::string& option) {
  press(elementByXPath(selectXPath + "/option[normalize-space()=" + quoted(option) + "]"));
}

void PageWindow::type(const std::string& css, const std::string& text) {
  const std::string field = element(css);
  ASSERT_FALSE(field.empty());
  auto typed = driver_->sendKeys(field, text);
  ASSERT_TRUE(typed) << "typing into " << css << ": " << typed.error().message;
}

void PageWindow::keepAccounts(const std::vector<BookAccount>& accounts) {
  json book = json::array();
  for (std::size_t i = 0; i < accounts.size(); ++i) {
    book.push_back({{"id", "acc_" + std::to_string(i + 1)},
                    {"name", accounts[i].name},
                    {"cookie", accounts[i].cookie},
                    {"userId", ""}});
  }
  run(R"js(
    localStorage.setItem('savedAccounts', arguments[0]);
    localStorage.setItem('selectedAccount', 'acc_1');
    return true;
  )js",
      {book.dump()});
  ASSERT_NO_FATAL_FAILURE(reload());
  waitFor(
      "return document.querySelector('[aria-haspopup=listbox]')?.textContent.trim() === "
      "arguments[0];",
      {accounts.at(0).name});
}

void PageWindow::showAccounts(bool shown) {
  const std::string picker = element("[aria-haspopup=listbox]");
  auto expanded = driver_->execute(
      "return document.querySelector('[aria-haspopup=listbox]').getAttribute('aria-expanded');");
  ASSERT_TRUE(expanded) << expanded.error().message;
  if ((*expanded == "true") != shown) press(picker);
  waitFor(
      "return (document.querySelector('[aria-haspopup=listbox]')"
      ".getAttribute('aria-expanded') === 'true') === arguments[0];",
      {shown});
}

json PageWindow::listedAccounts() {
  showAccounts(true);
  json listed = run(R"js(
    const box = document.querySelector('[aria-haspopup=listbox] + div');
    return [...box.querySelectorAll('[role=option]')].map((o) => o.textContent.trim());
  )js");
  showAccounts(false);
  return listed;
}

std::string PageWindow::lastProfileCookie() const {
  std::string cookie;
  for (const auto& request : platform_->requests()) {
    if (request.path == "/edushop/user/common/info") cookie = request.header("Cookie").value_or("");
  }
  return cookie;
}

std::string PageWindow::waitForNotice(const std::string& prefix) {
  // A notice once waited for is passed over by the next wait: a notice lasts four seconds,
  // and the same words may come again for the next step.
  const json found = waitFor(R"js(
    const seen = (window.windowTestSeenNotices ??= new WeakSet());
    const shown = [...document.querySelectorAll('.toast .alert')];
    const notice = shown.find((n) => !seen.has(n) && n.textContent.trim().startsWith(arguments[0]));
    if (!notice) return null;
    for (const n of shown) seen.add(n);
    return notice.textContent.trim();
  )js",
                             {prefix});
  return found.is_string() ? found.get<std::string>() : std::string();
}

void PageWindow::answerSaveDialog(const std::string& typedName) {
  auto dialog = waitForDialog("导出");
  ASSERT_TRUE(dialog) << dialog.error().message;
  saveInDialog(*dialog, typedName);
}

}  // namespace quorvane::window_tests
