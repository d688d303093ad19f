// "导出设置" and "导入设置" in the real window: the files go through the shell's save
// dialog, and come back through the page's file chooser.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "app/window_tests/page_window.h"
#include "app/window_tests/webdriver.h"

namespace quorvane::window_tests {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr const char* kWorker = "王老师";
constexpr const char* kCookie = "BDUSS=settings-window-cookie-4e1f; STOKEN=9a7c";
constexpr const char* kPassphrase = "correct horse 电池";
// Control held for one key, then released (WebDriver's key codes).
constexpr const char* kSelectAll = "\uE009a\uE000";

// What the import's step shows, read from the page.
constexpr const char* kImportDialog = R"js(
  const dialog = [...document.querySelectorAll('[role=dialog]')]
      .find((d) => d.querySelector('h3')?.textContent.trim() === '导入设置');
  if (!dialog) return null;
  return { text: dialog.textContent,
           changes: [...dialog.querySelectorAll('[data-testid=import-changes] li')]
               .map((li) => li.textContent.trim()),
           confirm: [...dialog.querySelectorAll('button')]
               .some((b) => b.textContent.trim() === '确认导入') };
)js";

// The claim settings as the page shows them.
constexpr const char* kClaimState = R"js(
  // The label lists are drawn only once an account is selected.
  return { limit: document.getElementById('claim-limit').value,
           step: document.getElementById('label-step')?.value ?? null,
           summary: document.querySelector('[data-testid=summary]').textContent };
)js";

class SettingsTransfer : public PageWindow {
 protected:
  void exportSettings(const std::string& passphrase, const std::string& typedName) {
    pressButton("导出设置");
    if (!passphrase.empty()) type("#settings-passphrase", passphrase);
    pressButton("导出", "//*[@role='dialog']");
    ASSERT_NO_FATAL_FAILURE(answerSaveDialog(typedName));
  }

  // Presses "导入设置", picks `file` in the page's file chooser and waits for the step that
  // asks for the passphrase.
  void chooseSettingsFile(const fs::path& file) {
    const std::string input = "input[type=file][aria-label='选择设置文件']";
    run("document.querySelector(arguments[0]).addEventListener('click',"
        " () => { window.windowTestChooserOpened = true; }, { once: true }); return true;",
        {input});
    pressButton("导入设置");
    waitFor("return window.windowTestChooserOpened === true;");
    // In a view that WebDriver controls, WebKit answers the page's file chooser itself: it
    // dismisses the one the button opened, and takes the files WebDriver gives the input
    // (GTK's open dialog is never shown there).
    type(input, file.string());
    const json step = waitFor("const step = (() => {" + std::string(kImportDialog) +
                                  "})(); return step && step.text.includes(arguments[0]) && step;",
                              {"文件: " + file.filename().string()});
    ASSERT_TRUE(step.is_object()) << "no import step for " << file;
  }

  // Reads the chosen file with `passphrase` and gives the changes the page lists.
  json readChosenFile(const std::string& passphrase) {
    if (!passphrase.empty()) type("#settings-passphrase", passphrase);
    pressButton("读取", "//*[@role='dialog']");
    const json step = waitFor("const step = (() => {" + std::string(kImportDialog) +
                              "})(); return step?.confirm ? step : null;");
    return step.is_object() ? step["changes"] : json();
  }
};

TEST_F(SettingsTransfer, ExportedFilesComeBackThroughTheImportWithAndWithoutThePassphrase) {
  platform_->addUser(kCookie, {.userName = kWorker});
  ASSERT_NO_FATAL_FAILURE(openWindow());
  ASSERT_NO_FATAL_FAILURE(keepAccounts({{kWorker, kCookie}}));
  waitFor("return document.querySelectorAll('#label-step option').length > 1;");

  // The worker's settings, made through the controls.
  type("#claim-limit", std::string(WebDriver::kBackspace) + WebDriver::kBackspace + "7");
  type("input[aria-label='排除关键词']", std::string("重审") + WebDriver::kEnter);
  choose("//select[@id='label-step']", "初中");
  json claim = waitFor("const s = (() => {" + std::string(kClaimState) +
                       "})(); return s.summary.includes('排除: 重审') && s;");
  ASSERT_EQ(claim["limit"], "7");
  ASSERT_EQ(claim["step"], "初中");

  // Without a passphrase: the offered name, settings and names, no cookie.
  ASSERT_NO_FATAL_FAILURE(exportSettings("", ""));
  EXPECT_EQ(waitForNotice("设置已导出"), "设置已导出（不含Cookie）quorvane-settings.json");
  const fs::path plain = documents() / "quorvane-settings.json";
  const std::string plainText = fileText(plain);
  const json plainFile = json::parse(plainText, nullptr, /*allow_exceptions=*/false);
  ASSERT_TRUE(plainFile.is_object()) << plainText;
  EXPECT_EQ(plainFile["claim"]["limitText"], "7");
  EXPECT_EQ(plainFile["claim"]["excludeKeywords"], json({"重审"}));
  EXPECT_EQ(plainFile["choices"]["step"], "初中");
  EXPECT_EQ(plainFile["accounts"], json({{{"name", kWorker}}}));
  EXPECT_FALSE(plainFile.contains("sealedCookies"));
  EXPECT_EQ(plainText.find("settings-window-cookie"), std::string::npos) << "the cookie in clear";

  // With one: the cookie sealed, under the name typed in the dialog.
  ASSERT_NO_FATAL_FAILURE(exportSettings(kPassphrase, "sealed.json"));
  EXPECT_EQ(waitForNotice("设置已导出"), "设置已导出（Cookie已用密码加密）sealed.json");
  const std::string sealedText = fileText(documents() / "sealed.json");
  const json sealedFile = json::parse(sealedText, nullptr, /*allow_exceptions=*/false);
  ASSERT_TRUE(sealedFile.is_object()) << sealedText;
  EXPECT_TRUE(sealedFile.contains("sealedCookies"));
  EXPECT_EQ(sealedText.find("settings-window-cookie"), std::string::npos) << "the cookie in clear";

  // Another desk: nothing kept, the page as it first opens.
  run("localStorage.clear(); return true;");
  ASSERT_NO_FATAL_FAILURE(reload());
  claim = run(kClaimState);
  ASSERT_EQ(claim["limit"], "10");
  ASSERT_EQ(listedAccounts(), json::array());

  // The file without cookies: the settings come back; a name without its cookie is skipped.
  ASSERT_NO_FATAL_FAILURE(chooseSettingsFile(plain));
  json changes = readChosenFile("");
  EXPECT_NE(std::find(changes.begin(), changes.end(), "认领上限: 10 → 7"), changes.end())
      << changes.dump();
  EXPECT_NE(std::find(changes.begin(), changes.end(), "排除关键词: (空) → 重审"), changes.end())
      << changes.dump();
  EXPECT_NE(std::find(changes.begin(), changes.end(),
                      std::string("跳过账户（文件中无Cookie）: ") + kWorker),
            changes.end())
      << changes.dump();
  pressButton("确认导入");
  EXPECT_EQ(waitForNotice("设置已导入"), "设置已导入");
  claim = waitFor("const s = (() => {" + std::string(kClaimState) +
                  "})(); return s.summary.includes('排除: 重审') && s;");
  EXPECT_EQ(claim["limit"], "7");
  EXPECT_EQ(listedAccounts(), json::array());

  // The sealed file: a wrong passphrase is refused and changes nothing; the right one
  // brings the account back with a cookie that opens its profile.
  ASSERT_NO_FATAL_FAILURE(chooseSettingsFile(documents() / "sealed.json"));
  type("#settings-passphrase", "wrong passphrase");
  pressButton("读取", "//*[@role='dialog']");
  EXPECT_EQ(waitForNotice("导入设置失败"), "导入设置失败: 密码错误，或文件中的加密Cookie已损坏");
  // The step stays, the wrong passphrase still in its box: cleared as a worker clears it.
  type("#settings-passphrase", std::string(kSelectAll) + WebDriver::kBackspace);
  changes = readChosenFile(kPassphrase);
  // The settings are the file's already: only the account is new.
  EXPECT_NE(std::find(changes.begin(), changes.end(), std::string("新增账户: ") + kWorker),
            changes.end())
      << changes.dump();
  for (const json& line : changes) {
    EXPECT_FALSE(line.get<std::string>().starts_with("认领上限") ||
                 line.get<std::string>().starts_with("排除关键词"))
        << changes.dump();
  }
  pressButton("确认导入");
  EXPECT_EQ(waitForNotice("设置已导入"), "设置已导入");
  EXPECT_EQ(listedAccounts(), json({kWorker}));
  ASSERT_NO_FATAL_FAILURE(showAccounts(true));
  press(elementByXPath("//*[@role='option'][normalize-space()='" + std::string(kWorker) + "']"));
  waitFor(
      "return document.querySelector('[data-testid=current-user]')?.textContent.trim() === "
      "arguments[0];",
      {std::string("👤 ") + kWorker});
  EXPECT_EQ(lastProfileCookie(), kCookie) << "the imported cookie is not the exported one";
  // With the account back, the label lists show the imported choice.
  waitFor(
      "return document.querySelectorAll('#label-step option').length > 1 && "
      "!document.body.textContent.includes('加载筛选数据中');");
  claim = run(kClaimState);
  EXPECT_EQ(claim["step"], "初中");
  EXPECT_EQ(claim["limit"], "7");
}

}  // namespace
}  // namespace quorvane::window_tests
