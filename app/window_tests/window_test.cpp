// The real program (its test-build twin, which WebDriver may drive) in a real
// window under Xvfb, its page served from the tree built into it and its calls
// going through the real bridge to the real backend and a fake platform.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/page_tree/page_tree.h"
#include "app/window_tests/webdriver.h"
#include "app/window_tests/window_support.h"
#include "backend/app.h"
#include "backend/binding.h"
#include "backend/history/history_store.h"
#include "tests/support/child_process.h"
#include "tools/sandbox/fake_platform.h"

namespace quorvane::window_tests {
namespace {

using test_support::ChildProcess;

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

// Calls window.quorvane.App.<operation>(...arguments) in the page and reports
// how its promise settled: {"resolved": value} or {"rejected": reason, "kind": typeof reason}.
constexpr const char* kCallScript = R"js(
  const [operation, args, done] = arguments;
  const started = performance.now();
  window.quorvane.App[operation](...args).then(
    (value) => done({ resolved: value, elapsed: performance.now() - started }),
    (reason) => done({ rejected: reason instanceof Error ? reason.message : reason,
                       kind: reason instanceof Error ? 'Error' : typeof reason }));
)js";

class Window : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = fake::FakePlatform::start();
    ASSERT_TRUE(started) << started.error();
    platform_ = std::move(*started);
    char pattern[] = "/tmp/quorvane-window-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    home_ = pattern;
    for (const char* directory : {"data", "cache", "config"})
      fs::create_directories(home_ / directory);
    dataHome_ = home_ / "data";
  }

  void TearDown() override {
    // Ends the session before the program's directories are deleted, and while the platform it
    // talks to still exists.
    driver_.reset();
    std::error_code ignored;
    // The error_code overload reports a failed removal without throwing, so leftovers do not fail
    // a test.
    fs::remove_all(home_, ignored);
  }

  // Starts the program in a window through WebDriver and waits for its page.
  // What the program is started with, by WebDriver or by a test itself.
  std::map<std::string, std::string> environment() const {
    std::map<std::string, std::string> environment = {
        {"XDG_DATA_HOME", dataHome_.string()},
        {"XDG_CACHE_HOME", (home_ / "cache").string()},
        {"XDG_CONFIG_HOME", (home_ / "config").string()},
        {"QUORVANE_TEST_PLATFORM_URL", platform_->baseUrl()},
    };
    environment.insert(extraEnvironment_.begin(), extraEnvironment_.end());
    return environment;
  }

  // The assertions in here return from this helper alone, so tests wrap the call in
  // ASSERT_NO_FATAL_FAILURE to stop as well.
  void openWindow() {
    // Destroying an earlier driver closes its session, so the program from that session can leave
    // before openSession waits for its name to be free.
    driver_.reset();
    auto driver = WebDriver::start(environment());
    ASSERT_TRUE(driver) << driver.error().message;
    driver_ = std::move(*driver);
    auto opened = driver_->openSession(QUORVANE_AUTOMATION_PROGRAM);
    ASSERT_TRUE(opened) << opened.error().message;
    // Ready means three things at once: the document has loaded, the bridge object exists, and the
    // page's script has put something into the root element. A root that is missing compares as
    // undefined > 0, which is false, so the check simply runs again 50 ms later.
    auto ready = driver_->executeAsync(R"js(
      const done = arguments[0];
      const check = () => document.readyState === 'complete' && window.quorvane &&
          document.getElementById('root')?.childElementCount > 0
        ? done(true) : setTimeout(check, 50);
      check();
    )js");
    ASSERT_TRUE(ready) << ready.error().message;
  }

  // Closes the session explicitly because the destructor would swallow a failure. After that the
  // id is cleared, and reset sends no second DELETE.
  void closeWindow() {
    auto closed = driver_->closeSession();
    EXPECT_TRUE(closed) << closed.error().message;
    driver_.reset();
  }

  // Calls a backend operation from the page and gives how its promise settled; arguments is a JSON
  // array, spread into the call. If the script itself fails, the test is marked failed and null
  // comes back, so the contains checks in the tests fail as well instead of throwing.
  json call(const std::string& operation, json arguments = json::array()) {
    auto settled = driver_->executeAsync(kCallScript, {operation, arguments});
    EXPECT_TRUE(settled) << settled.error().message;
    return settled ? *settled : json();
  }

  // What the backend itself answers, in this process, against the same platform.
  backend::CallResult direct(const std::string& operation, const json& arguments) {
    backend::AppOptions options;
    options.platformBaseUrl = platform_->baseUrl();
    const auto app = backend::App::create(std::move(options));
    if (!app) return std::unexpected(app.error().message);
    return backend::Binding(**app).call(operation, arguments.dump());
  }

  std::unique_ptr<fake::FakePlatform> platform_;
  fs::path home_;
  // The user's data folder the program is given (XDG_DATA_HOME).
  fs::path dataHome_;
  // What a test adds to the program's environment (a colour scheme, a locale).
  std::map<std::string, std::string> extraEnvironment_;
  // Null until openWindow has run; call and closeWindow use it without checking.
  std::unique_ptr<WebDriver> driver_;
};

TEST_F(Window, OpensTitledAtItsSizeShowingTheBuiltInStartPage) {
  ASSERT_NO_FATAL_FAILURE(openWindow());
  auto title = driver_->get("/title");
  ASSERT_TRUE(title) << title.error().message;
  EXPECT_EQ(*title, "quorvane");

  // The X window itself, as a window manager would see it.
  const std::string windowId = programWindowId();
  ASSERT_FALSE(windowId.empty());
  // Asked of the X server, so the size is the real window's and not what the page believes.
  const std::string geometry = commandOutput("xdotool getwindowgeometry " + windowId);
  EXPECT_NE(geometry.find("Geometry: 1024x768"), std::string::npos) << geometry;

  auto page = driver_->execute(R"js(
    return { address: location.href, origin: location.origin, secure: window.isSecureContext,
             root: document.getElementById('root').childElementCount,
             script: document.querySelector('script[type=module]')?.getAttribute('src'),
             background: getComputedStyle(document.body).backgroundColor };
  )js");
  ASSERT_TRUE(page) << page.error().message;
  EXPECT_EQ((*page)["address"], "quorvane://localhost/");
  EXPECT_EQ((*page)["secure"], true);
  EXPECT_GT((*page)["root"].get<int>(), 0) << "the page's script drew nothing";
  // The served start page is the one built into the program.
  const app::PageFile* start = app::findPageFile("/");
  ASSERT_NE(start, nullptr);
  const std::string builtStart(reinterpret_cast<const char*>(start->bytes.data()),
                               start->bytes.size());
  // The script's path as the live page has it must occur in the built bytes, which ties the page
  // on show to this build.
  EXPECT_NE(builtStart.find((*page)["script"].get<std::string>()), std::string::npos);

  // Artefacts for a person to look at: the X window, and the view as WebDriver sees it.
  fs::create_directories(QUORVANE_ARTIFACTS_DIR);
  const fs::path windowShot = fs::path(QUORVANE_ARTIFACTS_DIR) / "window.png";
  // The X window gets the view's pixels a moment after the page is ready; a
  // capture before that is one flat colour, which compresses to almost nothing.
  std::string shotLog;
  // At most 20 tries with 250 ms after each, about 5 seconds of sleep.
  for (int attempt = 0; attempt < 20; ++attempt) {
    // Without this, a picture left by an earlier try or an earlier run could pass the size check.
    fs::remove(windowShot);
    // The 2>&1 belongs to the last command of the pipe, so shotLog holds what ImageMagick said,
    // not what xwd said.
    shotLog = commandOutput("xwd -silent -id " + windowId + " | " QUORVANE_IMAGEMAGICK " xwd:- '" +
                            windowShot.string() + "' 2>&1");
    if (fs::exists(windowShot) && fs::file_size(windowShot) > 10'000) break;
    std::this_thread::sleep_for(250ms);
  }
  EXPECT_TRUE(fs::exists(windowShot) && fs::file_size(windowShot) > 10'000)
      << "the window shows nothing drawn: " << shotLog;
  auto viewShot = driver_->screenshot();
  ASSERT_TRUE(viewShot) << viewShot.error().message;
  ASSERT_GT(viewShot->size(), 8u);
  EXPECT_EQ((*viewShot)[1], 'P');
  std::ofstream(fs::path(QUORVANE_ARTIFACTS_DIR) / "window-view.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(viewShot->data()),
             static_cast<std::streamsize>(viewShot->size()));
}

// Fetches a list of paths from inside the page. The first is the script the start page names and
// must arrive whole with its type and policy; the others must be 404, among them names that do not
// exist, a bare directory, and paths with encoded dots, slashes, backslashes and zero bytes.
TEST_F(Window, ServesTheBuiltScriptAndNothingElse) {
  ASSERT_NO_FATAL_FAILURE(openWindow());
  const app::PageFile* start = app::findPageFile("/");
  ASSERT_NE(start, nullptr);
  std::smatch match;
  const std::string startPage(reinterpret_cast<const char*>(start->bytes.data()),
                              start->bytes.size());
  // The capture is the path between the quotes: src="/assets/a.js" gives /assets/a.js. The match
  // holds iterators into startPage, which is why the text is a named string that outlives it.
  ASSERT_TRUE(std::regex_search(startPage, match, std::regex(R"re(src="(/assets/[^"]+\.js)")re")));
  const std::string script = match[1];
  const app::PageFile* built = app::findPageFile(script);
  ASSERT_NE(built, nullptr);

  // The doubled braces pass one argument that is itself an array. Mind the count when shortening
  // the list: with exactly two texts inside, nlohmann::json would read the same braces as an
  // object with one key.
  auto fetched = driver_->executeAsync(
      R"js(
    const [paths, done] = arguments;
    Promise.all(paths.map(async (path) => {
      const response = await fetch(path);
      const body = await response.arrayBuffer();
      return { path, status: response.status, type: response.headers.get('content-type'),
               policy: response.headers.get('content-security-policy'), length: body.byteLength };
    })).then(done, (e) => done({ error: String(e) }));
  )js",
      {{script, "/nope", "/index.html", "/assets/", "/assets/%2e%2e/index.html",
        "/assets/..%2findex.html", "/assets/%252e%252e/index.html", "/assets/.%2e/index.html",
        "/assets%5cindex.html", "/index.html%00", "/etc/passwd", "/assets/%2fetc%2fpasswd",
        script + "%00"}});
  ASSERT_TRUE(fetched) << fetched.error().message;
  // When a fetch fails the script answers with an object holding the error, so not being an array
  // is the sign of failure, and the dump shows why.
  ASSERT_TRUE(fetched->is_array()) << fetched->dump();
  const json& served = (*fetched)[0];
  EXPECT_EQ(served["status"], 200);
  EXPECT_EQ(served["type"], "text/javascript");
  // The length is counted from the body received, not taken from a header, so a cut-off reply
  // would show.
  EXPECT_EQ(served["length"], built->bytes.size());
  EXPECT_NE(served["policy"].get<std::string>().find("script-src 'self'"), std::string::npos);
  for (std::size_t i = 1; i < fetched->size(); ++i) {
    EXPECT_EQ((*fetched)[i]["status"], 404) << (*fetched)[i].dump();
  }

  // The policy holds: a script written into the page does not run.
  auto inlineRan = driver_->executeAsync(R"js(
    const done = arguments[0];
    const script = document.createElement('script');
    script.textContent = 'window.inlineScriptRan = true;';
    document.head.append(script);
    setTimeout(() => done(window.inlineScriptRan === true), 100);
  )js");
  ASSERT_TRUE(inlineRan) << inlineRan.error().message;
  EXPECT_EQ(*inlineRan, false);
}

// Checks the bridge by asking twice: once through the page and once through direct, in this
// process. Replies and failure texts must be equal on both ways, so the bridge may neither reshape
// a value nor reword an error.
TEST_F(Window, BridgeCallsResolveWithRepliesAndRejectWithPlainText) {
  // Both the page's GetUserInfo and the direct one have to meet this 500, or their error texts
  // could not be compared.
  platform_->script(fake::Endpoint::UserInfo, fake::Reply::answer(500, "down"));
  ASSERT_NO_FATAL_FAILURE(openWindow());

  const json all = call("GetAllTasksStatus");
  ASSERT_TRUE(all.contains("resolved")) << all.dump();
  auto expected = direct("GetAllTasksStatus", json::array());
  ASSERT_TRUE(expected);
  EXPECT_EQ(all["resolved"], *expected);

  const json user = call("GetUserInfo", {"session=window-test"});
  ASSERT_TRUE(user.contains("rejected")) << user.dump();
  // The script reports 'Error' for an Error object, so "string" shows that the page gets the bare
  // text.
  EXPECT_EQ(user["kind"], "string");
  auto failure = direct("GetUserInfo", {"session=window-test"});
  ASSERT_FALSE(failure);
  EXPECT_EQ(user["rejected"], failure.error());
  EXPECT_NE(failure.error().find("500"), std::string::npos) << failure.error();
  EXPECT_EQ(failure.error().find("window-test"), std::string::npos) << "cookie in a failure";

  const json stop = call("StopTask", {"task_unknown_1"});
  ASSERT_TRUE(stop.contains("resolved")) << stop.dump();
  // An unknown task is an ordinary reply that says success is false; the promise resolves and does
  // not reject.
  EXPECT_EQ(stop["resolved"]["success"], false);
  const json remove = call("RemoveTask", {"task_unknown_1"});
  ASSERT_TRUE(remove.contains("resolved")) << remove.dump();
  EXPECT_EQ(remove["resolved"], (json{{"success", false}, {"message", "任务不存在"}}));

  // Arguments that cannot be decoded into the operation's parameters reject, as text.
  const json undecodable = call("StopTask", {{{"not", "a text"}}});
  ASSERT_TRUE(undecodable.contains("rejected")) << undecodable.dump();
  EXPECT_EQ(undecodable["kind"], "string");
  // JSON.stringify throws on a BigInt such as 10n. The test wants that to come out as a rejected
  // promise: if Greet threw at the call itself, there would be no promise for the second handler
  // to hang on.
  auto unserialisable = driver_->executeAsync(R"js(
    const done = arguments[0];
    window.quorvane.App.Greet(10n).then(() => done('resolved'), (r) => done(typeof r));
  )js");
  ASSERT_TRUE(unserialisable) << unserialisable.error().message;
  EXPECT_EQ(*unserialisable, "string");
}

// Shows twice over that two calls run side by side: by the time the page measures, and by the
// order in which the platform received and answered the requests.
TEST_F(Window, TwoSlowCallsOverlap) {
  const auto delay = 1500ms;
  platform_->addUserData("session=slow", {{"userName", "slow"}});
  platform_->script(fake::Endpoint::UserInfo, fake::Reply::usual().after(delay));
  ASSERT_NO_FATAL_FAILURE(openWindow());

  auto both = driver_->executeAsync(R"js(
    const done = arguments[0];
    const started = performance.now();
    Promise.all([window.quorvane.App.GetUserInfo('session=slow'),
                 window.quorvane.App.GetUserInfo('session=slow')])
      .then((replies) => done({ replies, elapsed: performance.now() - started }),
            (reason) => done({ rejected: String(reason) }));
  )js");
  ASSERT_TRUE(both) << both.error().message;
  ASSERT_TRUE(both->contains("replies")) << both->dump();
  for (const json& reply : (*both)["replies"]) EXPECT_EQ(reply["data"]["userName"], "slow");
  // One after the other they would take twice the delay.
  EXPECT_LT((*both)["elapsed"].get<double>(), 2 * 1500.0 - 200) << both->dump();

  std::vector<fake::RecordedRequest> profiles;
  for (auto& request : platform_->requests()) {
    if (request.path == "/edushop/user/common/info") profiles.push_back(request);
  }
  // Both calls carry the same cookie, so two requests also show that the backend did not answer
  // them from one. The indexing below relies on this count.
  ASSERT_EQ(profiles.size(), 2u);
  ASSERT_TRUE(profiles[0].repliedAt.has_value());
  // An overlap means the second request came in before the first was answered.
  EXPECT_LT(profiles[1].receivedAt, *profiles[0].repliedAt)
      << "the second request reached the platform only after the first was answered";
}

TEST_F(Window, LocalStorageSurvivesARestart) {
  // Random for each run, so a value left behind by another run cannot be taken for this one.
  const std::string value = "kept-" + std::to_string(std::random_device{}());
  ASSERT_NO_FATAL_FAILURE(openWindow());
  auto before = driver_->execute(R"js(
    const previous = localStorage.getItem('windowTestValue');
    localStorage.setItem('windowTestValue', arguments[0]);
    return previous;
  )js",
                                 {value});
  ASSERT_TRUE(before) << before.error().message;
  EXPECT_TRUE(before->is_null()) << "a fresh data directory already had " << before->dump();
  // Ends the first program, so that the second window reads the value from disk and not from a
  // process still running.
  closeWindow();

  ASSERT_NO_FATAL_FAILURE(openWindow());
  auto after = driver_->execute("return localStorage.getItem('windowTestValue');");
  ASSERT_TRUE(after) << after.error().message;
  // The second program was started with the same home_, which is where the stored value has to
  // come from.
  EXPECT_EQ(*after, value);
  EXPECT_TRUE(fs::exists(home_ / "data" / "quorvane")) << "not under the user's data directory";
}

// Access bits of a file or folder, 0 when it is not there.
unsigned modeOf(const fs::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// Everything under `root` (itself included) that its owner's group or others may use.
std::vector<std::string> openToOthers(const fs::path& root) {
  std::vector<std::string> open;
  auto check = [&](const fs::path& path) {
    if ((modeOf(path) & 077) != 0) {
      open.push_back(
          fmt::format("{} 0{:o}", fs::relative(path, root.parent_path()).string(), modeOf(path)));
    }
  };
  check(root);
  std::error_code error;
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end;
       it.increment(error)) {
    if (!it->is_symlink()) check(it->path());
  }
  return open;
}

// Lists what is under `root`, for a failure's message.
std::string listing(const fs::path& root) {
  std::string listed;
  std::error_code error;
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end;
       it.increment(error)) {
    listed +=
        fmt::format("\n  {} 0{:o}", fs::relative(it->path(), root).string(), modeOf(it->path()));
  }
  return listed;
}

// The process's umask for one scope; the program inherits it through WebDriver.
struct ScopedUmask {
  explicit ScopedUmask(mode_t mask) : previous(::umask(mask)) {}
  ~ScopedUmask() { ::umask(previous); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;
  mode_t previous;
};

// The account book, and without a secret service the key that opens it, lie in
// the data folder: no other local user may read it, nor WebKit's cache.
TEST_F(Window, WhatTheProgramKeepsIsTheUsersAlone) {
  // A desktop's usual umask, whatever the test runner's is.
  const ScopedUmask desktopUmask(022);
  // A new account: even the user's data folder (~/.local/share) is not there yet.
  dataHome_ = home_ / "local" / "share";
  const fs::path data = dataHome_ / "quorvane";
  const fs::path cache = home_ / "cache" / "quorvane";
  ASSERT_NO_FATAL_FAILURE(openWindow());
  // Something in each of the page's stores, and wait until WebKit has it on disk.
  auto stored = driver_->executeAsync(R"js(
    const done = arguments[0];
    localStorage.setItem('modesProbe', 'kept');
    const request = indexedDB.open('modesProbe', 1);
    request.onupgradeneeded = () => request.result.createObjectStore('probe');
    request.onerror = () => done(String(request.error));
    request.onsuccess = () => {
      const transaction = request.result.transaction('probe', 'readwrite');
      transaction.objectStore('probe').put('kept', 'key');
      transaction.oncomplete = () => done(true);
    };
  )js");
  ASSERT_TRUE(stored) << stored.error().message;
  ASSERT_EQ(*stored, true);
  auto onDisk = [&] {
    const auto found = foundUnder(data, {"modesProbe", utf16le(u"modesProbe")});
    return (found[0] || found[1]) && fs::exists(data / "history.sqlite3-wal");
  };
  for (int attempt = 0; attempt < 100 && !onDisk(); ++attempt) std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(onDisk()) << "the page's stores are not on disk:" << listing(data);

  EXPECT_EQ(modeOf(home_ / "local"), 0700u);
  EXPECT_EQ(modeOf(dataHome_), 0700u);
  EXPECT_EQ(openToOthers(data), std::vector<std::string>{}) << listing(data);
  EXPECT_EQ(openToOthers(cache), std::vector<std::string>{}) << listing(cache);
  closeWindow();

  // As an earlier version left them: the next start closes them again before the page runs.
  fs::permissions(data, fs::perms(0755));
  fs::permissions(cache, fs::perms(0755));
  ASSERT_NO_FATAL_FAILURE(openWindow());
  EXPECT_EQ(modeOf(data), 0700u);
  EXPECT_EQ(modeOf(cache), 0700u);
  auto kept = driver_->execute("return localStorage.getItem('modesProbe');");
  ASSERT_TRUE(kept) << kept.error().message;
  EXPECT_EQ(*kept, "kept");
}

// One way of trying to leave the page. The name labels failures and is also the mark set on the
// page before the attempt.
struct NavigationAttempt {
  std::string name;
  // Runs in the page (arguments[0] is the platform's base address); or, when
  // empty, the test presses a target=_blank link.
  std::string script;
};

// Before each attempt a mark is set on window, and afterwards address, mark and window count are
// compared. The address alone would miss a page that was reloaded or had left and come back: a new
// document has a new window object, without the mark. All attempts run on one page, so each also
// depends on the earlier ones having left it in place.
TEST_F(Window, ThePageStaysOnItsOwnOriginWhateverItTriesToOpen) {
  ASSERT_NO_FATAL_FAILURE(openWindow());
  const std::vector<NavigationAttempt> attempts = {
      {"location.href to https", "location.href = 'https://example.com/';"},
      {"location.href to the platform", "location.href = arguments[0] + '/navigated-here';"},
      {"location.href to data:", "location.href = 'data:text/html,<p>away</p>';"},
      {"location.href to file:", "location.href = 'file:///etc/passwd';"},
      {"location.href to about:blank", "location.href = 'about:blank';"},
      {"location.replace to https", "location.replace('https://example.com/');"},
      {"window.open to https", "window.openedWindow = window.open('https://example.com/');"},
      {"window.open to the platform",
       "window.openedWindow = window.open(arguments[0] + '/navigated-here');"},
      {"window.open on its own origin", "window.openedWindow = window.open('/');"},
      {"target=_blank link", ""},
  };
  for (const auto& attempt : attempts) {
    SCOPED_TRACE(attempt.name);
    // Set afresh for each attempt, so a mark from the one before cannot stand in for it.
    auto marked =
        driver_->execute("window.navigationMark = arguments[0]; return true;", {attempt.name});
    ASSERT_TRUE(marked) << marked.error().message;
    if (attempt.script.empty()) {
      // The link is fixed in the top left corner above everything else, so that the real pointer
      // click lands on it and not on part of the page.
      auto added = driver_->execute(R"js(
        const link = document.createElement('a');
        link.id = 'away-link';
        link.href = arguments[0] + '/navigated-here';
        link.target = '_blank';
        link.textContent = 'away';
        link.style = 'position:fixed;top:0;left:0;z-index:99999;padding:20px;background:#fff';
        document.body.append(link);
        return true;
      )js",
                                    {platform_->baseUrl()});
      ASSERT_TRUE(added) << added.error().message;
      auto link = driver_->findElement("#away-link");
      ASSERT_TRUE(link) << link.error().message;
      auto clicked = driver_->click(*link);
      ASSERT_TRUE(clicked) << clicked.error().message;
    } else {
      // The script ends in its own return, so that WebDriver gets a plain true whatever the
      // attempt evaluates to.
      auto tried = driver_->execute(attempt.script + " return true;", {platform_->baseUrl()});
      ASSERT_TRUE(tried) << tried.error().message;
    }
    // WebDriver runs the next script only once the navigation is settled.
    auto after = driver_->execute(R"js(
      return { address: location.href, mark: window.navigationMark ?? null,
               opened: window.openedWindow ?? null };
    )js");
    ASSERT_TRUE(after) << after.error().message;
    EXPECT_EQ((*after)["address"], "quorvane://localhost/") << after->dump();
    EXPECT_EQ((*after)["mark"], attempt.name) << "the page was replaced";
    // Attempts that do not call window.open leave openedWindow unset or null, and the script turns
    // either into null.
    EXPECT_TRUE((*after)["opened"].is_null()) << "window.open gave a window";
    auto handles = driver_->get("/window/handles");
    ASSERT_TRUE(handles) << handles.error().message;
    // Counts windows as WebDriver sees them, which would catch one opened by the link, where no
    // script holds a reference to it.
    EXPECT_EQ(handles->size(), 1u) << handles->dump();
  }
  // Looks from the other side: a request for this path would show that the view had loaded
  // something even if the address never changed.
  for (const auto& request : platform_->requests()) {
    EXPECT_NE(request.path, "/navigated-here") << "the view went to the platform";
  }

  // The check sees a navigation that does happen: one on the page's own origin.
  auto reloaded = driver_->execute("location.href = '/?again'; return true;");
  ASSERT_TRUE(reloaded) << reloaded.error().message;
  // The script gives false until the new document is complete. It wraps the mark in an object
  // because the expected mark is null, and a bare null would keep waitInPage waiting until its
  // timeout.
  auto fresh = waitInPage(*driver_, R"js(
    return document.readyState === 'complete' && location.search === '?again' &&
        { mark: window.navigationMark ?? null };
  )js");
  ASSERT_TRUE(fresh) << fresh.error().message;
  EXPECT_TRUE((*fresh)["mark"].is_null()) << "a same-origin navigation kept the old page";
}

// The X window that has the keyboard focus, by its title.
std::string focusedWindowName() {
  // When the tool fails the output is empty, and so is the name, which then matches no title
  // waited for.
  const std::string name = commandOutput("xdotool getwindowfocus getwindowname 2>/dev/null");
  return name.substr(0, name.find('\n'));
}

// Polls up to 300 times with 100 ms after each, so it gives up after at least 30 seconds. The
// failure text asks for the focus once more and may name a window that took it after the last
// check.
Result<void> waitForFocusOn(const std::string& name) {
  for (int attempt = 0; attempt < 300; ++attempt) {
    if (focusedWindowName() == name) return {};
    std::this_thread::sleep_for(100ms);
  }
  return fail("the focus stayed on \"" + focusedWindowName() + "\", not \"" + name + "\"");
}

TEST_F(Window, ASecondStartRaisesTheFirstWindowAndEnds) {
  ASSERT_NO_FATAL_FAILURE(openWindow());
  ASSERT_EQ(instanceOnBus(), "true") << "the first start holds no name on the session bus";
  ASSERT_FALSE(programWindowId().empty());
  auto marked = driver_->execute("window.firstInstanceMark = 'still here'; return true;");
  ASSERT_TRUE(marked) << marked.error().message;

  // Another program's window takes the focus, as a worker's browser would.
  ChildProcess other({"xlogo"}, {.captureOutput = false});
  ASSERT_TRUE(other.started());
  const std::string otherId = commandOutput("xdotool search --sync --onlyvisible --name '^xlogo$'");
  ASSERT_FALSE(otherId.empty());
  commandOutput("xdotool windowfocus --sync " + otherId.substr(0, otherId.find('\n')));
  ASSERT_TRUE(waitForFocusOn("xlogo"));

  ChildProcess second({QUORVANE_AUTOMATION_PROGRAM},
                      {.environment = environment(), .captureOutput = false});
  ASSERT_TRUE(second.started());
  EXPECT_EQ(second.wait(), 0);

  auto raised = waitForFocusOn("quorvane");
  EXPECT_TRUE(raised) << raised.error().message;
  const std::string windows = commandOutput("xdotool search --onlyvisible --name '^quorvane$'");
  EXPECT_EQ(std::count(windows.begin(), windows.end(), '\n'), 1) << windows;
  // The first window is the same page, not a reload of it.
  auto mark = driver_->execute("return window.firstInstanceMark ?? null;");
  ASSERT_TRUE(mark) << mark.error().message;
  EXPECT_EQ(*mark, "still here");
}

// "导出设置" through the real save dialog: the file is where the dialog put it
// (the worker's documents folder, not the working directory), under the name
// the dialog settled on, and the notice says so only once it is written.
TEST_F(Window, TheSettingsExportWritesTheFileTheDialogChose) {
  // The export's notices, of either outcome, as `shown`.
  static constexpr const char* kExportNotices = R"js(
    const shown = [...document.querySelectorAll('.toast .alert')]
        .map((n) => n.textContent.trim())
        .filter((text) => text.startsWith('设置已导出') || text.startsWith('导出设置失败'));
  )js";
  const fs::path documents = home_ / "documents";
  fs::create_directories(documents);
  std::ofstream(home_ / "config" / "user-dirs.dirs")
      << "XDG_DOCUMENTS_DIR=\"" << documents.string() << "\"\n";
  ASSERT_NO_FATAL_FAILURE(openWindow());

  struct Case {
    const char* typed;  // what is typed over the offered name; nullptr keeps it
    const char* file;
  };
  for (const Case& c :
       {Case{nullptr, "quorvane-settings.json"}, Case{"backup.json", "backup.json"}}) {
    SCOPED_TRACE(c.file);
    // The last export's notice goes first. Others (the start's, about the keyring) may come
    // at any time and are not this test's.
    ASSERT_TRUE(waitInPage(*driver_, std::string(kExportNotices) + "return shown.length === 0;"));
    auto asked = driver_->execute(R"js(
      const press = (name) => [...document.querySelectorAll('button')]
          .find((b) => b.textContent.trim() === name).click();
      press('导出设置');
      press('导出');
      return true;
    )js");
    ASSERT_TRUE(asked) << asked.error().message;
    auto dialog = waitForDialog("导出");
    ASSERT_TRUE(dialog) << dialog.error().message;
    // Nothing is said while the dialog is still open.
    auto early = driver_->execute(std::string(kExportNotices) + "return shown;");
    ASSERT_TRUE(early) << early.error().message;
    EXPECT_EQ(*early, json::array());
    saveInDialog(*dialog, c.typed != nullptr ? c.typed : "");

    auto notice = waitInPage(
        *driver_, std::string(kExportNotices) + "return shown.length > 0 ? shown : null;");
    ASSERT_TRUE(notice) << notice.error().message;
    EXPECT_EQ(*notice, json::array({std::string("设置已导出（不含Cookie）") + c.file}));
    std::ifstream written(documents / c.file);
    ASSERT_TRUE(written) << "no file in the documents folder";
    const json file = json::parse(written, nullptr, /*allow_exceptions=*/false);
    EXPECT_EQ(file.value("format", ""), "quorvane-settings");
    EXPECT_FALSE(fs::exists(fs::current_path() / c.file)) << "written to the working directory";
  }
  // Only the two files: no staging file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(documents), fs::directory_iterator()), 2);
}

// The 24-hour chart as it stands in the page: its caption, whether it says it cannot be
// shown, and how many of its canvas's pixels are bars. A bar is the theme's primary colour,
// opaque and strongly coloured; the axes' text is grey and the grid's lines translucent.
constexpr const char* kChartState = R"js(
  const figure = [...document.querySelectorAll('figure')]
      .find((f) => f.textContent.includes('近 24 小时'));
  if (!figure) return { caption: false };
  const canvas = figure.querySelector('canvas');
  let barPixels = 0;
  if (canvas && canvas.width > 0 && canvas.height > 0) {
    const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    for (let i = 0; i < pixels.length; i += 4) {
      const [r, g, b, a] = [pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]];
      if (a === 255 && Math.max(r, g, b) - Math.min(r, g, b) >= 64) ++barPixels;
    }
  }
  return { caption: true, canvas: !!canvas, barPixels,
           cannotShow: figure.textContent.includes('图表无法显示'),
           language: navigator.language,
           dark: matchMedia('(prefers-color-scheme: dark)').matches };
)js";

struct ChartCase {
  std::string name;  // also the screenshot's
  std::map<std::string, std::string> environment;
  std::string language;  // what the page is told its user reads
  bool dark = false;
};

// GoogleTest names a failing case by this, not by its bytes.
void PrintTo(const ChartCase& chart, std::ostream* out) {
  *out << chart.name;
}

class WindowChart : public Window, public ::testing::WithParamInterface<ChartCase> {};

// Claims in three of the last 24 hours, in the program's own history file, before it starts.
void writeRecentClaims(const fs::path& dataHome) {
  fs::create_directories(dataHome / "quorvane");
  auto store = backend::HistoryStore::open((dataHome / "quorvane" / "history.sqlite3").string());
  ASSERT_TRUE(store) << store.error().message;
  const auto now = std::chrono::system_clock::now();
  std::vector<backend::HistoryEntry> entries;
  for (const auto& [hoursAgo, items] : {std::pair{5, 3}, std::pair{2, 6}, std::pair{0, 2}}) {
    backend::HistoryEntry entry;
    entry.account = "王老师";
    entry.taskId = "王老师_1";
    entry.claim.sentAt = now - std::chrono::hours(hoursAgo);
    entry.claim.taskType = "audittask";
    entry.claim.itemId = std::to_string(9100 + hoursAgo);
    entry.claim.outcome = claim::ClaimOutcome::Claimed;
    entry.claim.successCount = items;
    entries.push_back(std::move(entry));
  }
  auto appended = store->append(entries);
  ASSERT_TRUE(appended) << appended.error().message;
}

// The chart draws its bars in the window's own engine, in either colour scheme, whatever
// the locale's name: Debian's default C.UTF-8 is no language tag, and a page told that its
// user reads "C" had the chart library fail as it loaded.
TEST_P(WindowChart, DrawsTheLastDaysClaimsAsBars) {
  const ChartCase& chart = GetParam();
  extraEnvironment_ = chart.environment;
  ASSERT_NO_FATAL_FAILURE(writeRecentClaims(dataHome_));
  ASSERT_NO_FATAL_FAILURE(openWindow());

  auto drawn = waitInPage(*driver_,
                          std::string("const state = (() => {") + kChartState + "})();" +
                              "return state.cannotShow || state.barPixels >= 500 ? state : null;",
                          json::array(), 15s);
  auto state = driver_->execute(kChartState);
  ASSERT_TRUE(state) << state.error().message;
  EXPECT_TRUE(drawn) << "the chart drew no bars: " << state->dump();
  EXPECT_EQ((*state)["caption"], true);
  EXPECT_EQ((*state)["cannotShow"], false) << state->dump();
  EXPECT_GE((*state)["barPixels"].get<int>(), 500) << state->dump();
  EXPECT_EQ((*state)["language"], chart.language);
  EXPECT_EQ((*state)["dark"], chart.dark);

  auto shown = driver_->execute(R"js(
    const figure = [...document.querySelectorAll('figure')]
        .find((f) => f.textContent.includes('近 24 小时'));
    figure?.scrollIntoView({ block: 'center' });
    return !!figure;
  )js");
  ASSERT_TRUE(shown) << shown.error().message;
  auto saved = saveViewScreenshot(*driver_, "chart-" + chart.name);
  EXPECT_TRUE(saved) << saved.error().message;
}

// LANGUAGE empty: GLib then reads the locale's name alone.
INSTANTIATE_TEST_SUITE_P(
    ColourSchemesAndLocales, WindowChart,
    ::testing::Values(
        ChartCase{"light", {{"LC_ALL", "C.UTF-8"}, {"LANGUAGE", ""}}, "zh-CN"},
        ChartCase{"dark",
                  {{"LC_ALL", "C.UTF-8"}, {"LANGUAGE", ""}, {"GTK_THEME", "Adwaita:dark"}},
                  "zh-CN",
                  true},
        // A language the user chose is kept.
        ChartCase{"language-chosen", {{"LC_ALL", "C.UTF-8"}, {"LANGUAGE", "en_GB:fr"}}, "en-GB"}),
    [](const ::testing::TestParamInfo<ChartCase>& info) {
      std::string name = info.param.name;
      std::ranges::replace(name, '-', '_');
      return name;
    });

}  // namespace
}  // namespace quorvane::window_tests
