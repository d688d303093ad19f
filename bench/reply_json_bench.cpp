// Cost of writing the replies the page polls, as JSON text: the task listing and the health of
// 50 tasks (every few seconds while the page is open) and a 50-row history page.
//   build/bench/bench/reply_json_bench --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <string>

#include "backend/health_replies.h"
#include "backend/history/history_replies.h"
#include "backend/replies.h"

namespace {

namespace backend = quorvane::backend;
namespace claim = quorvane::claim;

constexpr int kTasks = 50;

backend::MultiTaskListResponse taskListing() {
  backend::MultiTaskListResponse reply{true, "", {}};
  for (int i = 0; i < kTasks; ++i) {
    claim::AutoClaimConfig config;
    config.ServerBaseURL = "https://platform.test";
    config.Cookie = "sid=bench-" + std::to_string(i);
    config.TaskType = "audittask";
    config.IncludeKeywords = {"一次函数", "课件"};
    config.TaskLabel = "账号 " + std::to_string(i);
    claim::ClaimStatus status;
    status.SuccessfulClaims = i;
    status.IsActive = true;
    reply.Tasks.push_back(backend::TaskInfo{"task_" + std::to_string(i), config.TaskLabel, config,
                                            status, std::chrono::system_clock::now()});
  }
  return reply;
}

backend::TaskHealthListResponse health() {
  backend::TaskHealthListResponse reply{true, "", {}};
  for (int i = 0; i < kTasks; ++i) {
    backend::TaskHealthInfo task;
    task.ID = "task_" + std::to_string(i);
    task.SinceListOkMs = 40 + i;
    task.StallAfterMs = 30'000;
    reply.Tasks.push_back(task);
  }
  return reply;
}

backend::ClaimHistoryResponse historyPage() {
  backend::ClaimHistoryResponse reply{true, "", {}, 5000, ""};
  for (int i = 0; i < kTasks; ++i) {
    backend::HistoryEntry entry;
    entry.id = i + 1;
    entry.account = "账号";
    entry.taskId = "task_1";
    entry.claim.sentAt = std::chrono::system_clock::now();
    entry.claim.itemId = std::to_string(800000 + i);
    entry.claim.itemName = "高二化学 期中复习 第三章 课件审核";
    entry.claim.sinceListReply = std::chrono::microseconds{12'345};
    reply.Rows.push_back(entry);
  }
  return reply;
}

template <class Reply>
void writeReply(benchmark::State& state, const Reply& reply) {
  for (auto _ : state) {
    std::string text = backend::toJson(reply).dump();
    benchmark::DoNotOptimize(text);
  }
}

void BM_TaskListing(benchmark::State& state) {
  writeReply(state, taskListing());
}
void BM_TaskHealth(benchmark::State& state) {
  writeReply(state, health());
}
void BM_HistoryPage(benchmark::State& state) {
  writeReply(state, historyPage());
}

BENCHMARK(BM_TaskListing);
BENCHMARK(BM_TaskHealth);
BENCHMARK(BM_HistoryPage);

}  // namespace

BENCHMARK_MAIN();
