#include "app/window_tests/window_support.h"

#include <cstdio>
#include <fstream>
#include <thread>

#include "app/application_id.h"

namespace quorvane::window_tests {

// Runs the command through the shell and blocks until it ends. The exit status is dropped and
// standard error is not captured, so callers that want it add 2>&1. Lines longer than the buffer
// arrive in pieces and are joined again.
std::string commandOutput(const std::string& command) {
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    pclose(pipe);
  }
  return output;
}

Result<std::unique_ptr<WebDriver>> openProgram(const std::filesystem::path& home,
                                               const std::string& platformUrl,
                                               std::map<std::string, std::string> more) {
  more.insert({{"XDG_DATA_HOME", (home / "data").string()},
               {"XDG_CACHE_HOME", (home / "cache").string()},
               {"XDG_CONFIG_HOME", (home / "config").string()},
               {"QUORVANE_TEST_PLATFORM_URL", platformUrl}});
  auto driver = WebDriver::start(more);
  if (!driver) return std::unexpected(driver.error());
  if (auto opened = (*driver)->openSession(QUORVANE_AUTOMATION_PROGRAM); !opened) {
    return std::unexpected(opened.error());
  }
  if (auto drawn = waitInPage(**driver, kPageDrawn); !drawn) {
    return std::unexpected(drawn.error());
  }
  return std::move(*driver);
}

Result<nlohmann::json> waitInPage(WebDriver& driver, const std::string& script,
                                  const nlohmann::json& arguments,
                                  std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    auto value = driver.execute(script, arguments);
    if (!value) return std::unexpected(value.error());
    // Compared as JSON, so 0 and empty text are not false and end the wait too.
    if (!value->is_null() && *value != false) return *value;
    if (std::chrono::steady_clock::now() > deadline) {
      return fail("the page did not reach the state within " + std::to_string(timeout.count()) +
                  " ms: " + script);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

Result<std::filesystem::path> saveViewScreenshot(WebDriver& driver, const std::string& name) {
  // The view is captured from what was last drawn; two frames from now every
  // change made so far has been drawn.
  auto drawn = driver.executeAsync(R"js(
    const done = arguments[0];
    requestAnimationFrame(() => requestAnimationFrame(() => done(true)));
  )js");
  if (!drawn) return std::unexpected(drawn.error());
  auto shot = driver.screenshot();
  if (!shot) return std::unexpected(shot.error());
  // A PNG begins with an 8-byte signature whose second byte is 'P'.
  if (shot->size() < 8 || (*shot)[1] != 'P') return fail("the screenshot is not a PNG");
  const std::filesystem::path directory = QUORVANE_ARTIFACTS_DIR;
  std::filesystem::create_directories(directory);
  const std::filesystem::path file = directory / (name + ".png");
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(shot->data()),
            static_cast<std::streamsize>(shot->size()));
  if (!out) return fail("cannot write " + file.string());
  return file;
}

std::vector<bool> foundUnder(const std::filesystem::path& root,
                             const std::vector<std::string>& needles) {
  // Parallel to needles: found[i] answers for needles[i].
  std::vector<bool> found(needles.size(), false);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    // The whole file is read at once, so no match is cut at a buffer's edge. Zero bytes are kept,
    // which needles made by utf16le depend on.
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (std::size_t i = 0; i < needles.size(); ++i) {
      if (bytes.find(needles[i]) != std::string::npos) found[i] = true;
    }
  }
  return found;
}

std::string programWindowId() {
  const std::string found =
      commandOutput("xdotool search --sync --onlyvisible --name '^quorvane$' | head -n 1");
  // Without a newline find gives npos and substr keeps the whole text, so empty output stays
  // empty.
  return found.substr(0, found.find('\n'));
}

Result<std::string> waitForDialog(const std::string& title) {
  const std::string found = commandOutput(
      "timeout 20 xdotool search --sync --onlyvisible --name '^" + title + "$' | head -n 1");
  if (found.empty()) return fail("no dialog titled " + title);
  return found.substr(0, found.find('\n'));
}

void saveInDialog(const std::string& dialog, const std::string& typedName) {
  commandOutput("xdotool windowfocus --sync " + dialog);
  if (!typedName.empty()) {
    commandOutput("xdotool key --clearmodifiers ctrl+a && xdotool type --delay 20 '" + typedName +
                  "'");
  }
  commandOutput("xdotool key --clearmodifiers Return");
}

std::string instanceOnBus() {
  const std::string answer = commandOutput(
      "gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus "
      "--method org.freedesktop.DBus.NameHasOwner " +
      std::string(app::kAutomationApplicationId) + " 2>/dev/null");
  // gdbus prints the reply as a tuple, hence the comma. On failure its message goes to /dev/null
  // and the answer matches neither form.
  if (answer.starts_with("(true,)")) return "true";
  if (answer.starts_with("(false,)")) return "false";
  return "";
}

Result<void> waitUntilNoInstance(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    const std::string held = instanceOnBus();
    // No bus at all: every start is an instance of its own.
    if (held != "true") return {};
    if (std::chrono::steady_clock::now() > deadline) {
      return fail("the program of an earlier session still runs after " +
                  std::to_string(timeout.count()) + " ms");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

std::string randomHex(std::mt19937_64& random, int length) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (int i = 0; i < length; ++i) text += kDigits[random() % 16];
  return text;
}

std::string utf16le(const std::u16string& text) {
  std::string bytes;
  // Low byte first, no byte order mark: U+4EFB becomes FB 4E, and 'A' becomes 41 00. A character
  // outside the basic plane is two units and so four bytes.
  for (char16_t unit : text) {
    bytes += static_cast<char>(unit & 0xff);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

}  // namespace quorvane::window_tests
