#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "app/window_tests/webdriver.h"
#include "common/error.h"

// What the window tests share: running a helper program, waiting for the page
// to reach a state, and keeping pictures of it for a person to look at.
namespace quorvane::window_tests {

// Standard output of a shell command ("" when it could not run).
std::string commandOutput(const std::string& command);

// The X id of the program's visible window (titled quorvane), waiting until it is
// mapped; "" when there is none.
std::string programWindowId();

// Whether the test-build twin holds its name on the session bus ("" when the
// bus could not be asked, else "true" or "false").
std::string instanceOnBus();

// Waits until no test-build twin holds its name on the session bus: the last
// one has gone, and the next start opens a window of its own.
Result<void> waitUntilNoInstance(std::chrono::milliseconds timeout = std::chrono::seconds(30));

// `length` hex digits from `random`: the varying part of a test cookie.
std::string randomHex(std::mt19937_64& random, int length);

// Text as UTF-16 little endian, the form a page engine may keep on disk.
std::string utf16le(const std::u16string& text);

// What a page that has been drawn answers: the bridge is there and the root has content.
inline constexpr const char* kPageDrawn = R"js(
  return document.readyState === 'complete' && !!window.quorvane &&
         document.getElementById('root')?.childElementCount > 0;
)js";

// The program under WebDriver, its data, cache and config folders under `home`, pointed at the
// platform at `platformUrl`; `more` adds to its environment. Its page has been drawn once this
// returns.
Result<std::unique_ptr<WebDriver>> openProgram(const std::filesystem::path& home,
                                               const std::string& platformUrl,
                                               std::map<std::string, std::string> more = {});

// Runs `script` (a function body) in the page until it returns something other
// than null or false, and gives that. Waiting on what the page shows, rather
// than for a fixed time, keeps a loaded machine from failing the test.
Result<nlohmann::json> waitInPage(WebDriver& driver, const std::string& script,
                                  const nlohmann::json& arguments = nlohmann::json::array(),
                                  std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Which of `needles` occur in any file under `root`: what the program keeps on disk.
std::vector<bool> foundUnder(const std::filesystem::path& root,
                             const std::vector<std::string>& needles);

// The X id of the visible dialog titled `title` (GTK's own file chooser: no portal answers
// under Xvfb), waiting up to 20 s for it; an error when none shows.
Result<std::string> waitForDialog(const std::string& title);

// Answers a save dialog as a worker does: focuses it, types `typedName` over the offered
// name unless it is empty, and presses Return.
void saveInDialog(const std::string& dialog, const std::string& typedName);

// Writes the view as WebDriver sees it to <artifacts>/<name>.png and gives its path.
Result<std::filesystem::path> saveViewScreenshot(WebDriver& driver, const std::string& name);

}  // namespace quorvane::window_tests
