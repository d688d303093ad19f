// Decoding cost of the platform's replies: the fast tape path against the full tree alone.
//   build/bench/bench/decode_bench
#include <benchmark/benchmark.h>

#include <string>

#include "platform/records.h"

namespace {

using quorvane::platform::DecodePath;

const std::string kUserInfo =
    R"({"errno":0,"errmsg":"","data":{"avatar":"","roleLinks":[],"roleNames":["reviewer"],)"
    R"("userName":"bench-user"}})";
const std::string kClaimRefused = R"({"errno":1,"errmsg":"任务已被领取","data":null})";

std::string listOf(int items) {
  std::string body =
      R"({"errno":0,"errmsg":"","data":{"total":)" + std::to_string(items) + R"(,"list":[)";
  for (int i = 0; i < items; ++i) {
    if (i > 0) body += ',';
    body += R"({"taskID":)" + std::to_string(700000 + i) + R"(,"clueID":)" +
            std::to_string(900000 + i) +
            R"(,"brief":"高二化学 期中复习 第三章 课件审核","step":3,"subject":4,"state":1,)"
            R"("stepName":"高中","subjectName":"化学","clueType":1,"clueTypeName":"课件",)"
            R"("stateName":"待领取","createTime":"2024-05-01 08:00:00",)"
            R"("dispatchTime":"2024-05-01 08:30:00"})";
  }
  return body + "]}}";
}

const std::string kList20 = listOf(20);

template <class Decode>
void run(benchmark::State& state, const std::string& body, Decode decode) {
  auto path = state.range(0) == 0 ? DecodePath::Auto : DecodePath::TreeOnly;
  for (auto _ : state) {
    auto reply = decode(body, path);
    if (!reply) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(reply);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
  state.SetLabel(path == DecodePath::Auto ? "fast" : "tree");
}

void UserInfo(benchmark::State& state) {
  run(state, kUserInfo, quorvane::platform::decodeUserInfoResponse);
}
void ClaimRefused(benchmark::State& state) {
  run(state, kClaimRefused, quorvane::platform::decodeClaimResponse);
}
void TaskList20(benchmark::State& state) {
  run(state, kList20, quorvane::platform::decodeTaskListResponse);
}

BENCHMARK(UserInfo)->Arg(0)->Arg(1);
BENCHMARK(ClaimRefused)->Arg(0)->Arg(1);
BENCHMARK(TaskList20)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
