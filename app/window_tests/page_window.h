// The fixture of the page's section tests: the real program (its test-build twin) in a
// window under Xvfb, against an in-process fake platform, with a home of its own whose
// documents folder the save dialog opens in. Everything a worker does goes through the
// page's controls (WebDriver's clicks and keys) and the shell's own dialogs (xdotool);
// scripts only read what the page shows.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/window_tests/webdriver.h"
#include "tools/sandbox/fake_platform.h"

namespace quorvane::window_tests {

// An account of the page's book: its name and its login cookie.
struct BookAccount {
  std::string name;
  std::string cookie;
};

class PageWindow : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the program through WebDriver and waits until the page has drawn.
  void openWindow();
  // Loads the page again in the same window (WebDriver's refresh) and waits for it.
  void reload();

  // The folder of the user's data (XDG_DATA_HOME) and the program's own in it.
  std::filesystem::path dataHome() const { return home_ / "data"; }
  std::filesystem::path programData() const { return dataHome() / "quorvane"; }
  // The documents folder named in user-dirs.dirs, where the save dialog opens.
  std::filesystem::path documents() const { return home_ / "documents"; }

  // Runs a function body in the page; a failed run fails the test.
  nlohmann::json run(const std::string& script,
                     const nlohmann::json& arguments = nlohmann::json::array());
  // Runs it until it gives something other than null or false (waitInPage).
  nlohmann::json waitFor(const std::string& script,
                         const nlohmann::json& arguments = nlohmann::json::array(),
                         std::chrono::milliseconds timeout = std::chrono::seconds(30));

  // Lets `ms` go by in the page: for something that must not happen there is nothing to
  // wait on, only a time in which it would have.
  void pause(int ms);

  std::string element(const std::string& css);
  std::string elementByXPath(const std::string& xpath);
  void press(const std::string& element);
  // The button whose whole text, white space trimmed, is `text`, inside `within` (an XPath).
  void pressButton(const std::string& text, const std::string& within = "");
  // Chooses an option of a <select>: WebDriver presses the option itself.
  void choose(const std::string& selectXPath, const std::string& option);
  void type(const std::string& css, const std::string& text);

  // Puts accounts into the page's storage as an earlier version kept them (the cookie
  // as it is; the page seals it on its next write), the first one selected, and loads
  // the page again so that it reads them.
  void keepAccounts(const std::vector<BookAccount>& accounts);
  // Opens or closes the account picker's list.
  void showAccounts(bool shown);
  // The account names the picker lists, opening and closing it.
  nlohmann::json listedAccounts();

  // The Cookie header of the latest profile request the platform received ("" when none).
  std::string lastProfileCookie() const;

  // Waits for a notice starting with `prefix`, shown since the last wait for one, and gives
  // its whole text.
  std::string waitForNotice(const std::string& prefix);

  // Answers the shell's save dialog (titled "导出") that the page has just asked for:
  // types `typedName` over the offered name unless it is empty, then saves.
  void answerSaveDialog(const std::string& typedName = "");

  std::unique_ptr<fake::FakePlatform> platform_;
  std::filesystem::path home_;
  std::unique_ptr<WebDriver> driver_;
};

// The file's whole text ("" when it cannot be read).
std::string fileText(const std::filesystem::path& file);

}  // namespace quorvane::window_tests
