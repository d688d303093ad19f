#include "shell/page_host/page_host.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "shell/gtk/page_origin.h"

namespace quorvane::shell {
namespace {

constexpr std::string_view kPage = "quorvane://localhost/";

// What the page saw of one post: nothing yet, a reply or a rejection, and
// whether the window's promise was released.
struct Seen {
  std::vector<std::string> answers;  // "reply:<json>", "secret:<json>" or "failure:<text>"
  bool released = false;
};

class RecordingSink final : public PageReply::Sink {
 public:
  explicit RecordingSink(std::shared_ptr<Seen> seen) : seen_(std::move(seen)) {}
  ~RecordingSink() override { seen_->released = true; }
  void resolve(std::string_view json) override {
    seen_->answers.push_back("reply:" + std::string(json));
  }
  void resolveSecret(std::string_view json) override {
    seen_->answers.push_back("secret:" + std::string(json));
  }
  void reject(std::string_view text) override {
    seen_->answers.push_back("failure:" + std::string(text));
  }

 private:
  std::shared_ptr<Seen> seen_;
};

// The window's side, played by the test: the UI thread's queue, the dialog's
// answer, the key and the browser.
class FakeAdapter final : public PageAdapter {
 public:
  void dispatchToUi(std::move_only_function<void()> task) override {
    queue.push_back(std::move(task));
  }
  void askWhereToSave(const std::string& suggestedName,
                      std::move_only_function<void(SaveChoice)> chosen) override {
    offered.push_back(suggestedName);
    dialogs.push_back(std::move(chosen));
  }
  void fetchCookieKey(CallAnswer answered) override {
    ++keyFetches;
    answered(keyReply);
  }
  void openInBrowser(const std::string& address) override { browsed.push_back(address); }

  // Runs what waits for the UI thread, as its main loop would.
  void drain() {
    while (!queue.empty()) {
      auto task = std::move(queue.front());
      queue.pop_front();
      task();
    }
  }

  std::deque<std::move_only_function<void()>> queue;
  std::vector<std::string> offered;
  std::vector<std::move_only_function<void(SaveChoice)>> dialogs;
  int keyFetches = 0;
  CallOutcome keyReply = std::string(R"({"key":"S0VZ"})");
  std::vector<std::string> browsed;
};

struct Fixture {
  FakeAdapter adapter;
  std::vector<std::string> calls;  // "operation arguments", as the backend got them
  std::vector<CallAnswer> held;    // answers the backend keeps for later
  PageHost host{gtk::kPageOrigin, adapter,
                PageHostOptions{.bound = {BoundObject{
                                    .name = "App",
                                    .operations = {"Echo", "Twice", "Later"},
                                    .call =
                                        [this](std::string_view operation,
                                               std::string_view arguments, CallAnswer answer) {
                                          calls.push_back(std::string(operation) + " " +
                                                          std::string(arguments));
                                          if (operation == "Echo")
                                            return answer(std::string(arguments));
                                          if (operation == "Twice") {
                                            answer(std::string("1"));
                                            return answer(std::string("2"));
                                          }
                                          held.push_back(std::move(answer));
                                        },
                                }},
                                .openExternal = {},
                                .applicationId = {}}};

  std::shared_ptr<Seen> post(Channel channel, std::optional<std::string> text,
                             std::string_view sender = kPage) {
    auto seen = std::make_shared<Seen>();
    host.receive(
        channel, sender, std::move(text),
        namesOf(channel).answered ? PageReply(std::make_unique<RecordingSink>(seen)) : PageReply());
    adapter.drain();
    return seen;
  }
};

std::string call(std::string_view operation, std::string_view arguments = "[]") {
  return R"({"object":"App","operation":")" + std::string(operation) + R"(","arguments":)" +
         std::string(arguments) + "}";
}

TEST(PageHost, EveryKindOfPostFromAnotherOriginIsRefusedAndReachesNothing) {
  struct Case {
    Channel channel;
    std::string text;
  };
  const Case posts[] = {
      {Channel::Call, call("Echo", R"(["x"])")},
      {Channel::Save, R"({"name":"a.csv","text":"x"})"},
      {Channel::SaveAs, R"({"name":"a.csv","text":"x"})"},
      {Channel::Key, "cookieKey"},
      {Channel::Autostart, "get"},
      {Channel::Open, "https://example.com/"},
  };
  const char* senders[] = {
      "https://evil.test/",   "quorvane://localhost.evil/",
      "quorvane://localhost", "quorvane://other/",
      "about:blank",          "",
  };
  for (const Case& c : posts) {
    for (const char* sender : senders) {
      Fixture page;
      const auto seen = page.post(c.channel, c.text, sender);
      const std::string_view refusal =
          c.channel == Channel::Key ? "failure:the cookie key is only for the page's own origin"
                                    : "failure:the bridge answers only the page's own origin";
      const std::vector<std::string> expected = namesOf(c.channel).answered
                                                    ? std::vector<std::string>{std::string(refusal)}
                                                    : std::vector<std::string>{};
      const std::string where = std::string(namesOf(c.channel).envelope) + " from '" + sender + "'";
      EXPECT_EQ(seen->answers, expected) << where;
      EXPECT_TRUE(page.calls.empty()) << where;
      EXPECT_TRUE(page.adapter.offered.empty()) << where;
      EXPECT_EQ(page.adapter.keyFetches, 0) << where;
      EXPECT_TRUE(page.adapter.browsed.empty()) << where;
    }
  }
}

TEST(PageHost, ACallIsAnsweredOnceOnTheUiThread) {
  Fixture page;
  auto seen = std::make_shared<Seen>();
  page.host.receive(Channel::Call, kPage, call("Twice"),
                    PageReply(std::make_unique<RecordingSink>(seen)));
  // The backend answered inside the call; the page hears of it from the UI queue.
  EXPECT_TRUE(seen->answers.empty());
  page.adapter.drain();
  EXPECT_EQ(seen->answers, std::vector<std::string>{"reply:1"});
  EXPECT_TRUE(seen->released);
  EXPECT_EQ(page.post(Channel::Call, call("Echo", R"(["a",1])"))->answers,
            std::vector<std::string>{R"(reply:["a",1])"});
}

TEST(PageHost, RepliesThatComeAfterTheWindowWentAreDropped) {
  Fixture page;
  const auto call1 = page.post(Channel::Call, call("Later"));
  const auto call2 = page.post(Channel::Call, call("Later"));
  ASSERT_EQ(page.held.size(), 2u);
  page.held[0](std::string("\"in time\""));
  page.adapter.drain();
  EXPECT_EQ(call1->answers, std::vector<std::string>{R"(reply:"in time")"});

  page.host.close();
  EXPECT_TRUE(call2->released) << "the page's promise is let go once the window is gone";
  page.held[1](std::string("\"late\""));
  page.adapter.drain();
  EXPECT_TRUE(call2->answers.empty());
  // Nothing new starts after the close either.
  EXPECT_TRUE(page.post(Channel::Call, call("Echo"))->answers.empty());
}

TEST(PageHost, TheCookieKeyIsHandedOutOncePerDocument) {
  Fixture page;
  const std::vector<std::string> handed{R"(secret:{"key":"S0VZ"})"};
  const std::vector<std::string> spent{"failure:the cookie key was already handed to this page"};
  EXPECT_EQ(page.post(Channel::Key, "cookieKey")->answers, handed);
  EXPECT_EQ(page.post(Channel::Key, "cookieKey")->answers, spent);
  EXPECT_EQ(page.adapter.keyFetches, 1);
  page.host.documentStarted();
  EXPECT_EQ(page.post(Channel::Key, "cookieKey")->answers, handed);
  EXPECT_EQ(page.post(Channel::Key, std::nullopt)->answers, spent);
  page.host.documentStarted();
  page.adapter.keyReply = std::unexpected(std::string("the key file could not be read"));
  EXPECT_EQ(page.post(Channel::Key, "cookieKey")->answers,
            std::vector<std::string>{"failure:the key file could not be read"});
}

TEST(PageHost, PostsThatCannotBeReadAreRejectedWithTheirTexts) {
  struct Case {
    Channel channel;
    std::optional<std::string> text;
    const char* answer;
  };
  const Case cases[] = {
      {Channel::Call, std::nullopt, "failure:the call could not be read"},
      {Channel::Call, call("Missing"), "failure:no bound operation App.Missing"},
      {Channel::Save, std::nullopt, "failure:the save request could not be read"},
      {Channel::SaveAs, std::nullopt, "failure:the save request could not be read"},
      {Channel::Autostart, "get", "failure:this window has no desktop entry to start"},
  };
  for (const Case& c : cases) {
    Fixture page;
    const auto seen = page.post(c.channel, c.text);
    EXPECT_EQ(seen->answers, std::vector<std::string>{c.answer});
    EXPECT_TRUE(page.calls.empty());
    EXPECT_TRUE(page.adapter.offered.empty());
  }
}

TEST(PageHost, OnlyWebAddressesReachTheBrowser) {
  Fixture page;
  for (const char* address :
       {"https://example.com/help", "file:///etc/passwd", "javascript:alert(1)",
        "https://example.com/a\nb", "http://example.com/"}) {
    page.post(Channel::Open, address);
  }
  page.post(Channel::Open, std::nullopt);
  EXPECT_EQ(page.adapter.browsed,
            (std::vector<std::string>{"https://example.com/help", "http://example.com/"}));
}

std::string contentsOf(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(PageHost, ASaveWritesWhereTheWorkerChoseAndAnswersOnce) {
  // A folder of its own, made by this test; std::filesystem, so that Windows runs it too.
  std::filesystem::path folder;
  std::random_device random;
  for (int attempt = 0; attempt < 8 && folder.empty(); ++attempt) {
    const auto candidate =
        std::filesystem::temp_directory_path() / ("quorvane-page-host-" + std::to_string(random()));
    if (std::filesystem::create_directory(candidate)) folder = candidate;
  }
  ASSERT_FALSE(folder.empty());
  struct Case {
    Channel channel;
    SaveChoice chosen;
    const char* answer;
    bool written;
  };
  const Case cases[] = {
      {Channel::Save, folder / "mine.csv", R"(reply:{"saved":true})", true},
      {Channel::SaveAs, folder / "mine.csv", R"(reply:{"fileName":"mine.csv","saved":true})", true},
      {Channel::Save, std::nullopt, R"(reply:{"saved":false})", false},
      {Channel::SaveAs, std::nullopt, R"(reply:{"saved":false})", false},
      {Channel::SaveAs, std::unexpected(std::string("the dialog failed")),
       "failure:the dialog failed", false},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(folder / "mine.csv");
    Fixture page;
    const auto seen = page.post(c.channel, R"({"name":"../history.csv","text":"a,b\n"})");
    ASSERT_EQ(page.adapter.offered, std::vector<std::string>{"history.csv"});
    EXPECT_TRUE(seen->answers.empty()) << "answered before the worker chose";
    page.adapter.dialogs[0](c.chosen);
    page.adapter.drain();
    EXPECT_EQ(seen->answers, std::vector<std::string>{c.answer});
    EXPECT_EQ(std::filesystem::exists(folder / "mine.csv"), c.written) << c.answer;
    if (c.written) {
      EXPECT_EQ(contentsOf(folder / "mine.csv"), "a,b\n");
    }
  }

  // A dialog the worker answers after the window went writes nothing.
  std::filesystem::remove(folder / "mine.csv");
  Fixture page;
  const auto seen = page.post(Channel::SaveAs, R"({"name":"a.csv","text":"x"})");
  page.host.close();
  page.adapter.dialogs[0](folder / "mine.csv");
  page.adapter.drain();
  EXPECT_TRUE(seen->answers.empty());
  EXPECT_FALSE(std::filesystem::exists(folder / "mine.csv"));
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace quorvane::shell
