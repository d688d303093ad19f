// The WebView2 window shell driven from shell::run against the stand-in
// runtime (runtime.h): what the page receives, and what it cannot get.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "shell/page_host/page_policy.h"
#include "shell/webview2/standin/runtime.h"
#include "shell/window_shell.h"
#include "shell/windows/wide_text.h"

namespace quorvane::shell::webview2::standin {
namespace {

using nlohmann::json;

constexpr const char* kOrigin = "https://quorvane.example";
constexpr const char* kStart = "https://quorvane.example/";
constexpr std::string_view kIndex = "<!doctype html><title>quorvane</title>";
constexpr std::string_view kScript = "console.log('page');";

std::span<const unsigned char> bytesOf(std::string_view text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

std::string envelope(std::uint64_t id, const std::string& channel, const std::string& message) {
  return json{{"id", id}, {"channel", channel}, {"message", message}}.dump();
}

std::string callText(const std::string& operation) {
  return json{{"object", "tasks"}, {"operation", operation}, {"arguments", json::array()}}.dump();
}

// The answers the page got for post `id`.
std::vector<json> answersTo(const std::vector<std::string>& posts, std::uint64_t id) {
  std::vector<json> answers;
  for (const auto& text : posts) {
    auto answer = json::parse(text, nullptr, false);
    if (answer.is_object() && answer.value("id", std::uint64_t{0}) == id) answers.push_back(answer);
  }
  return answers;
}

class PageWindow : public testing::Test {
 protected:
  void SetUp() override {
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    data_ =
        std::filesystem::temp_directory_path() / (std::string("quorvane-standin-") + test->name() +
                                                  "-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::remove_all(data_);
    std::filesystem::create_directories(data_);

    options_.title = "quorvane";
    options_.width = 640;
    options_.height = 480;
    options_.background = {.red = 0x12, .green = 0x34, .blue = 0x56, .alpha = 255};
    options_.dataDirectory = windows::narrow(data_.wstring());
    options_.pages = [](std::string_view path) -> std::optional<PageResource> {
      if (path == "/" || path == "/index.html") return PageResource{bytesOf(kIndex), "text/html"};
      if (path == "/assets/app.js") return PageResource{bytesOf(kScript), "text/javascript"};
      return std::nullopt;
    };
    options_.openExternal = [this](const std::string& address) { opened_.push_back(address); };
    options_.bound.push_back(BoundObject{
        .name = "tasks",
        .operations = {"list", "hold", "later"},
        .call = [this](std::string_view operation, std::string_view, CallAnswer answer) {
          ++calls_;
          if (operation == "list") return answer(std::string(R"({"tasks":[]})"));
          if (operation == "hold") return held_.push_back(std::move(answer));
          // Answered from a thread of the operation's own, as the backend's loop does.
          workers_.emplace_back(
              [answer = std::move(answer)]() mutable { answer(std::string(R"({"later":true})")); });
        }});
  }

  void TearDown() override {
    for (auto& worker : workers_) worker.join();
    std::error_code ignored;
    std::filesystem::remove_all(data_, ignored);
  }

  // Runs the window with `script` playing the page; the window is closed
  // when the script returns.
  void play(Runtime::Script script) {
    runtime_.play(std::move(script));
    const auto ran = run(options_);
    ASSERT_TRUE(ran) << ran.error().message;
    ASSERT_FALSE(runtime_.timedOut()) << "the page never loaded";
  }

  std::filesystem::path data_;
  WindowOptions options_;
  Runtime runtime_;
  std::vector<std::string> opened_;
  std::vector<CallAnswer> held_;
  std::vector<std::thread> workers_;
  int calls_ = 0;
};

TEST_F(PageWindow, ServesThePageFromMemoryWithItsHeaders) {
  struct Case {
    std::string uri;
    int status;
    std::string mimeType;
    std::string body;
  };
  const std::vector<Case> cases = {
      {kStart, 200, "text/html", std::string(kIndex)},
      {std::string(kOrigin) + "/assets/app.js?v=1", 200, "text/javascript", std::string(kScript)},
      {std::string(kOrigin) + "/missing.css", 404, "text/plain", ""},
  };
  std::vector<std::optional<Served>> served;
  std::optional<Served> elsewhere;
  play([&](Runtime& page) {
    for (const auto& c : cases) served.push_back(page.request(c.uri));
    elsewhere = page.request("https://other.example/app.js");
  });

  ASSERT_TRUE(runtime_.firstDocument());
  EXPECT_EQ(runtime_.firstDocument()->status, 200);
  ASSERT_EQ(served.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].uri);
    ASSERT_TRUE(served[i]);
    const Served& response = *served[i];
    EXPECT_EQ(response.status, cases[i].status);
    EXPECT_EQ(response.header("Content-Type"), cases[i].mimeType);
    EXPECT_EQ(response.header("Content-Security-Policy"), std::string(kContentSecurityPolicy));
    EXPECT_EQ(response.header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(response.body, cases[i].body);
  }
  // Only the page's origin is the shell's: anything else is not answered from memory.
  EXPECT_FALSE(elsewhere);
}

TEST_F(PageWindow, SetsUpTheViewForProduction) {
  std::vector<std::pair<std::string, COREWEBVIEW2_PERMISSION_STATE>> permissions;
  play([&](Runtime& page) {
    permissions.emplace_back(
        "notifications, page",
        page.askPermission(COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS, kStart));
    permissions.emplace_back(
        "notifications, other origin",
        page.askPermission(COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS, "https://other.example/"));
    permissions.emplace_back("camera, page",
                             page.askPermission(COREWEBVIEW2_PERMISSION_KIND_CAMERA, kStart));
    permissions.emplace_back(
        "clipboard, page", page.askPermission(COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ, kStart));
  });

  const ViewSettings& settings = runtime_.settings();
  EXPECT_EQ(settings.devToolsEnabled, false);
  EXPECT_EQ(settings.defaultContextMenusEnabled, false);
  EXPECT_EQ(settings.browserAcceleratorKeysEnabled, false);
  EXPECT_EQ(settings.statusBarEnabled, false);
  EXPECT_EQ(settings.webMessageEnabled, true);
  EXPECT_EQ(settings.visible, true);
  ASSERT_TRUE(settings.background);
  EXPECT_EQ(settings.background->R, 0x12);
  EXPECT_EQ(settings.background->G, 0x34);
  EXPECT_EQ(settings.background->B, 0x56);
  EXPECT_EQ(settings.background->A, 255);
  EXPECT_EQ(runtime_.filters(), std::vector<std::string>{std::string(kOrigin) + "/*"});
  EXPECT_EQ(runtime_.userDataFolder(), data_.wstring());
  // One script, in every document from the first: the bridge over WebView2's channel.
  ASSERT_EQ(runtime_.documentScripts().size(), 1u);
  EXPECT_NE(runtime_.documentScripts()[0].find("chrome.webview"), std::string::npos);
  EXPECT_EQ(runtime_.source(), kStart);

  const std::vector<std::pair<std::string, COREWEBVIEW2_PERMISSION_STATE>> expected = {
      {"notifications, page", COREWEBVIEW2_PERMISSION_STATE_ALLOW},
      {"notifications, other origin", COREWEBVIEW2_PERMISSION_STATE_DENY},
      {"camera, page", COREWEBVIEW2_PERMISSION_STATE_DENY},
      {"clipboard, page", COREWEBVIEW2_PERMISSION_STATE_DENY},
  };
  EXPECT_EQ(permissions, expected);
}

TEST_F(PageWindow, FillsTheWindowItOpensWithTheView) {
  std::wstring title;
  RECT atStart{};
  RECT afterResize{};
  std::optional<RECT> viewAtStart;
  std::optional<RECT> viewAfterResize;
  play([&](Runtime& page) {
    std::wstring text(64, L'\0');
    text.resize(GetWindowTextW(page.window(), text.data(), static_cast<int>(text.size())));
    title = text;
    GetClientRect(page.window(), &atStart);
    viewAtStart = page.settings().bounds;
    SetWindowPos(page.window(), nullptr, 0, 0, 900, 700, SWP_NOMOVE | SWP_NOZORDER);
    GetClientRect(page.window(), &afterResize);
    viewAfterResize = page.settings().bounds;
  });

  EXPECT_EQ(title, L"quorvane");
  // Wine's null display has 96 dpi: the client area is the size asked for, unscaled.
  EXPECT_EQ(atStart.right - atStart.left, 640);
  EXPECT_EQ(atStart.bottom - atStart.top, 480);
  ASSERT_TRUE(viewAtStart && viewAfterResize);
  EXPECT_TRUE(EqualRect(&*viewAtStart, &atStart));
  EXPECT_FALSE(EqualRect(&afterResize, &atStart));
  EXPECT_TRUE(EqualRect(&*viewAfterResize, &afterResize)) << "the view did not follow the window";
}

TEST_F(PageWindow, KeepsTheViewOnThePageOrigin) {
  struct Case {
    std::string uri;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {std::string(kOrigin) + "/index.html", true},
      {"https://quorvane.example.evil/", false},
      {"https://quorvane.example:444/", false},
      {"http://quorvane.example/", false},
      {"https://other.example/", false},
      {"file:///C:/Windows/win.ini", false},
  };
  std::vector<bool> allowed;
  bool newWindowHandled = false;
  play([&](Runtime& page) {
    for (const auto& c : cases) allowed.push_back(page.navigate(c.uri));
    newWindowHandled = page.askNewWindow("https://other.example/");
  });

  ASSERT_EQ(allowed.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(allowed[i], cases[i].allowed) << cases[i].uri;
  }
  // The start page, then the one navigation let through.
  EXPECT_EQ(runtime_.document(), 2);
  EXPECT_EQ(runtime_.source(), std::string(kOrigin) + "/index.html");
  EXPECT_TRUE(newWindowHandled);
  EXPECT_TRUE(opened_.empty());
}

TEST_F(PageWindow, AnswersEachPostOnce) {
  struct Case {
    std::string name;
    std::string post;
    std::optional<std::string> reply;  // else a failure
  };
  const std::vector<Case> cases = {
      {"answered at once", envelope(1, "call", callText("list")), R"({"tasks":[]})"},
      {"answered from another thread", envelope(2, "call", callText("later")), R"({"later":true})"},
      {"an operation the object lacks", envelope(3, "call", callText("delete")), std::nullopt},
      {"not a call", envelope(4, "call", "[1,2"), std::nullopt},
      {"a channel nobody serves", envelope(5, "telepathy", "{}"), std::nullopt},
  };
  play([&](Runtime& page) {
    for (const auto& c : cases) page.postText(kStart, c.post);
    // An openExternal post expects no answer.
    page.postText(kStart, json{{"channel", "open"}, {"message", "https://help.example/"}}.dump());
    page.waitFor([&] { return runtime_.posts().size() >= cases.size(); });
    // Anything more would have come by now: the queue is run in order.
    page.postText(kStart, envelope(99, "call", callText("list")));
    page.waitFor([&] { return !answersTo(runtime_.postsToThisDocument(), 99).empty(); });
  });

  const auto posts = runtime_.postsToThisDocument();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const auto answers = answersTo(posts, i + 1);
    ASSERT_EQ(answers.size(), 1u);
    if (cases[i].reply) {
      EXPECT_EQ(answers[0].value("reply", ""), *cases[i].reply);
    } else {
      EXPECT_FALSE(answers[0].contains("reply"));
      EXPECT_FALSE(answers[0].value("failure", "").empty());
    }
  }
  EXPECT_EQ(posts.size(), cases.size() + 1);
  EXPECT_EQ(opened_, std::vector<std::string>{"https://help.example/"});
}

TEST_F(PageWindow, ServesNoPostOfAnotherOrigin) {
  const std::vector<std::string> senders = {
      "https://quorvane.example.evil/",
      "https://quorvane.example:444/",
      "http://quorvane.example/",
      "https://other.example/",
      "about:blank",
  };
  const std::vector<std::pair<std::string, std::string>> posts = {
      {"call", callText("list")},
      {"key", ""},
      {"save", json{{"suggestedName", "x.txt"}, {"text", "x"}}.dump()},
      {"saveAs", json{{"suggestedName", "x.txt"}, {"text", "x"}}.dump()},
      {"autostart", json{{"enabled", true}}.dump()},
      {"open", "https://help.example/"},
  };
  std::vector<json> keyAnswers;
  std::uint64_t lastId = 0;
  play([&](Runtime& page) {
    for (const auto& sender : senders) {
      for (const auto& [channel, message] : posts) {
        page.postText(sender, envelope(++lastId, channel, message));
      }
    }
    // A post that is not text, from the page itself, is not one of the bridge's.
    page.postJson(kStart, R"({"id":500,"channel":"call","message":"{}"})");
    // The key was not spent on any of them: the page's own ask gets it.
    page.postText(kStart, envelope(1000, "key", ""));
    page.waitFor([&] { return !answersTo(runtime_.postsToThisDocument(), 1000).empty(); });
    keyAnswers = answersTo(runtime_.postsToThisDocument(), 1000);
  });

  EXPECT_EQ(calls_, 0);
  EXPECT_TRUE(opened_.empty());
  // Each refused post that waits for an answer gets one refusal; open waits for none.
  std::vector<std::string> texts;
  for (const auto& post : runtime_.posts()) texts.push_back(post.text);
  for (std::uint64_t id = 1; id <= lastId; ++id) {
    const auto& channel = posts[(id - 1) % posts.size()].first;
    SCOPED_TRACE(senders[(id - 1) / posts.size()] + " " + channel);
    const auto answers = answersTo(texts, id);
    if (channel == "open") {
      EXPECT_TRUE(answers.empty());
      continue;
    }
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0].contains("reply"));
    EXPECT_FALSE(answers[0].value("failure", "").empty());
  }
  EXPECT_TRUE(answersTo(texts, 500).empty());
  ASSERT_EQ(keyAnswers.size(), 1u);
  EXPECT_TRUE(keyAnswers[0].contains("reply")) << "a refused post spent the key";
}

TEST_F(PageWindow, HandsTheCookieKeyOutOncePerDocument) {
  std::vector<std::vector<json>> answers;
  play([&](Runtime& page) {
    auto ask = [&](std::uint64_t id) {
      page.postText(kStart, envelope(id, "key", ""));
      page.waitFor([&] { return !answersTo(runtime_.postsToThisDocument(), id).empty(); });
      answers.push_back(answersTo(runtime_.postsToThisDocument(), id));
    };
    ask(1);
    ask(2);
    ASSERT_TRUE(page.navigate(kStart));  // a reload: a new document, with its own scripts
    ask(1);
    ask(2);
  });

  ASSERT_EQ(answers.size(), 4u);
  for (const auto& answer : answers) ASSERT_EQ(answer.size(), 1u);
  auto keyOf = [](const json& answer) {
    return json::parse(answer[0].value("reply", "null"), nullptr, false).value("key", "");
  };
  const std::string first = keyOf(answers[0]);
  // 32 random bytes in base64. Compared without printing: it guards the cookies at rest.
  EXPECT_EQ(first.size(), 44u);
  EXPECT_TRUE(keyOf(answers[2]) == first) << "the new document got another key";
  for (std::size_t spent : {1u, 3u}) {
    EXPECT_EQ(answers[spent][0].value("failure", ""),
              "the cookie key was already handed to this page");
  }
  EXPECT_TRUE(std::filesystem::exists(data_ / "cookie-key.bin"));
}

TEST_F(PageWindow, DropsAnswersThatComeAfterTheWindowClosed) {
  play([&](Runtime& page) {
    page.postText(kStart, envelope(1, "call", callText("hold")));
    ASSERT_EQ(held_.size(), 1u);
    page.closeWindow();
    // The operation answers while the window is going.
    std::move(held_.back())(std::string(R"({"late":true})"));
    held_.clear();
  });

  EXPECT_TRUE(runtime_.posts().empty());
  EXPECT_EQ(runtime_.postsAfterClose(), 0);
  EXPECT_TRUE(runtime_.closedByShell());
  EXPECT_EQ(runtime_.handlersLeft(), 0u);
}

TEST_F(PageWindow, DropsAnswersMeantForAnEarlierDocument) {
  std::vector<std::string> reached;
  play([&](Runtime& page) {
    page.postText(kStart, envelope(1, "call", callText("hold")));
    ASSERT_EQ(held_.size(), 1u);
    ASSERT_TRUE(page.navigate(kStart));
    // The new document's own first call has the same number.
    page.postText(kStart, envelope(1, "call", callText("hold")));
    std::move(held_.front())(std::string(R"({"from":"the first document"})"));
    page.postText(kStart, envelope(2, "call", callText("list")));
    page.waitFor([&] { return !answersTo(runtime_.postsToThisDocument(), 2).empty(); });
    reached = runtime_.postsToThisDocument();
  });

  // Only the second document's answered call reached it.
  ASSERT_EQ(reached.size(), 1u) << reached.front();
  EXPECT_EQ(json::parse(reached[0]).value("id", 0), 2);
}

}  // namespace
}  // namespace quorvane::shell::webview2::standin
