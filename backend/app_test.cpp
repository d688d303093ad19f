#include "backend/app.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "backend/backend_test_support.h"
#include "claim/claim_test_support.h"
#include "platform/platform_test_support.h"

namespace quorvane::backend {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::BackendTest;

using claim::testing::eventually;
using platform::testing::await;

class Operations : public BackendTest {};

TEST_F(Operations, RepliesWithNothingStarted) {
  // Each call turns its own response type into json, so replies of different shapes fit one table.
  // Whole objects are compared, so a missing or additional key fails as well as a wrong value.
  struct Case {
    const char* name;
    std::function<json(App&)> call;
    json expected;
  };
  const Case cases[] = {
      {"list",
       [](App& a) { return toJson(a.GetAllTasksStatus()); },
       {{"success", true}, {"message", "任务列表获取成功"}, {"tasks", json::array()}}},
      {"stop all",
       [](App& a) { return toJson(a.StopAllTasks()); },
       {{"success", true}, {"message", "已停止 0 个任务"}}},
      {"stop unknown",
       [](App& a) { return toJson(a.StopTask("task_x_1")); },
       {{"success", false}, {"message", "任务不存在"}}},
      {"status unknown",
       [](App& a) { return toJson(a.GetTaskStatus("task_x_1")); },
       {{"success", false},
        {"message", "任务不存在"},
        {"isActive", false},
        {"successfulClaims", 0},
        {"lastError", ""}}},
      {"single status",
       [](App& a) { return toJson(a.GetAutoClaimStatus()); },
       {{"success", true},
        {"message", "无运行任务"},
        {"isActive", false},
        {"successfulClaims", 0},
        {"lastError", ""}}},
      {"single stop",
       [](App& a) { return toJson(a.StopAutoClaiming()); },
       {{"success", false}, {"message", "没有运行的自动认领任务"}}},
      {"greet", [](App& a) { return json(a.Greet("Li")); }, "Hello Li, It's show time!"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.call(*app_), c.expected) << c.name;
  // Stopping everything is logged even when the count is zero.
  EXPECT_TRUE(log_.contains("Stopped 0 auto claiming tasks"));
}

// What the window asks before closing: only the tasks still claiming count, not
// those listed after they stopped.
TEST_F(Operations, CountsTheTasksStillClaiming) {
  EXPECT_EQ(app_->runningTaskCount(), 0u);
  const auto first = app_->StartAccountTask(config("甲"));
  const auto second = app_->StartAccountTask(config("乙"));
  ASSERT_TRUE(first.Success && second.Success);
  remember(testing::registry(*app_).find(first.TaskID));
  remember(testing::registry(*app_).find(second.TaskID));
  EXPECT_EQ(app_->runningTaskCount(), 2u);

  // Stopped as at its limit: still listed, no longer claiming.
  testing::registry(*app_).find(second.TaskID)->Stop();
  EXPECT_EQ(app_->GetAllTasksStatus().Tasks.size(), 2u);
  EXPECT_EQ(app_->runningTaskCount(), 1u);

  app_->StopTask(first.TaskID);
  EXPECT_EQ(app_->runningTaskCount(), 0u);
}

TEST_F(Operations, StartFilesARunningTaskAndListsItNormalised) {
  auto cfg = config("A");
  cfg.ServerBaseURL = "https://page-must-not-choose.example";
  cfg.ClaimLimit = 0;
  auto started = app_->StartAccountTask(cfg);
  ASSERT_TRUE(started.Success) << started.Message;
  EXPECT_EQ(started.Message, "自动认领任务已启动");
  EXPECT_TRUE(std::regex_match(started.TaskID, std::regex("task_A_[1-9][0-9]*")));

  auto listed = toJson(app_->GetAllTasksStatus());
  ASSERT_EQ(listed["tasks"].size(), 1u);
  const auto& task = listed["tasks"][0];
  EXPECT_EQ(task["id"], started.TaskID);
  EXPECT_EQ(task["accountName"], "A");
  EXPECT_EQ(task["config"]["ClaimLimit"], 10);
  EXPECT_EQ(task["config"]["ServerBaseURL"], platform_->baseUrl());
  EXPECT_EQ(task["status"]["IsActive"], true);
  EXPECT_TRUE(task["createdAt"].is_string());

  auto status = toJson(app_->GetTaskStatus(started.TaskID));
  EXPECT_EQ(status["message"], "状态获取成功");
  EXPECT_EQ(status["isActive"], true);

  EXPECT_TRUE(
      log_.contains("StartAccountTask called with config: {ServerBaseURL:" + platform_->baseUrl() +
                    " TaskType: ClaimLimit:0 Interval:1000 MaxPages:0"));
  EXPECT_TRUE(log_.contains("Auto claiming task started successfully, taskID: " + started.TaskID));
  EXPECT_TRUE(output_.contains("CLI接收到的Interval值为: 1000.0秒"));

  remember(testing::registry(*app_).find(started.TaskID));
  auto stopped = toJson(app_->StopTask(started.TaskID));
  EXPECT_EQ(
      stopped,
      (json{{"success", true}, {"message", "自动认领任务已停止"}, {"taskId", started.TaskID}}));
  EXPECT_EQ(toJson(app_->StopTask(started.TaskID))["message"], "任务不存在");
  EXPECT_TRUE(log_.contains("Auto claiming task stopped: " + started.TaskID));
}

// A config without a cookie is turned down before anything is filed: the reply carries no taskId,
// the listing stays empty, and the reason appears in both the message and the log.
TEST_F(Operations, RefusedStartFilesNothing) {
  auto cfg = config();
  cfg.Cookie.clear();
  auto reply = toJson(app_->StartAccountTask(cfg));
  EXPECT_EQ(reply, (json{{"success", false}, {"message", "启动自动认领失败: cookie is required"}}));
  EXPECT_TRUE(app_->GetAllTasksStatus().Tasks.empty());
  EXPECT_TRUE(log_.contains("Error starting auto claiming: cookie is required"));
}

// With an empty label the ids differ in nothing but their number, so that number has to be unique
// even when two starts read the same clock value.
TEST_F(Operations, EmptyLabelAndSameClockGiveDistinctIds) {
  auto first = app_->StartAccountTask(config(""));
  auto second = app_->StartAccountTask(config(""));
  EXPECT_TRUE(std::regex_match(first.TaskID, std::regex("task__[0-9]+")));
  EXPECT_NE(first.TaskID, second.TaskID);
  EXPECT_EQ(app_->GetAllTasksStatus().Tasks.size(), 2u);

  TaskIdSource ids;
  // The source returns the clock value when it is above the last one given, otherwise the last one
  // plus one. So 100 gives 100, a repeated 100 gives 101, a clock gone back to 50 gives 102, and
  // 500 is ahead again and is used as it is.
  EXPECT_EQ(ids.uniqueNanos(100), 100);
  EXPECT_EQ(ids.uniqueNanos(100), 101);
  EXPECT_EQ(ids.uniqueNanos(50), 102);
  EXPECT_EQ(ids.uniqueNanos(500), 500);
}

TEST_F(Operations, TaskStoppedAtItsLimitStaysListedUntilStopped) {
  platform_->addItems("audittask", {fake::Item{.taskID = 1}, fake::Item{.taskID = 2}});
  auto cfg = config();
  cfg.ClaimLimit = 2;
  auto started = app_->StartAccountTask(cfg);
  ASSERT_TRUE(eventually([&] { return !app_->GetTaskStatus(started.TaskID).IsActive; }));
  auto listed = app_->GetAllTasksStatus();
  ASSERT_EQ(listed.Tasks.size(), 1u);
  EXPECT_EQ(listed.Tasks[0].Status.SuccessfulClaims, 2);
  EXPECT_FALSE(listed.Tasks[0].Status.IsActive);
  for (const auto& claim : platform_->claims())
    EXPECT_EQ(claim.cookie, std::string(testing::kSecretCookie));
  remember(testing::registry(*app_).find(started.TaskID));
  EXPECT_EQ(app_->StopTask(started.TaskID).Message, "自动认领任务已停止");
}

TEST_F(Operations, RemoveClearsOnlyATaskThatStoppedItself) {
  platform_->addItems("audittask", {fake::Item{.taskID = 1}});
  auto limited = config("done");
  limited.ClaimLimit = 1;
  auto finished = app_->StartAccountTask(limited);
  // Keeps running without ever taking the one item the other task must claim to stop.
  auto busy = config("busy");
  busy.IncludeKeywords = {"no item carries this"};
  auto running = app_->StartAccountTask(busy);
  ASSERT_TRUE(eventually([&] { return !app_->GetTaskStatus(finished.TaskID).IsActive; }));
  remember(testing::registry(*app_).find(finished.TaskID));
  remember(testing::registry(*app_).find(running.TaskID));

  struct Case {
    const char* name;
    std::string id;
    json expected;
  };
  const Case cases[] = {
      {"unknown id", "task_x_1", {{"success", false}, {"message", "任务不存在"}}},
      {"running task",
       running.TaskID,
       {{"success", false}, {"message", "任务仍在运行，请先停止"}, {"taskId", running.TaskID}}},
      {"stopped task",
       finished.TaskID,
       {{"success", true}, {"message", "任务已移除"}, {"taskId", finished.TaskID}}},
      {"stopped task again", finished.TaskID, {{"success", false}, {"message", "任务不存在"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(toJson(app_->RemoveTask(c.id)), c.expected) << c.name;

  auto listed = app_->GetAllTasksStatus();
  ASSERT_EQ(listed.Tasks.size(), 1u);
  EXPECT_EQ(listed.Tasks[0].ID, running.TaskID);
  EXPECT_TRUE(listed.Tasks[0].Status.IsActive);
  EXPECT_TRUE(log_.contains("Auto claiming task removed: " + finished.TaskID));
  EXPECT_FALSE(log_.contains("Auto claiming task removed: " + running.TaskID));
}

TEST_F(Operations, RegistryRemovesOnlyTheClaimerItWasAskedAbout) {
  auto first = app_->StartAccountTask(config("a"));
  auto second = app_->StartAccountTask(config("b"));
  auto firstClaimer = testing::registry(*app_).find(first.TaskID);
  auto secondClaimer = testing::registry(*app_).find(second.TaskID);
  remember(firstClaimer);
  remember(secondClaimer);
  // A claimer filed again under the same id since the decision was taken stays.
  EXPECT_FALSE(testing::registry(*app_).removeIfHolds(first.TaskID, secondClaimer));
  EXPECT_FALSE(testing::registry(*app_).removeIfHolds("task_x_1", firstClaimer));
  EXPECT_EQ(testing::registry(*app_).entries().size(), 2u);
  EXPECT_TRUE(testing::registry(*app_).removeIfHolds(first.TaskID, firstClaimer));
  EXPECT_EQ(testing::registry(*app_).find(first.TaskID), nullptr);
  firstClaimer->Stop();
  EXPECT_EQ(app_->StopTask(second.TaskID).Message, "自动认领任务已停止");
}

TEST_F(Operations, StopAllStopsAndCountsEveryTask) {
  std::vector<std::shared_ptr<claim::AutoClaimer>> claimers;
  for (int i = 0; i < 3; ++i) app_->StartAccountTask(config("t" + std::to_string(i)));
  for (const auto& [id, claimer] : testing::registry(*app_).entries()) claimers.push_back(claimer);
  for (auto& claimer : claimers) remember(claimer);
  EXPECT_EQ(toJson(app_->StopAllTasks()),
            (json{{"success", true}, {"message", "已停止 3 个任务"}}));
  for (auto& claimer : claimers) EXPECT_FALSE(claimer->GetStatus().IsActive);
  EXPECT_TRUE(app_->GetAllTasksStatus().Tasks.empty());
  EXPECT_TRUE(log_.contains("Stopped 3 auto claiming tasks"));
}

TEST_F(Operations, SingleClaimerSlotReplacesAndStopsTheOldClaimer) {
  auto cfg = config();
  cfg.ClaimLimit = 0;
  cfg.Interval = 0.5;
  auto first = toJson(app_->StartAutoClaiming(cfg));
  EXPECT_EQ(first, (json{{"success", true}, {"message", "自动认领已启动"}, {"taskId", "task_0"}}));
  EXPECT_TRUE(log_.contains("传递给StartAutoClaiming的Interval值为: 0.500秒 (500毫秒)"));
  EXPECT_TRUE(log_.contains("Auto claiming started successfully"));
  auto firstClaimer = testing::currentClaimer(*app_);
  remember(firstClaimer);
  EXPECT_EQ(firstClaimer->config().ClaimLimit, 10);

  cfg.Interval = 2;
  cfg.ClaimLimit = -4;
  EXPECT_EQ(app_->StartAutoClaiming(cfg).TaskID, "task_-4");
  EXPECT_TRUE(log_.contains("传递给StartAutoClaiming的Interval值为: 2.0秒"));
  auto second = testing::currentClaimer(*app_);
  EXPECT_NE(second, firstClaimer);
  EXPECT_FALSE(firstClaimer->GetStatus().IsActive);  // the replaced claimer is stopped
  EXPECT_TRUE(second->GetStatus().IsActive);

  EXPECT_EQ(toJson(app_->StopAutoClaiming()),
            (json{{"success", true}, {"message", "自动认领已停止"}}));
  auto status = toJson(app_->GetAutoClaimStatus());
  EXPECT_EQ(status["message"], "状态获取成功");
  EXPECT_EQ(status["isActive"], false);
  EXPECT_TRUE(app_->StopAutoClaiming().Success);  // the slot keeps the stopped claimer

  cfg.Cookie.clear();
  EXPECT_EQ(app_->StartAutoClaiming(cfg).Message, "启动自动认领失败: cookie is required");
  EXPECT_EQ(testing::currentClaimer(*app_), second);
}

TEST_F(Operations, LookupsPassPlatformRepliesThroughOrFail) {
  auto profile = await<json>([&](auto reply) {
    app_->GetUserInfo(std::string(testing::kSecretCookie), std::move(reply));
  });
  ASSERT_TRUE(profile.has_value());
  EXPECT_EQ((*profile)["data"]["userName"], "王老师");
  EXPECT_TRUE((*profile)["data"]["roleLinks"].is_array());
  // The profile has exactly four fields, so a field added to or dropped from the reply fails here.
  EXPECT_EQ((*profile)["data"].size(), 4u);

  // An errno from the platform is an answer, not a failure: the lookup succeeds and passes errno
  // and errmsg on. The empty data object comes back with a null filter, so the key is present
  // either way.
  platform_->scriptNext(
      fake::Endpoint::Label,
      fake::Reply::json({{"errno", 7}, {"errmsg", "无权限"}, {"data", json::object()}}));
  auto refused =
      await<json>([&](auto reply) { app_->GetTaskLabels("producetask", "c=1", std::move(reply)); });
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(*refused, (json{{"errno", 7}, {"errmsg", "无权限"}, {"data", {{"filter", nullptr}}}}));

  platform_->scriptNext(fake::Endpoint::Label, fake::Reply::answer(500, ""));
  // An HTTP error status does fail the lookup. The empty task type falls back to audittask, as the
  // URL in the message shows.
  auto failed = await<json>([&](auto reply) { app_->GetTaskLabels("", "c=1", std::move(reply)); });
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message, "HTTP error! status: 500, URL: " + platform_->baseUrl() +
                                        "/edushop/question/audittask/getlabel");
}

TEST_F(Operations, RegistrySurvivesConcurrentStartsStopsAndListings) {
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 15; ++i) {
        auto started = app_->StartAccountTask(config("w" + std::to_string(t)));
        EXPECT_TRUE(started.Success);
        // Each starter stops its tasks for even i, 0 to 14, which is 8 of 15, and leaves 7 filed.
        // Three starters leave 21, the number both checks at the end rely on.
        if (i % 2 == 0) {
          EXPECT_TRUE(app_->StopTask(started.TaskID).Success);
        }
      }
    });
  }
  threads.emplace_back([&] {
    // Listings and status reads run against the starts and stops until the starters have been
    // joined. The status result is ignored; the call is there to read the registry while it
    // changes.
    while (!done) {
      for (const auto& task : app_->GetAllTasksStatus().Tasks) EXPECT_FALSE(task.ID.empty());
      app_->GetTaskStatus("task_w0_1");
    }
  });
  // Only the three starters are joined here. The reader is the last thread and ends once done is
  // set, so joining it earlier would block for good.
  for (int t = 0; t < 3; ++t) threads[static_cast<std::size_t>(t)].join();
  done = true;
  threads.back().join();
  EXPECT_EQ(app_->GetAllTasksStatus().Tasks.size(), 3u * 7u);
  // Stopped tasks' claimers were dropped by the registry: let them finish.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(app_->StopAllTasks().Message, "已停止 21 个任务");
}

}  // namespace
}  // namespace quorvane::backend
