// App's engine loop as the page meets it: lookups that never answer hold up
// nothing else and are dropped when the program closes, and closing does not
// wait for the platform. (app_threads_test.cpp: one engine thread however many
// claimers wait on a hung platform.)
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "backend/backend_test_support.h"
#include "backend/binding.h"
#include "claim/claim_test_support.h"

namespace quorvane::backend {
namespace {

using namespace std::chrono_literals;
using claim::testing::eventually;
using fake::Endpoint;
using fake::kEveryEndpoint;
using fake::Reply;
using nlohmann::json;
using testing::BackendTest;
using testing::kSecretCookie;

// A second registered worker: a lookup that is not the hung one.
constexpr std::string_view kOtherCookie = "sid=SECRET-COOKIE-other-worker";

// How many requests to a path ending in `pathEnd` the fake has received: a test
// waits for its request to be in flight before it acts on it.
std::size_t requestsTo(const fake::FakePlatform& platform, std::string_view pathEnd) {
  std::size_t count = 0;
  for (const auto& request : platform.requests()) {
    if (request.path.ends_with(pathEnd)) ++count;
  }
  return count;
}

// A call whose answers are counted, and whose callback can be seen to be gone.
struct CountedCall {
  std::shared_ptr<std::atomic<int>> answers = std::make_shared<std::atomic<int>>(0);

  CallDone done() const {
    return [answers = answers](CallResult) { ++*answers; };
  }
  bool callbackDestroyed() const { return answers.use_count() == 1; }
};

// A bound on waiting for an answer that must come, so that a call held up
// fails the test instead of hanging it.
constexpr auto kAnswerBound = 10s;

// The call's outcome, or nullopt when none came within kAnswerBound.
std::optional<CallResult> answerOf(const Binding& binding, std::string_view operation,
                                   const json& arguments) {
  auto promise = std::make_shared<std::promise<CallResult>>();
  auto answer = promise->get_future();
  binding.callWithJsonAsync(operation, arguments, [promise](CallResult result) {
    promise->set_value(std::move(result));
  });
  if (answer.wait_for(kAnswerBound) != std::future_status::ready) return std::nullopt;
  return answer.get();
}

class AppLoop : public BackendTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    platform_->addUser(std::string(kOtherCookie), fake::UserProfile{.userName = "李老师"});
  }

  claim::AutoClaimConfig fastConfig(std::string label) {
    auto task = config(std::move(label));
    task.Interval = 0.001;
    return task;
  }
};

TEST_F(AppLoop, DestroyingAppDropsHungLookupsAndStopsRunningTasksPromptly) {
  for (Endpoint endpoint : kEveryEndpoint) platform_->script(endpoint, Reply::hang());
  Binding binding(*app_);

  std::vector<std::shared_ptr<claim::AutoClaimer>> claimers;
  for (int i = 0; i < 3; ++i) {
    auto started = app_->StartAccountTask(fastConfig("t" + std::to_string(i)));
    ASSERT_TRUE(started.Success) << started.Message;
    claimers.push_back(testing::registry(*app_).find(started.TaskID));
  }
  ASSERT_TRUE(app_->StartAutoClaiming(fastConfig("single")).Success);
  claimers.push_back(testing::currentClaimer(*app_));
  for (const auto& claimer : claimers) ASSERT_NE(claimer, nullptr);
  ASSERT_TRUE(eventually([&] {
    for (const auto& claimer : claimers) {
      if (claimer->GetStatus().ActiveTasks == 0) return false;
    }
    return true;
  })) << "the tasks never had a pass waiting on the platform";
  claimers.clear();  // App alone holds them from here
  // The tasks' own look-up at their login as they start: one, since they share an account.
  ASSERT_TRUE(eventually([&] { return requestsTo(*platform_, "/common/info") == 1; }))
      << "the tasks did not look at their login as they started";

  CountedCall profile;
  CountedCall labels;
  binding.callAsync("GetUserInfo", json::array({kSecretCookie}).dump(), profile.done());
  binding.callAsync("GetTaskLabels", json::array({"audittask", kSecretCookie}).dump(),
                    labels.done());
  // A caller blocked in Binding::call learns that its lookup was abandoned.
  // The waiter owns what it touches: if it is never let go, it is left behind.
  auto blocked = std::make_shared<std::promise<CallResult>>();
  auto blockedOutcome = blocked->get_future();
  std::thread waiter([binding, blocked] {
    blocked->set_value(
        binding.callWithJson("GetUserInfo", json::array({std::string(kOtherCookie)})));
  });
  // Not an assertion: the waiter must be let go by destroying App whatever happens.
  EXPECT_TRUE(eventually([&] {
    return requestsTo(*platform_, "/common/info") == 1 + 2 &&
           requestsTo(*platform_, "/getlabel") == 1;
  })) << "the lookups never reached the platform";

  const auto before = std::chrono::steady_clock::now();
  app_.reset();
  const auto took = std::chrono::steady_clock::now() - before;
  const bool waiterLetGo = blockedOutcome.wait_for(kAnswerBound) == std::future_status::ready;
  if (waiterLetGo) {
    waiter.join();
  } else {
    waiter.detach();  // blocked for good; joining would hang the test instead of failing it
  }

  // A behaviour bound, not a benchmark: closing must not wait for the platform.
  EXPECT_LT(took, 1s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                      << " ms to destroy App";
  for (const CountedCall* call : {&profile, &labels}) {
    EXPECT_EQ(call->answers->load(), 0) << "a hung lookup answered after App was gone";
    EXPECT_TRUE(call->callbackDestroyed()) << "a hung lookup's callback outlived App";
  }
  ASSERT_TRUE(waiterLetGo) << "a caller blocked in Binding::call was never let go";
  const CallResult abandoned = blockedOutcome.get();
  ASSERT_FALSE(abandoned.has_value());
  EXPECT_EQ(abandoned.error(), "GetUserInfo: abandoned: the program is closing");
}

TEST_F(AppLoop, AHungLookupHoldsUpNoOtherCall) {
  // Only the next user-info request hangs: the first lookup's.
  platform_->scriptNext(Endpoint::UserInfo, Reply::hang());
  Binding binding(*app_);
  CountedCall hung;
  binding.callAsync("GetUserInfo", json::array({kSecretCookie}).dump(), hung.done());
  ASSERT_TRUE(eventually([&] { return requestsTo(*platform_, "/common/info") == 1; }));

  struct Case {
    const char* operation;
    json arguments;
    std::function<void(const json&)> check;
  };
  const Case cases[] = {
      {"GetAllTasksStatus", json::array(),
       [](const json& reply) {
         EXPECT_EQ(reply["success"], true);
         EXPECT_EQ(reply["tasks"], json::array());
       }},
      {"GetUserInfo", json::array({kOtherCookie}),
       [](const json& reply) { EXPECT_EQ(reply["data"]["userName"], "李老师"); }},
      {"GetTaskLabels", json::array({"audittask", kOtherCookie}),
       [](const json& reply) { EXPECT_EQ(reply["errno"], 0); }},
      {"Greet", json::array({"Li"}),
       [](const json& reply) { EXPECT_EQ(reply, "Hello Li, It's show time!"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.operation);
    auto answered = answerOf(binding, c.operation, c.arguments);
    ASSERT_TRUE(answered.has_value()) << "held up behind the hung lookup";
    ASSERT_TRUE(answered->has_value()) << answered->error();
    c.check(**answered);
  }
  EXPECT_EQ(requestsTo(*platform_, "/common/info"), 2u);
  EXPECT_EQ(hung.answers->load(), 0) << "the hung lookup answered";
}

}  // namespace
}  // namespace quorvane::backend
