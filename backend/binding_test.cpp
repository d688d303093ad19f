#include "backend/binding.h"

#include <gtest/gtest.h>

#include "backend/backend_test_support.h"

namespace quorvane::backend {
namespace {

using nlohmann::json;
using testing::BackendTest;

class BindingCalls : public BackendTest {};

TEST_F(BindingCalls, OffersExactlyTheSeventeenOperations) {
  std::vector<std::string> names = Binding::operationNames();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{
                       "ExportClaimHistory", "GetAllTasksHealth", "GetAllTasksStatus",
                       "GetAutoClaimStatus", "GetClaimHistory", "GetClaimHistoryFile",
                       "GetClaimStats", "GetTaskLabels", "GetTaskStatus", "GetUserInfo", "Greet",
                       "RemoveTask", "StartAccountTask", "StartAutoClaiming", "StopAllTasks",
                       "StopAutoClaiming", "StopTask"}));
}

TEST_F(BindingCalls, RunsOperationsAndReturnsTheirJson) {
  Binding binding(*app_);
  EXPECT_EQ(*binding.call("Greet", std::string_view(R"(["Li"])")),
            json("Hello Li, It's show time!"));
  EXPECT_EQ((*binding.call("GetAllTasksStatus", std::string_view("[]")))["tasks"], json::array());
  // An unknown task id is not a rejected call: the result still holds a value, and the failure is
  // told by the success field inside the reply.
  EXPECT_EQ((*binding.call("StopTask", std::string_view(R"(["nope"])")))["success"], false);
  EXPECT_EQ(*binding.call("RemoveTask", std::string_view(R"(["nope"])")),
            (json{{"success", false}, {"message", "任务不存在"}}));
  auto profile = binding.callWithJson("GetUserInfo", json::array({testing::kSecretCookie}));
  ASSERT_TRUE(profile.has_value());
  EXPECT_EQ((*profile)["data"]["userName"], "王老师");
}

TEST_F(BindingCalls, DecodesTheConfigurationByItsKeys) {
  Binding binding(*app_);
  // The keys vary on purpose: taskLabel starts in lower case yet must still set the label, and
  // Unknown must be ignored rather than fail the call.
  json config = {{"Cookie", testing::kSecretCookie},
                 {"taskLabel", "x"},
                 {"Interval", 1000},
                 {"IncludeKeywords", {"a"}},
                 {"Unknown", {1, 2}}};
  auto started = binding.callWithJson("StartAccountTask", json::array({config}));
  ASSERT_TRUE(started.has_value()) << started.error();
  EXPECT_EQ((*started)["success"], true);
  // The label x comes back as part of the task id, which proves that the lower-case key was read.
  EXPECT_TRUE((*started)["taskId"].get<std::string>().starts_with("task_x_"));
}

TEST_F(BindingCalls, RejectsCallsThatCannotBeDecodedWithoutRunningThem) {
  Binding binding(*app_);
  struct Case {
    const char* operation;
    const char* arguments;
    const char* rejection;
  };
  // Messages count arguments from 1 and write "1 argument" but "0 arguments". The ClaimLimit row
  // also carries a cookie, and the exact comparison shows that the error text does not repeat it.
  const Case cases[] = {
      {"Nope", "[]", "unknown operation \"Nope\""},
      {"startup", "[{}]", "unknown operation \"startup\""},
      {"GetAllTasksStatus", "[1]", "GetAllTasksStatus: takes 0 arguments, got 1"},
      {"StopTask", "[]", "StopTask: takes 1 argument, got 0"},
      {"StopTask", "[1]", "StopTask: argument 1 must be a string, not integer number"},
      {"GetTaskLabels", R"(["audittask"])", "GetTaskLabels: takes 2 arguments, got 1"},
      {"StartAccountTask", R"([{"ClaimLimit": 1.5, "Cookie": "sid=SECRET-COOKIE-4242"}])",
       "StartAccountTask: argument 1: json: cannot read number into field "
       "AutoClaimConfig.ClaimLimit of type int64"},
      {"StartAccountTask", R"(["text"])",
       "StartAccountTask: argument 1: json: cannot read string into record AutoClaimConfig"},
      {"Greet", R"({"name": "Li"})", "Greet: arguments must be a JSON array"},
  };
  for (const auto& c : cases) {
    auto result = binding.call(c.operation, std::string_view(c.arguments));
    ASSERT_FALSE(result.has_value()) << c.operation << c.arguments;
    EXPECT_EQ(result.error(), c.rejection);
  }
  // This case stands outside the table because only the start of its message is fixed; the rest is
  // left open.
  auto garbled = binding.call("Greet", std::string_view("[\"Li\""));
  ASSERT_FALSE(garbled.has_value());
  EXPECT_TRUE(garbled.error().starts_with("Greet: arguments are not JSON: "));
  // The table includes rejected StartAccountTask calls, so a task listed here would mean that one
  // of them had started something.
  EXPECT_TRUE(app_->GetAllTasksStatus().Tasks.empty());
  EXPECT_TRUE(log_.lines().empty());  // no operation ran
}

TEST(BindingDecode, ReadsArgumentsWithoutAnApp) {
  struct Case {
    const char* operation;
    const char* arguments;
    // The string arguments in call order; a null argument is expected as an empty text, as in the
    // second GetTaskLabels value.
    std::vector<std::string> texts;
    // A null pointer means that no configuration may be present, while "" means that one must be
    // present with an empty cookie, as for the argument list [null].
    const char* cookie;  // the configuration's, when one is read
  };
  const Case cases[] = {
      {"Greet", R"(["Li"])", {"Li"}, nullptr},
      {"GetTaskLabels", R"(["audittask", null])", {"audittask", ""}, nullptr},
      {"GetAllTasksStatus", "[]", {}, nullptr},
      {"StartAutoClaiming", R"([{"cookie": "c=1", "Interval": 0.5}])", {}, "c=1"},
      {"StartAccountTask", "[null]", {}, ""},
  };
  for (const auto& c : cases) {
    auto decoded = Binding::decode(c.operation, json::parse(c.arguments));
    ASSERT_TRUE(decoded.has_value()) << c.operation << " " << decoded.error();
    EXPECT_EQ(decoded->texts, c.texts) << c.operation;
    // An assertion, not an expectation, because the check below dereferences the configuration.
    ASSERT_EQ(decoded->config.has_value(), c.cookie != nullptr) << c.operation;
    if (c.cookie != nullptr) {
      EXPECT_EQ(decoded->config->Cookie, c.cookie);
    }
  }
  auto rejected = Binding::decode("GetTaskLabels", json::parse(R"(["audittask", 7])"));
  ASSERT_FALSE(rejected.has_value());
  EXPECT_EQ(rejected.error(), "GetTaskLabels: argument 2 must be a string, not integer number");
}

TEST(BindingContract, ReadsEachOperationsParametersAndReplyFromItsSignature) {
  struct Case {
    const char* operation;
    std::vector<std::pair<std::string_view, std::string_view>> parameters;  // name, page type
    std::string_view reply;
    bool answersLater;
    bool calledByPage;
  };
  const auto pageName = [](const wire::PageType& type) -> std::string_view {
    if (type.is == wire::PageType::Is::Text) return "string";
    return type.is == wire::PageType::Is::Record ? type.record().pageName : "?";
  };
  const Case cases[] = {
      {"StartAccountTask", {{"config", "AutoClaimConfig"}}, "MultiTaskResponse", false, true},
      {"GetAllTasksHealth", {}, "TaskHealthListResponse", false, true},
      {"GetTaskLabels", {{"taskType", "string"}, {"cookie", "string"}}, "LabelReply", true, true},
      {"GetUserInfo", {{"cookie", "string"}}, "UserInfoReply", true, true},
      {"GetClaimHistory", {{"query", "HistoryQuery"}}, "ClaimHistoryReply", false, true},
      {"ExportClaimHistory", {{"filter", "HistoryFilter"}}, "ClaimHistoryExport", false, true},
      {"GetTaskStatus", {{"taskId", "string"}}, "AutoClaimStatusResponse", false, false},
      {"Greet", {{"name", "string"}}, "string", false, false},
  };
  const auto& contract = Binding::contract();
  ASSERT_EQ(contract.size(), Binding::operationNames().size());
  for (const auto& c : cases) {
    auto operation =
        std::ranges::find(contract, std::string_view(c.operation), &OperationContract::name);
    ASSERT_NE(operation, contract.end()) << c.operation;
    std::vector<std::pair<std::string_view, std::string_view>> parameters;
    for (const auto& parameter : operation->parameters) {
      parameters.emplace_back(parameter.pageName, pageName(parameter.type));
    }
    EXPECT_EQ(parameters, c.parameters) << c.operation;
    EXPECT_EQ(pageName(operation->reply), c.reply) << c.operation;
    EXPECT_EQ(operation->answersLater, c.answersLater) << c.operation;
    EXPECT_EQ(operation->calledByPage, c.calledByPage) << c.operation;
  }
}

TEST(BindingDecode, RejectsHistoryQuestionsOfTheWrongShapeWithTheirWholeText) {
  struct Case {
    const char* operation;
    const char* arguments;
    const char* rejection;
  };
  const Case cases[] = {
      {"GetClaimHistory", R"([{"Outcome": "won"}])",
       "GetClaimHistory: argument 1: HistoryFilter.Outcome must be claimed, refused or failed, "
       "not \"won\""},
      {"GetClaimHistory", R"([{"Outcome": "won", "limit": "ten"}])",
       "GetClaimHistory: argument 1: json: cannot read string into field HistoryQuery.Limit of "
       "type int64"},
      {"GetClaimHistory", R"([[]])",
       "GetClaimHistory: argument 1: json: cannot read array into record HistoryQuery"},
      {"GetClaimStats", R"([{"From": 1.5}])",
       "GetClaimStats: argument 1: json: cannot read number into field HistoryFilter.From of "
       "type int64"},
      {"ExportClaimHistory", R"([{"Account": 7}])",
       "ExportClaimHistory: argument 1: json: cannot read integer number into field "
       "HistoryFilter.Account of type string"},
      {"ExportClaimHistory", R"(["all"])",
       "ExportClaimHistory: argument 1: json: cannot read string into record HistoryFilter"},
      {"GetClaimStats", R"([{}, {}])", "GetClaimStats: takes 1 argument, got 2"},
  };
  for (const auto& c : cases) {
    auto decoded = Binding::decode(c.operation, json::parse(c.arguments));
    ASSERT_FALSE(decoded.has_value()) << c.operation << " " << c.arguments;
    EXPECT_EQ(decoded.error(), c.rejection);
  }
  auto query =
      Binding::decode("GetClaimHistory", json::parse(R"([{"Offset": 5, "outcome": "failed"}])"));
  ASSERT_TRUE(query.has_value()) << query.error();
  ASSERT_TRUE(query->historyQuery.has_value());
  EXPECT_EQ(query->historyQuery->offset, 5);
  EXPECT_EQ(query->historyQuery->limit, 50);
  EXPECT_EQ(query->historyQuery->filter.outcome, claim::ClaimOutcome::Failed);
}

TEST_F(BindingCalls, LookupFailuresRejectWithTheirText) {
  Binding binding(*app_);
  // The scripted answer must be in place before the call that consumes it. Unlike the unknown task
  // id, a failed lookup becomes an error of the call itself, with no reply JSON.
  platform_->scriptNext(fake::Endpoint::UserInfo, fake::Reply::answer(404, ""));
  auto result = binding.callWithJson("GetUserInfo", json::array({"c=1"}));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(),
            "HTTP error! status: 404, URL: " + platform_->baseUrl() + "/edushop/user/common/info");
}

}  // namespace
}  // namespace quorvane::backend
