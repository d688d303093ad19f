// Deleting accounts from the book in the real window: through the picker's ✕, the
// selection moving on, and the book as the next load reads it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "app/window_tests/page_window.h"

namespace quorvane::window_tests {
namespace {

using nlohmann::json;

constexpr const char* kFirst = "王老师";
constexpr const char* kFirstCookie = "BDUSS=account-window-first-51c2; STOKEN=aa01";
constexpr const char* kSecond = "李老师";
constexpr const char* kSecondCookie = "BDUSS=account-window-second-8e3d; STOKEN=bb02";

// A question before the deletion, where the page asks one: a dialog's button that
// deletes or confirms.
constexpr const char* kConfirmButton =
    "//*[@role='dialog' or @role='alertdialog']//button[contains(., '删除') or "
    "contains(., '确认') or contains(., '确定')]";

// What the account row shows.
constexpr const char* kBookState = R"js(
  return { picker: document.querySelector('[aria-haspopup=listbox]').textContent.trim(),
           currentUser: document.querySelector('[data-testid=current-user]')?.textContent.trim() ?? null,
           stored: localStorage.getItem('savedAccounts') };
)js";

class AccountBook : public PageWindow {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(PageWindow::SetUp());
    platform_->addUser(kFirstCookie, {.userName = kFirst});
    platform_->addUser(kSecondCookie, {.userName = kSecond});
  }

  // Presses the account's ✕ in the open picker and answers the page's question if it asks one.
  void deleteAccount(const std::string& name) {
    ASSERT_NO_FATAL_FAILURE(showAccounts(true));
    press(element("button[aria-label='删除账户 " + name + "']"));
    const json asked = waitFor(R"js(
      const asked = document.evaluate(arguments[0], document, null,
          XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;
      if (asked) return 'asked';
      const listed = [...document.querySelectorAll('[role=option]')].map((o) => o.textContent.trim());
      return !listed.includes(arguments[1]) && 'gone';
    )js",
                               {kConfirmButton, name});
    if (asked == "asked") press(elementByXPath(kConfirmButton));
  }

  // Waits until what the book stores no longer names `name`.
  static std::string storedWithout(const std::string& name) {
    return "return !(localStorage.getItem('savedAccounts') ?? '').includes('" + name + "');";
  }
};

TEST_F(AccountBook, DeletingTheSelectedAccountMovesOnAndTheLastLeavesTheBookEmpty) {
  ASSERT_NO_FATAL_FAILURE(openWindow());
  ASSERT_NO_FATAL_FAILURE(keepAccounts({{kFirst, kFirstCookie}, {kSecond, kSecondCookie}}));
  waitFor(
      "return document.querySelector('[data-testid=current-user]')?.textContent.trim() === "
      "arguments[0];",
      {std::string("👤 ") + kFirst});
  ASSERT_EQ(listedAccounts(), json({kFirst, kSecond}));
  // The book keeps the names in the clear, so what it stores shows who is in it.
  const std::string storedBefore = run(kBookState)["stored"].get<std::string>();
  ASSERT_NE(storedBefore.find(kFirst), std::string::npos) << storedBefore;
  ASSERT_NE(storedBefore.find(kSecond), std::string::npos) << storedBefore;

  // The selected one: the other account takes its place, its own cookie opening its profile.
  ASSERT_NO_FATAL_FAILURE(deleteAccount(kFirst));
  EXPECT_EQ(waitForNotice("账户已删除"), "账户已删除");
  const json state = waitFor("const s = (() => {" + std::string(kBookState) +
                                 "})(); return s.currentUser === arguments[0] && s;",
                             {std::string("👤 ") + kSecond});
  EXPECT_EQ(state["picker"], kSecond);
  EXPECT_EQ(lastProfileCookie(), kSecondCookie);
  EXPECT_EQ(listedAccounts(), json({kSecond}));
  waitFor(storedWithout(kFirst));

  // As the next load reads the book.
  ASSERT_NO_FATAL_FAILURE(reload());
  waitFor(
      "return document.querySelector('[aria-haspopup=listbox]')?.textContent.trim() === "
      "arguments[0];",
      {kSecond});
  EXPECT_EQ(listedAccounts(), json({kSecond}));

  // The last one: nothing selected, no user line, and still nothing after a load.
  ASSERT_NO_FATAL_FAILURE(deleteAccount(kSecond));
  EXPECT_EQ(waitForNotice("账户已删除"), "账户已删除");
  const json emptied = waitFor("const s = (() => {" + std::string(kBookState) +
                               "})(); return s.picker === '选择账户' && s;");
  EXPECT_TRUE(emptied["currentUser"].is_null()) << emptied.dump();
  EXPECT_EQ(listedAccounts(), json::array());
  waitFor(storedWithout(kSecond));
  // An empty book shows nothing to wait for: a stored account would be back within this time.
  ASSERT_NO_FATAL_FAILURE(reload());
  pause(1000);
  EXPECT_EQ(listedAccounts(), json::array());
  EXPECT_EQ(run(kBookState)["picker"], "选择账户");
}

}  // namespace
}  // namespace quorvane::window_tests
