// Bad input at the binding: every bound operation fed wrong counts, wrong
// kinds, absurd numbers, huge and malformed texts. Each call must end in a
// clear rejection or a normalised value, never a crash, a hang or a pile of
// threads, and no reply or rejection may fail to serialise.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <limits>
#include <regex>
#include <thread>
#include <vector>

#include "backend/backend_test_support.h"
#include "backend/binding.h"
#include "claim/claim_test_support.h"

namespace quorvane::backend {
namespace {

using namespace std::chrono_literals;
using claim::testing::eventually;
using nlohmann::json;
using testing::BackendTest;
using testing::threadsOfThisProcess;

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

// Each operation with a well-formed argument list of its own arity.
struct OperationShape {
  const char* name;
  std::size_t arity;
};
constexpr OperationShape kOperations[] = {
    {"StartAccountTask", 1},  {"StopTask", 1},         {"GetTaskStatus", 1},
    {"GetAllTasksStatus", 0}, {"StopAllTasks", 0},     {"RemoveTask", 1},
    {"StartAutoClaiming", 1}, {"StopAutoClaiming", 0}, {"GetAutoClaimStatus", 0},
    {"GetTaskLabels", 2},     {"GetUserInfo", 1},      {"Greet", 1},
};

// What the serialising shells do with a reply: the dev server and the window
// both replace bad UTF-8 rather than throw.
std::string serialise(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

bool isValidUtf8(std::string_view text) {
  try {
    (void)json(std::string(text)).dump();
    return true;
  } catch (const json::exception&) {
    return false;
  }
}

class BadInput : public BackendTest {
 protected:
  Binding binding() { return Binding(*app_); }

  // Nothing was started and nothing reached the platform.
  void expectNothingRan(const std::string& context) {
    EXPECT_TRUE(app_->GetAllTasksStatus().Tasks.empty()) << context;
    EXPECT_EQ(testing::currentClaimer(*app_), nullptr) << context;
    EXPECT_TRUE(platform_->requests().empty()) << context;
  }

  json config(json members) {
    json base = {{"Cookie", testing::kSecretCookie}, {"TaskLabel", "bad"}};
    for (auto& [key, value] : members.items()) base[key] = value;
    return base;
  }

  // Starts an account task from `arguments` and returns the task as listed.
  json startListed(const json& arguments) {
    auto started = binding().callWithJson("StartAccountTask", arguments);
    EXPECT_TRUE(started.has_value()) << (started ? "" : started.error());
    if (!started || !(*started)["success"].get<bool>()) return json();
    auto listed = app_->GetAllTasksStatus();
    for (const auto& task : listed.Tasks) {
      if (task.ID == (*started)["taskId"].get<std::string>()) return toJson(task);
    }
    ADD_FAILURE() << "started task is not listed";
    return json();
  }

  std::shared_ptr<claim::AutoClaimer> claimerOf(const std::string& taskId) {
    return testing::registry(*app_).find(taskId);
  }
};

TEST_F(BadInput, WrongArgumentCountsAndNonArraysAreRejectedForEveryOperation) {
  for (const auto& op : kOperations) {
    std::vector<std::size_t> counts = {0, op.arity + 1, op.arity + 5};
    if (op.arity > 0) counts.push_back(op.arity - 1);
    for (std::size_t count : counts) {
      if (count == op.arity) continue;
      json arguments = json::array();
      for (std::size_t i = 0; i < count; ++i) arguments.push_back("x");
      auto result = binding().callWithJson(op.name, arguments);
      ASSERT_FALSE(result.has_value()) << op.name << " with " << count;
      EXPECT_EQ(result.error(), fmt::format("{}: takes {} argument{}, got {}", op.name, op.arity,
                                            op.arity == 1 ? "" : "s", count));
    }
    for (const char* notAnArray : {"{}", "null", "7", "\"x\"", "true", R"({"0": "x"})"}) {
      auto result = binding().call(op.name, std::string_view(notAnArray));
      ASSERT_FALSE(result.has_value()) << op.name << " with " << notAnArray;
      EXPECT_EQ(result.error(), std::string(op.name) + ": arguments must be a JSON array");
    }
  }
  expectNothingRan("counts");
  EXPECT_TRUE(log_.lines().empty());
}

TEST_F(BadInput, WrongKindsAreRejectedNamingTheArgumentAndKind) {
  struct Case {
    const char* operation;
    // Each element is one argument: a braced json would read {x} as x itself on
    // some compilers instead of the one-element array [x].
    std::vector<json> arguments;
    std::string rejection;
  };
  const auto textWanted = [](const char* op, int index, const char* kind) {
    return fmt::format("{}: argument {} must be a string, not {}", op, index, kind);
  };
  const std::string cfg = ": argument 1: json: cannot read ";
  const Case cases[] = {
      // Text parameters, every wrong kind.
      {"StopTask", {1}, textWanted("StopTask", 1, "integer number")},
      {"StopTask", {-1.5}, textWanted("StopTask", 1, "number")},
      {"GetTaskStatus", {json::object()}, textWanted("GetTaskStatus", 1, "object")},
      {"GetTaskStatus", {json::array()}, textWanted("GetTaskStatus", 1, "array")},
      {"Greet", {true}, textWanted("Greet", 1, "boolean")},
      {"Greet", {json::array({"Li"})}, textWanted("Greet", 1, "array")},
      {"GetUserInfo", {json{{"Cookie", "a=1"}}}, textWanted("GetUserInfo", 1, "object")},
      {"GetUserInfo", {12345678901234567890ull}, textWanted("GetUserInfo", 1, "integer number")},
      {"GetTaskLabels", {7, "a=1"}, textWanted("GetTaskLabels", 1, "integer number")},
      {"GetTaskLabels", {"audittask", json::array()}, textWanted("GetTaskLabels", 2, "array")},
      {"GetTaskLabels", {json::object(), 1}, textWanted("GetTaskLabels", 1, "object")},
      // The configuration: the whole argument, then single members.
      {"StartAccountTask",
       {"config"},
       "StartAccountTask" + cfg + "string into record AutoClaimConfig"},
      {"StartAutoClaiming",
       {1},
       "StartAutoClaiming" + cfg + "integer number into record AutoClaimConfig"},
      {"StartAccountTask",
       {json::array()},
       "StartAccountTask" + cfg + "array into record AutoClaimConfig"},
      {"StartAutoClaiming",
       {false},
       "StartAutoClaiming" + cfg + "boolean into record AutoClaimConfig"},
      {"StartAccountTask",
       {json{{"Cookie", 42}}},
       "StartAccountTask" + cfg +
           "integer number into field AutoClaimConfig.Cookie of type string"},
      {"StartAccountTask",
       {json{{"cookie", json::object()}}},
       "StartAccountTask" + cfg + "object into field AutoClaimConfig.Cookie of type string"},
      {"StartAccountTask",
       {json{{"Interval", "1"}}},
       "StartAccountTask" + cfg + "string into field AutoClaimConfig.Interval of type float64"},
      {"StartAccountTask",
       {json{{"ClaimLimit", "10"}}},
       "StartAccountTask" + cfg + "string into field AutoClaimConfig.ClaimLimit of type int64"},
      {"StartAutoClaiming",
       {json{{"MaxPages", true}}},
       "StartAutoClaiming" + cfg + "boolean into field AutoClaimConfig.MaxPages of type int64"},
      {"StartAccountTask",
       {json{{"IncludeKeywords", "a"}}},
       "StartAccountTask" + cfg + "string into field AutoClaimConfig.IncludeKeywords of type list"},
      {"StartAccountTask",
       {json{{"ExcludeKeywords", {"a", 1}}}},
       "StartAccountTask" + cfg +
           "integer number into an element of AutoClaimConfig.ExcludeKeywords of type string"},
      {"StartAccountTask",
       {json{{"TaskLabel", json::array()}}},
       "StartAccountTask" + cfg + "array into field AutoClaimConfig.TaskLabel of type string"},
  };
  for (const auto& c : cases) {
    const json arguments(c.arguments);
    auto result = binding().callWithJson(c.operation, arguments);
    ASSERT_FALSE(result.has_value()) << c.operation << arguments.dump();
    EXPECT_EQ(result.error(), c.rejection) << arguments.dump();
  }
  expectNothingRan("kinds");
}

TEST_F(BadInput, NullArgumentsReadAsZeroValues) {
  struct Case {
    const char* operation;
    // Each element is one argument: a braced json would read {x} as x itself on
    // some compilers instead of the one-element array [x].
    std::vector<json> arguments;
    json reply;  // null: the call is rejected with `rejection`
    std::string rejection;
  };
  const Case cases[] = {
      {"StopTask", {nullptr}, {{"success", false}, {"message", "任务不存在"}}, ""},
      {"GetTaskStatus",
       {nullptr},
       {{"success", false},
        {"message", "任务不存在"},
        {"isActive", false},
        {"successfulClaims", 0},
        {"lastError", ""}},
       ""},
      {"Greet", {nullptr}, "Hello , It's show time!", ""},
      {"StartAccountTask",
       {nullptr},
       {{"success", false}, {"message", "启动自动认领失败: cookie is required"}},
       ""},
      {"StartAutoClaiming",
       {nullptr},
       {{"success", false}, {"message", "启动自动认领失败: cookie is required"}},
       ""},
      {"StartAccountTask",
       {json{{"Cookie", nullptr}, {"Interval", nullptr}}},
       {{"success", false}, {"message", "启动自动认领失败: cookie is required"}},
       ""},
  };
  for (const auto& c : cases) {
    const json arguments(c.arguments);
    auto result = binding().callWithJson(c.operation, arguments);
    ASSERT_TRUE(result.has_value()) << c.operation << ": " << result.error();
    EXPECT_EQ(*result, c.reply) << c.operation << arguments.dump();
  }
  expectNothingRan("nulls");

  // A null cookie is no cookie: the lookup goes out without one and the
  // platform, which knows no such user, answers with its refusal.
  auto profile = binding().callWithJson("GetUserInfo", json::array({nullptr}));
  ASSERT_TRUE(profile.has_value()) << profile.error();
  EXPECT_NE((*profile)["errno"], 0);
  ASSERT_EQ(platform_->requests().size(), 1u);
  EXPECT_FALSE(platform_->requests()[0].header("Cookie").has_value());
  auto labels = binding().callWithJson("GetTaskLabels", json::array({nullptr, nullptr}));
  ASSERT_TRUE(labels.has_value()) << labels.error();
  ASSERT_EQ(platform_->requests().size(), 2u);
  EXPECT_EQ(platform_->requests()[1].path, "/edushop/question/audittask/getlabel");
}

TEST_F(BadInput, ConfigurationNumbersAreKeptOrNormalisedAndNeverOverflow) {
  struct Case {
    const char* name;
    json members;
    // The listed configuration's values after normalisation.
    std::int64_t claimLimit;
    double interval;
    std::int64_t maxPages;
    std::int64_t concurrentClaims;
    std::int64_t maxConcurrent;
  };
  const Case cases[] = {
      {"largest counts",
       {{"ClaimLimit", kInt64Max},
        {"MaxPages", kInt64Max},
        {"ConcurrentClaims", kInt64Max},
        {"Interval", 1e300}},
       kInt64Max,
       1e300,
       kInt64Max,
       kInt64Max,
       kInt64Max},
      {"twice the claims overflows",
       {{"ConcurrentClaims", std::int64_t{1} << 62}, {"Interval", 1e300}},
       10,
       1e300,
       0,
       std::int64_t{1} << 62,
       kInt64Max},
      {"half the largest still doubles",
       {{"ConcurrentClaims", kInt64Max / 2}, {"Interval", 1e300}},
       10,
       1e300,
       0,
       kInt64Max / 2,
       kInt64Max - 1},
      {"negative everything",
       {{"ClaimLimit", -1}, {"MaxPages", -5}, {"ConcurrentClaims", -3}, {"Interval", -1}},
       10,
       1,
       0,
       10,
       20},
      {"most negative",
       {{"ClaimLimit", std::numeric_limits<std::int64_t>::min()},
        {"MaxPages", std::numeric_limits<std::int64_t>::min()},
        {"ConcurrentClaims", std::numeric_limits<std::int64_t>::min()},
        {"Interval", -1e300}},
       10,
       1,
       0,
       10,
       20},
      {"zeros", {{"ClaimLimit", 0}, {"ConcurrentClaims", 0}, {"Interval", 0}}, 10, 1, 0, 10, 20},
      {"interval below a millisecond", {{"Interval", 0.0009}}, 10, 1, 0, 10, 20},
      {"smallest ceiling", {{"ConcurrentClaims", 1}, {"Interval", 1e300}}, 10, 1e300, 0, 1, 4},
      {"integer interval", {{"Interval", 3}, {"ConcurrentClaims", 3}}, 10, 3, 0, 3, 6},
  };
  for (const auto& c : cases) {
    json task = startListed(json::array({config(c.members)}));
    ASSERT_TRUE(task.is_object()) << c.name;
    const json& listed = task["config"];
    EXPECT_EQ(listed["ClaimLimit"], c.claimLimit) << c.name;
    EXPECT_EQ(listed["Interval"].get<double>(), c.interval) << c.name;
    EXPECT_EQ(listed["MaxPages"], c.maxPages) << c.name;
    EXPECT_EQ(listed["ConcurrentClaims"], c.concurrentClaims) << c.name;
    auto claimer = claimerOf(task["id"]);
    ASSERT_NE(claimer, nullptr) << c.name;
    EXPECT_EQ(claimer->maxConcurrent(), c.maxConcurrent) << c.name;
    EXPECT_TRUE(claimer->GetStatus().IsActive) << c.name;
    // The listing always serialises, whatever the numbers.
    EXPECT_NO_THROW((void)toJson(app_->GetAllTasksStatus()).dump()) << c.name;
  }
  auto stopped = binding().callWithJson("StopAllTasks", json::array());
  ASSERT_TRUE(stopped.has_value());
  EXPECT_EQ((*stopped)["message"], fmt::format("已停止 {} 个任务", std::size(cases)));
  EXPECT_TRUE(app_->GetAllTasksStatus().Tasks.empty());
  // The single-claimer reply echoes the limit in its id.
  auto single = binding().callWithJson(
      "StartAutoClaiming", json::array({config({{"ClaimLimit", kInt64Max}, {"Interval", 1e300}})}));
  ASSERT_TRUE(single.has_value());
  EXPECT_EQ((*single)["taskId"], "task_9223372036854775807");
  // 1e300 seconds is echoed in full: 301 digits, no exponent, no overflow.
  const std::regex echo("传递给StartAutoClaiming的Interval值为: 1[0-9]{300}\\.0秒");
  EXPECT_TRUE(std::ranges::any_of(
      log_.lines(), [&](const std::string& line) { return std::regex_search(line, echo); }));
}

TEST_F(BadInput, NumbersBeyondInt64AndFractionsAreRejected) {
  struct Case {
    const char* arguments;
    std::string rejection;
  };
  const std::string prefix = "StartAccountTask: argument 1: json: cannot read ";
  const Case cases[] = {
      {R"([{"ClaimLimit": 9223372036854775808}])",
       prefix + "integer number into field AutoClaimConfig.ClaimLimit of type int64"},
      {R"([{"ConcurrentClaims": 18446744073709551615}])",
       prefix + "integer number into field AutoClaimConfig.ConcurrentClaims of type int64"},
      {R"([{"MaxPages": 18446744073709551616}])",
       prefix + "number into field AutoClaimConfig.MaxPages of type int64"},
      {R"([{"StepID": -9223372036854775809}])",
       prefix + "number into field AutoClaimConfig.StepID of type int64"},
      {R"([{"SubjectID": 1e3}])",
       prefix + "number into field AutoClaimConfig.SubjectID of type int64"},
      {R"([{"ClueTypeID": 2.0}])",
       prefix + "number into field AutoClaimConfig.ClueTypeID of type int64"},
      {R"([{"ConcurrentClaims": 0.5}])",
       prefix + "number into field AutoClaimConfig.ConcurrentClaims of type int64"},
  };
  for (const auto& c : cases) {
    auto result = binding().call("StartAccountTask", std::string_view(c.arguments));
    ASSERT_FALSE(result.has_value()) << c.arguments;
    EXPECT_EQ(result.error(), c.rejection) << c.arguments;
  }
  // A literal beyond a double is a parse failure, whatever operation it is for.
  auto overflow = binding().call("StartAccountTask", std::string_view(R"([{"Interval": 1e400}])"));
  ASSERT_FALSE(overflow.has_value());
  EXPECT_TRUE(overflow.error().starts_with("StartAccountTask: arguments are not JSON: "))
      << overflow.error();
  expectNothingRan("beyond int64");
}

TEST_F(BadInput, HugeCountsStartAtMostOnePagesWorthOfClaimThreadsAndStop) {
  // Twenty items and claims that never answer: the one pass (the interval is
  // about 3e292 years) holds all its workers while we count the threads.
  platform_->addItems(fake::kAuditTask, claim::testing::numberedItems(1, 40));
  platform_->script(fake::Endpoint::Claim, fake::Reply::hang());
  const std::int64_t before = threadsOfThisProcess();
  ASSERT_GT(before, 0);
  json task = startListed(json::array({config({{"ClaimLimit", kInt64Max},
                                               {"ConcurrentClaims", std::int64_t{1} << 62},
                                               {"MaxPages", 1},
                                               {"Interval", 1e300}})}));
  ASSERT_TRUE(task.is_object());
  auto claimer = claimerOf(task["id"]);
  ASSERT_NE(claimer, nullptr);
  auto claimsArrived = [&] {
    std::size_t claims = 0;
    for (const auto& request : platform_->requests()) {
      if (request.path.ends_with("commit/claim")) ++claims;
    }
    return claims;
  };
  ASSERT_TRUE(eventually([&] { return claimsArrived() == 20; })) << claimsArrived();
  // The fake platform's connection threads (one per connection, here at most
  // the list's and 20 claims'); the engine itself runs on App's loop, which was
  // already counted. A thread per ConcurrentClaims would be 2^62 threads and
  // never get this far.
  const std::int64_t during = threadsOfThisProcess();
  EXPECT_LE(during - before, 2 + 20 + 21 + 4)
      << "threads before " << before << ", during " << during;
  EXPECT_EQ(claimer->GetStatus().ActiveTasks, 1);

  auto stopped = binding().callWithJson("StopTask", json::array({task["id"]}));
  ASSERT_TRUE(stopped.has_value());
  EXPECT_EQ((*stopped)["success"], true);
  EXPECT_FALSE(claimer->GetStatus().IsActive);
  remember(claimer);
  // Ending the platform ends the hung claims; the pass then records their failure and ends.
  platform_.reset();
  ASSERT_TRUE(claim::testing::waitForTasks(*claimer, 10s));
  EXPECT_TRUE(claimer->GetStatus().LastError.starts_with("认领任务出错："))
      << claimer->GetStatus().LastError;
  // The fake platform's threads were joined as it ended; nothing the pass
  // started may be left running.
  EXPECT_TRUE(eventually([&] { return threadsOfThisProcess() <= before + 1; }))
      << "threads before " << before << ", after " << threadsOfThisProcess();
}

TEST_F(BadInput, ClaimerAgainstAnUnreachablePlatformFailsEachPassAndStops) {
  // A port that nothing listens on: every pass fails at once, quickly.
  AppOptions options;
  options.platformBaseUrl = "http://127.0.0.1:1";
  options.echo = [this](std::string_view line) { output_.add(line); };
  options.logger = Logger([this](std::string_view line) { log_.add(line); });
  const auto ownedApp = testing::createApp(std::move(options));
  App& unreachable = *ownedApp;
  Binding calls(unreachable);
  auto started = calls.callWithJson(
      "StartAccountTask",
      json::array({config({{"ConcurrentClaims", kInt64Max}, {"Interval", 0.001}})}));
  ASSERT_TRUE(started.has_value());
  ASSERT_EQ((*started)["success"], true) << (*started)["message"];
  const std::string id = (*started)["taskId"];
  // Not remembered for teardown: it belongs to `unreachable`, whose loop is gone
  // by then; the test waits for it below instead.
  std::shared_ptr<claim::AutoClaimer> claimer = testing::registry(unreachable).find(id);
  ASSERT_NE(claimer, nullptr);
  ASSERT_TRUE(eventually([&] { return claimer->GetStatus().AttemptCount >= 50; }));
  const auto status = calls.callWithJson("GetTaskStatus", json::array({id}));
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ((*status)["isActive"], true);
  EXPECT_TRUE((*status)["lastError"].get<std::string>().starts_with("获取任务列表出错："))
      << (*status)["lastError"];
  auto stopped = calls.callWithJson("StopAllTasks", json::array());
  ASSERT_TRUE(stopped.has_value());
  EXPECT_EQ((*stopped)["message"], "已停止 1 个任务");
  ASSERT_TRUE(claim::testing::waitForTasks(*claimer, 10s));
  const auto attempts = claimer->GetStatus().AttemptCount;
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(claimer->GetStatus().AttemptCount, attempts) << "passes go on after the stop";
}

TEST_F(BadInput, VeryLongTextsGiveRepliesOrRefusalsWithoutEchoingTheCookie) {
  const std::string huge(4 << 20, 'x');
  const std::string hugeCookie = std::string(testing::kSecretCookie) + huge;

  auto greeting = binding().callWithJson("Greet", json::array({huge}));
  ASSERT_TRUE(greeting.has_value());
  EXPECT_EQ(greeting->get<std::string>(), "Hello " + huge + ", It's show time!");

  // A cookie past the platform's head limit (the fake's is 64 KiB) is sent
  // and refused there; one past libcurl's 1 MiB request buffer never leaves.
  struct Case {
    const char* name;
    const char* operation;
    json arguments;
    std::string rejection;
  };
  const std::string base = platform_->baseUrl();
  const std::string bigCookie = std::string(testing::kSecretCookie) + std::string(100 << 10, 'y');
  const Case cases[] = {
      {"100 KiB cookie",
       "GetUserInfo",
       {bigCookie},
       "HTTP error! status: 431, URL: " + base + "/edushop/user/common/info"},
      {"100 KiB cookie",
       "GetTaskLabels",
       {"audittask", bigCookie},
       "HTTP error! status: 431, URL: " + base + "/edushop/question/audittask/getlabel"},
      {"4 MiB cookie",
       "GetUserInfo",
       {hugeCookie},
       "GET \"" + base + "/edushop/user/common/info\": Out of memory"},
      {"4 MiB cookie",
       "GetTaskLabels",
       {"audittask", hugeCookie},
       "GET \"" + base + "/edushop/question/audittask/getlabel\": Out of memory"},
      {"4 MiB task type",
       "GetTaskLabels",
       {huge, testing::kSecretCookie},
       "GET \"" + base + "/edushop/question/" + huge + "/getlabel\": Out of memory"},
  };
  for (const auto& c : cases) {
    auto result = binding().callWithJson(c.operation, c.arguments);
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_TRUE(result.error() == c.rejection) << c.name << ": " << result.error().substr(0, 200);
  }

  // A task with a huge cookie, task type and label starts, lists, fails its
  // passes with a refusal, and stops.
  json task = startListed(json::array({config(
      {{"Cookie", hugeCookie}, {"TaskType", huge}, {"TaskLabel", huge}, {"Interval", 1e300}})}));
  ASSERT_TRUE(task.is_object());
  EXPECT_EQ(task["accountName"], huge);
  EXPECT_EQ(task["config"]["Cookie"], hugeCookie);
  auto claimer = claimerOf(task["id"]);
  ASSERT_NE(claimer, nullptr);
  ASSERT_TRUE(eventually([&] { return !claimer->GetStatus().LastError.empty(); }));
  EXPECT_TRUE(claimer->GetStatus().LastError.starts_with("获取任务列表出错：GET \""))
      << claimer->GetStatus().LastError.substr(0, 200);
  EXPECT_TRUE(claimer->GetStatus().LastError.ends_with("\": Out of memory"));
  auto stopped = binding().callWithJson("StopTask", json::array({task["id"]}));
  ASSERT_TRUE(stopped.has_value());
  EXPECT_EQ((*stopped)["success"], true);
  remember(claimer);
  for (const auto& line : log_.lines()) EXPECT_LT(line.size(), 3u * huge.size()) << "log line";
}

TEST_F(BadInput, CookieWithALineBreakIsRefusedBeforeAnythingIsSent) {
  const std::string refused = "invalid header field value for \"Cookie\"";
  for (std::string cookie :
       {std::string(testing::kSecretCookie) + "\r\nX-Injected: 1",
        std::string(testing::kSecretCookie) + "\n", std::string(testing::kSecretCookie) + "\r",
        std::string(testing::kSecretCookie) + std::string("\0tail", 5),
        std::string(testing::kSecretCookie) + "\x7f"}) {
    const std::string shown = json(cookie).dump(-1, ' ', true);
    auto profile = binding().callWithJson("GetUserInfo", json::array({cookie}));
    ASSERT_FALSE(profile.has_value()) << shown;
    EXPECT_EQ(profile.error(), refused);
    auto labels = binding().callWithJson("GetTaskLabels", json::array({"audittask", cookie}));
    ASSERT_FALSE(labels.has_value()) << shown;
    EXPECT_EQ(labels.error(), refused);

    json task = startListed(json::array({config({{"Cookie", cookie}, {"Interval", 1e300}})}));
    ASSERT_TRUE(task.is_object()) << shown;
    auto claimer = claimerOf(task["id"]);
    ASSERT_NE(claimer, nullptr);
    ASSERT_TRUE(eventually([&] { return !claimer->GetStatus().LastError.empty(); }));
    EXPECT_EQ(claimer->GetStatus().LastError, "获取任务列表出错：" + refused);
    auto status = binding().callWithJson("GetTaskStatus", json::array({task["id"]}));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ((*status)["lastError"], "获取任务列表出错：" + refused);
    EXPECT_TRUE(binding().callWithJson("StopTask", json::array({task["id"]})).has_value());
    remember(claimer);
    EXPECT_TRUE(platform_->requests().empty()) << shown << " reached the platform";
  }
}

TEST_F(BadInput, InvalidUtf8AndControlCharactersNeverBreakAReply) {
  const std::string bad = "\xff\xfe\xc3(\xed\xa0\x80 \x01\x1b\n\r\t end";
  // Arguments built in memory may carry any bytes; what the shells send is
  // parsed JSON and always valid, so this is the worst a reply can hold.
  auto greeting = binding().callWithJson("Greet", json::array({bad}));
  ASSERT_TRUE(greeting.has_value());
  EXPECT_EQ(greeting->get<std::string>(), "Hello " + bad + ", It's show time!");
  const std::string sent = serialise(*greeting);
  EXPECT_TRUE(isValidUtf8(json::parse(sent).get<std::string>()));
  EXPECT_NE(sent.find("\\u001b"), std::string::npos) << "control characters are escaped";

  for (const char* op : {"StopTask", "GetTaskStatus"}) {
    auto reply = binding().callWithJson(op, json::array({bad}));
    ASSERT_TRUE(reply.has_value()) << op;
    EXPECT_EQ((*reply)["message"], "任务不存在");
  }
  // Texts that go into a URL are percent-encoded; the platform answers.
  auto labels = binding().callWithJson("GetTaskLabels", json::array({bad, testing::kSecretCookie}));
  ASSERT_TRUE(labels.has_value()) << labels.error();
  EXPECT_EQ(platform_->requests().back().path,
            "/edushop/question/%FF%FE%C3%28%ED%A0%80%20%01%1B%0A%0D%09%20end/getlabel");

  // A platform reply with bad bytes: refused, and the refusal itself is valid text.
  for (const auto endpoint : {fake::Endpoint::UserInfo, fake::Endpoint::Label}) {
    platform_->scriptNext(endpoint,
                          fake::Reply::answer(200, "{\"errno\":0,\"errmsg\":\"" + bad +
                                                       "\",\"data\":{\"userName\":\"\xff\"}}"));
  }
  auto badProfile = binding().callWithJson("GetUserInfo", json::array({testing::kSecretCookie}));
  ASSERT_FALSE(badProfile.has_value());
  EXPECT_NE(badProfile.error().find("ill-formed UTF-8 byte; last read: '\"\xEF\xBF\xBD'"),
            std::string::npos);
  EXPECT_TRUE(isValidUtf8(badProfile.error()))
      << json(badProfile.error()).dump(-1, ' ', true, json::error_handler_t::replace);
  auto badLabels =
      binding().callWithJson("GetTaskLabels", json::array({"audittask", testing::kSecretCookie}));
  ASSERT_FALSE(badLabels.has_value());
  EXPECT_NE(badLabels.error().find("ill-formed UTF-8 byte; last read: '\"\xEF\xBF\xBD'"),
            std::string::npos);
  EXPECT_TRUE(isValidUtf8(badLabels.error()))
      << json(badLabels.error()).dump(-1, ' ', true, json::error_handler_t::replace);

  // Every configuration text with bad bytes: the task starts, lists and serialises.
  json task = startListed(json::array({config({{"TaskLabel", bad},
                                               {"TaskType", bad},
                                               {"StartTime", bad},
                                               {"EndTime", bad},
                                               {"IncludeKeywords", {bad}},
                                               {"ExcludeKeywords", {bad}},
                                               {"Interval", 1e300}})}));
  ASSERT_TRUE(task.is_object());
  EXPECT_EQ(task["accountName"], bad);
  auto listed = binding().callWithJson("GetAllTasksStatus", json::array());
  ASSERT_TRUE(listed.has_value());
  EXPECT_NO_THROW((void)serialise(*listed));
  EXPECT_TRUE(isValidUtf8(serialise(*listed)));
  // The log stays one line per message even with line breaks in the label.
  for (const auto& line : log_.lines()) {
    EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
  }
  auto stopped = binding().callWithJson("StopAllTasks", json::array());
  ASSERT_TRUE(stopped.has_value());
}

TEST_F(BadInput, UnparsableArgumentTextIsRejectedWithoutEchoingIt) {
  // Argument texts that are no JSON, some of them carrying a cookie: the
  // rejection says why but never repeats what it was given.
  const std::string secret(testing::kSecretCookie);
  const std::string cases[] = {
      "[\"" + secret + "\n\"]",               // raw line break in a string
      "[\"" + secret + "\xff\"]",             // invalid UTF-8
      "[\"" + secret + "\"",                  // unterminated
      "[\"" + secret + "\"] [1]",             // two values
      "[{\"Cookie\": \"" + secret + "\",}]",  // trailing comma
      std::string("[\"a\0b\"]", 7),           // NUL byte
      "",
  };
  for (const auto& op : kOperations) {
    for (const auto& arguments : cases) {
      auto result = binding().call(op.name, arguments);
      ASSERT_FALSE(result.has_value()) << op.name;
      const std::string& why = result.error();
      EXPECT_TRUE(why.starts_with(std::string(op.name) + ": arguments are not JSON: ")) << why;
      // Printing `why` here would put the cookie into the test's own output.
      EXPECT_EQ(why.find("SECRET"), std::string::npos) << op.name << " echoes its input";
      EXPECT_TRUE(isValidUtf8(why)) << op.name;
    }
  }
  expectNothingRan("unparsable");
}

TEST_F(BadInput, DeepAndHugeJsonIsRejectedOrReadWithoutCrashing) {
  // Nesting deep enough to exhaust a recursive reader's stack: refused whole.
  constexpr std::size_t kDepth = 100000;
  const std::string deepArray = std::string(kDepth, '[') + std::string(kDepth, ']');
  for (const auto& op : kOperations) {
    auto result = binding().call(op.name, deepArray);
    ASSERT_FALSE(result.has_value()) << op.name;
    EXPECT_TRUE(result.error().starts_with(std::string(op.name) + ": ")) << result.error();
  }
  // Nesting a reader can take is read past: the unknown member is skipped and
  // the next one decides.
  constexpr std::size_t kModest = 200;
  std::string deepMember = R"([{"Unknown": )" + std::string(kModest, '[') +
                           std::string(kModest, ']') + R"(, "Cookie": 7}])";
  auto member = binding().call("StartAccountTask", deepMember);
  ASSERT_FALSE(member.has_value());
  EXPECT_EQ(member.error(),
            "StartAccountTask: argument 1: json: cannot read integer number into "
            "field AutoClaimConfig.Cookie of type string");

  // Many members and many keywords: read in full, kept as given.
  json wide = config({{"Interval", 1e300}});
  for (int i = 0; i < 100000; ++i) wide[fmt::format("extra{}", i)] = i;
  wide["IncludeKeywords"] = json::array();
  for (int i = 0; i < 100000; ++i) wide["IncludeKeywords"].push_back(fmt::format("k{}", i));
  json task = startListed(json::array({wide}));
  ASSERT_TRUE(task.is_object());
  EXPECT_EQ(task["config"]["IncludeKeywords"].size(), 100000u);
  EXPECT_EQ(task["config"].size(), 15u) << "unknown members are not kept";
  EXPECT_TRUE(binding().callWithJson("StopAllTasks", json::array()).has_value());
}

}  // namespace
}  // namespace quorvane::backend
