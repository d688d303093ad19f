// The developer bridge server as tools see it: the real program, driven over HTTP.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

#include "platform/platform_test_support.h"
#include "tests/support/child_process.h"
#include "tools/sandbox/fake_platform.h"

namespace quorvane::devserver {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The SECRET-COOKIE part is distinctive enough for the task test to search the program's output
// for it. SetUp registers the whole string as the fake user's login.
constexpr std::string_view kCookie = "sid=SECRET-COOKIE-4242";

// The program with its standard output and error on pipes.
class Program : public test_support::ChildProcess {
 public:
  explicit Program(std::vector<std::string> args) : ChildProcess(withProgram(std::move(args))) {}

 private:
  static std::vector<std::string> withProgram(std::vector<std::string> args) {
    args.insert(args.begin(), QUORVANE_DEVSERVER_PROGRAM);
    return args;
  }
};

class DevServer : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = fake::FakePlatform::start({.tls = true});
    ASSERT_TRUE(started.has_value()) << started.error();
    platform_ = std::move(*started);
    platform_->addUser(std::string(kCookie), fake::UserProfile{.userName = "王老师"});
    std::vector<std::string> args{"--platform-url", platform_->baseUrl(), "--extra-ca",
                                  platform_->caCertPath()};
    args.insert(args.end(), extraArgs_.begin(), extraArgs_.end());
    program_ = std::make_unique<Program>(args);
    std::smatch match;
    line_ = program_->readLine();
    static const std::regex kFirstLine(
        R"(quorvane-devserver url=(http://127\.0\.0\.1:\d+)/ token=([0-9a-f]{32,})\n)");
    ASSERT_TRUE(std::regex_match(line_, match, kFirstLine)) << line_;
    url_ = match[1];
    token_ = match[2];
  }

  Result<platform::HttpResponse> post(const std::string& path, std::string body,
                                      std::vector<platform::HttpHeader> headers) {
    platform::HttpRequest request;
    request.method = "POST";
    request.url = url_ + path;
    request.headers = std::move(headers);
    request.body = std::move(body);
    request.hasBody = true;
    return client_.send(request);
  }

  // The arguments travel as a JSON array: {"Li"} becomes ["Li"], but no arguments must be written
  // json::array(), since {} would be null. A refusal comes back as, say, {"status": 403}, with 0
  // for no answer at all, so a failed call shows up in the caller's comparison and not as a parse
  // exception.
  json call(const std::string& operation, const json& args) {
    auto response = post("/bridge/" + operation, args.dump(), {{"X-Quorvane-Token", token_}});
    EXPECT_TRUE(response.has_value());
    if (!response || response->status != 200)
      return json{{"status", response ? response->status : 0L}};
    return json::parse(response->body);
  }

  std::vector<std::string> extraArgs_;
  std::unique_ptr<fake::FakePlatform> platform_;
  std::unique_ptr<Program> program_;
  std::string line_, url_, token_;
  platform::testing::BlockingClient client_;
};

TEST_F(DevServer, TokenOriginAndOperationChecks) {
  struct Case {
    const char* name;
    std::string path;
    std::vector<platform::HttpHeader> headers;
    long status;
  };
  const Case cases[] = {
      {"no token", "/bridge/Greet", {}, 403},
      {"wrong token",
       "/bridge/Greet",
       {{"X-Quorvane-Token", std::string(token_.size(), 'a')}},
       403},
      {"foreign origin",
       "/bridge/Greet",
       {{"X-Quorvane-Token", token_}, {"Origin", "https://evil.example"}},
       403},
      {"unknown operation", "/bridge/Nope", {{"X-Quorvane-Token", token_}}, 404},
      {"own origin", "/bridge/Greet", {{"X-Quorvane-Token", token_}, {"Origin", url_}}, 200},
  };
  for (const auto& c : cases) {
    auto response = post(c.path, R"(["Li"])", c.headers);
    ASSERT_TRUE(response.has_value()) << c.name;
    EXPECT_EQ(response->status, c.status) << c.name;
  }
  EXPECT_EQ(call("Greet", {"Li"}), (json{{"ok", "Hello Li, It's show time!"}}));
  EXPECT_EQ(call("StopTask", json::array())["error"], "StopTask: takes 1 argument, got 0");
  // Started without a history file: the file's operation is served and says so.
  EXPECT_EQ(call("GetClaimHistoryFile", json::array())["ok"], (json{{"Success", false},
                                                                    {"Message", "历史记录未启用"},
                                                                    {"File", ""},
                                                                    {"DamagedFile", ""},
                                                                    {"NewerFile", ""}}));
}

TEST_F(DevServer, StartsATaskThatClaimsThenStopsIt) {
  platform_->addItems("audittask", {fake::Item{.taskID = 7, .brief = "化学"},
                                    fake::Item{.taskID = 8, .brief = "物理"}});
  auto profile = call("GetUserInfo", {kCookie});
  EXPECT_EQ(profile["ok"]["data"]["userName"], "王老师") << profile.dump();

  json config = {{"Cookie", kCookie}, {"TaskLabel", "王老师"},       {"ClaimLimit", 5},
                 {"Interval", 0.05},  {"IncludeKeywords", {"化学"}}, {"ConcurrentClaims", 10}};
  auto started = call("StartAccountTask", json::array({config}));
  ASSERT_EQ(started["ok"]["success"], true) << started.dump();
  const std::string taskId = started["ok"]["taskId"];

  json task;
  for (int i = 0; i < 500; ++i) {
    auto listed = call("GetAllTasksStatus", json::array());
    task = listed["ok"]["tasks"][0];
    if (task["status"]["SuccessfulClaims"] == 1) break;
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(task["status"]["SuccessfulClaims"], 1);
  EXPECT_EQ(platform_->claimedIds("audittask"), (std::vector<std::int64_t>{7}));

  // Still running (one item of five claimed): clearing its card must not stop it.
  EXPECT_EQ(call("RemoveTask", {taskId})["ok"],
            (json{{"success", false}, {"message", "任务仍在运行，请先停止"}, {"taskId", taskId}}));
  EXPECT_EQ(call("StopTask", {taskId})["ok"]["message"], "自动认领任务已停止");
  EXPECT_EQ(call("GetAllTasksStatus", json::array())["ok"]["tasks"], json::array());
  EXPECT_EQ(call("RemoveTask", {taskId})["ok"]["message"], "任务不存在");

  EXPECT_EQ(program_->terminate(), 0);
  const std::string output = program_->drain();
  EXPECT_NE(output.find("CLI接收到的Interval值为: 0.050秒 (50毫秒)"), std::string::npos) << output;
  EXPECT_NE(output.find("Auto claiming task started successfully, taskID: " + taskId),
            std::string::npos);
  EXPECT_EQ(output.find("SECRET-COOKIE"), std::string::npos)
      << "the login cookie reached the output";
}

TEST_F(DevServer, ServesThePageWithItsBridgeScript) {
  // No token header is set here: the page and its script are served without one.
  platform::HttpRequest request;
  request.url = url_ + "/";
  auto page = client_.send(request);
  ASSERT_TRUE(page.has_value()) << page.error().message;
  ASSERT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("<div id=\"root\"></div>"), std::string::npos);
  // The bridge comes before the page's own module script. It takes the token from the
  // address's fragment: the page itself never holds it.
  auto bridge = page->body.find("new URLSearchParams(location.hash.slice(1))");
  auto pageScript = page->body.find("<script type=\"module\"");
  ASSERT_NE(bridge, std::string::npos);
  ASSERT_NE(pageScript, std::string::npos);
  EXPECT_LT(bridge, pageScript);
  EXPECT_NE(page->body.find("\"GetAllTasksStatus\""), std::string::npos);
  EXPECT_EQ(page->body.find(token_), std::string::npos) << "the page holds the token";

  std::smatch asset;
  ASSERT_TRUE(std::regex_search(page->body, asset, std::regex(R"(/assets/index-[^"]+\.js)")));
  request.url = url_ + asset.str();
  auto script = client_.send(request);
  ASSERT_TRUE(script.has_value());
  EXPECT_EQ(script->status, 200);
  EXPECT_FALSE(script->body.empty());

  // libcurl folds plain dot segments itself, so traversal is tried percent-encoded.
  for (const char* missing : {"/index.html", "/assets/%2E%2E/index.html", "/nope", "/bridge"}) {
    request.url = url_ + missing;
    auto response = client_.send(request);
    ASSERT_TRUE(response.has_value()) << missing;
    EXPECT_EQ(response->status, 404) << missing;
  }
}

// Given a folder, the server stands in for the window's save dialog: saveFileAs
// writes there and answers the name written, as the window does.
class DevServerSaving : public DevServer {
 protected:
  void SetUp() override {
    std::random_device random;
    for (int attempt = 0; attempt < 8 && dir_.empty(); ++attempt) {
      const auto candidate =
          std::filesystem::temp_directory_path() / ("quorvane-devsave-" + std::to_string(random()));
      if (std::filesystem::create_directory(candidate)) dir_ = candidate;
    }
    ASSERT_FALSE(dir_.empty());
    extraArgs_ = {"--save-dir", dir_.string()};
    DevServer::SetUp();
  }
  void TearDown() override {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  json save(const json& request, std::vector<platform::HttpHeader> headers) {
    auto response = post("/save", request.dump(), std::move(headers));
    EXPECT_TRUE(response.has_value());
    if (!response || response->status != 200)
      return json{{"status", response ? response->status : 0L}};
    return json::parse(response->body);
  }

  std::string read(const std::string& name) const {
    // The name is UTF-8; a path made from a narrow string reads it in the system's code page.
    std::ifstream in(dir_ / std::filesystem::path(std::u8string(name.begin(), name.end())),
                     std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::filesystem::path dir_;
};

TEST_F(DevServerSaving, WritesIntoTheFolderAndNamesTheFile) {
  const std::string csv = "\xEF\xBB\xBF时间,账户\r\n";
  EXPECT_EQ(save({{"name", "认领记录.csv"}, {"text", csv}}, {{"X-Quorvane-Token", token_}}),
            (json{{"ok", {{"saved", true}, {"fileName", "认领记录.csv"}}}}));
  EXPECT_EQ(read("认领记录.csv"), csv);
  // Cut to its last part, as the window's dialog offers it.
  EXPECT_EQ(save({{"name", "../../claims.csv"}, {"text", "rows"}}, {{"X-Quorvane-Token", token_}}),
            (json{{"ok", {{"saved", true}, {"fileName", "claims.csv"}}}}));
  EXPECT_EQ(read("claims.csv"), "rows");

  // The page's bridge offers saveFileAs only where the server saves.
  platform::HttpRequest request;
  request.url = url_ + "/";
  auto page = client_.send(request);
  ASSERT_TRUE(page.has_value());
  EXPECT_NE(page->body.find("const offersSave = true;"), std::string::npos);
}

TEST_F(DevServerSaving, RefusesWithoutTokenAndSaysWhyAWriteFailed) {
  EXPECT_EQ(save({{"name", "a.csv"}, {"text", "rows"}}, {})["status"], 403);
  EXPECT_EQ(save({{"name", "a.csv"}, {"text", "rows"}},
                 {{"X-Quorvane-Token", token_}, {"Origin", "https://evil.example"}})["status"],
            403);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "a.csv"));
  EXPECT_EQ(save({{"name", "a.csv"}}, {{"X-Quorvane-Token", token_}})["error"],
            "the save request needs a name and a text");
  // A directory of that name cannot be replaced by a file.
  std::filesystem::create_directory(dir_ / "taken.csv");
  const auto failed =
      save({{"name", "taken.csv"}, {"text", "secret-row"}}, {{"X-Quorvane-Token", token_}});
  ASSERT_TRUE(failed.contains("error")) << failed.dump();
  EXPECT_NE(failed["error"].get<std::string>().find("cannot replace taken.csv"), std::string::npos);
  EXPECT_EQ(failed.dump().find("secret-row"), std::string::npos);
}

TEST_F(DevServer, WithoutASaveFolderOffersNoSave) {
  EXPECT_EQ(post("/save", R"({"name":"a.csv","text":"x"})", {{"X-Quorvane-Token", token_}})->status,
            404);
  platform::HttpRequest request;
  request.url = url_ + "/";
  auto page = client_.send(request);
  ASSERT_TRUE(page.has_value());
  EXPECT_NE(page->body.find("const offersSave = false;"), std::string::npos);
}

// No fake platform is needed, as the program exits with 2 over its options. "localhost" is refused
// too, because the host is compared as text and not resolved.
TEST(DevServerOptions, RefusesToListenBeyondLoopback) {
  for (const char* listen : {"0.0.0.0:0", "192.168.1.2:8080", "localhost:0"}) {
    Program program({"--listen", listen});
    EXPECT_EQ(program.wait(), 2) << listen;
    EXPECT_NE(program.drain().find("only the loopback address 127.0.0.1 is allowed"),
              std::string::npos);
  }
}

}  // namespace
}  // namespace quorvane::devserver
