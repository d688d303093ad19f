// Decoding cost of the platform's replies: the decoders (simdjson's DOM and the field reader)
// against nlohmann-json alone (its tree, then json_reading::RecordReader), which is what the
// decoders would be without simdjson. Both sides produce the same records. The decoders read
// with one parser kept across replies, as the I/O loop's is; arg 2 sets one up per reply, as the
// forms without a parser (tests, tools) do.
//   build/bench/bench/decode_bench --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <string>

#include "platform/json_reading.h"
#include "platform/records.h"
#include "platform/reply_parser.h"

namespace {

using quorvane::Result;
using quorvane::json_reading::RecordReader;
namespace platform = quorvane::platform;

// The bodies are built once, before main runs, so making them is not part of any timing.
const std::string kUserInfo =
    R"({"errno":0,"errmsg":"","data":{"avatar":"","roleLinks":[],"roleNames":["reviewer"],)"
    R"("userName":"bench-user"}})";
// The case of a null `data`: the claim decoders have to accept it as a value and not as a missing
// record.
const std::string kClaimRefused = R"({"errno":1,"errmsg":"任务已被领取","data":null})";

// Builds a list reply whose `total` equals the number of items. The ids count up from fixed
// starts, so listOf(2) holds tasks 700000 and 700001 with clues 900000 and 900001, and the same
// argument gives the same bytes each time.
std::string listOf(int items) {
  std::string body =
      R"({"errno":0,"errmsg":"","data":{"total":)" + std::to_string(items) + R"(,"list":[)";
  for (int i = 0; i < items; ++i) {
    // The comma goes before every item but the first, which leaves none trailing, as JSON
    // requires.
    if (i > 0) body += ',';
    body += R"({"taskID":)" + std::to_string(700000 + i) + R"(,"clueID":)" +
            std::to_string(900000 + i) +
            R"(,"brief":"高二化学 期中复习 第三章 课件审核","step":3,"subject":4,"state":1,)"
            R"("stepName":"高中","subjectName":"化学","clueType":1,"clueTypeName":"课件",)"
            R"("stateName":"待领取","createTime":"2024-05-01 08:00:00",)"
            R"("dispatchTime":"2024-05-01 08:30:00"})";
  }
  // Closes the list, then `data`, then the reply itself.
  return body + "]}}";
}

const std::string kList20 = listOf(20);

// nlohmann-json alone, the same records read by the same rules.
namespace tree {

// Reads the envelope that the three replies share and leaves `data` to `readData`, which returns a
// Result of the type of `reply.Data`. `Reply` needs the members Errno, Errmsg and Data, and
// `record` is the name given to the reader.
template <class Reply, class ReadData>
Result<Reply> decode(std::string_view body, std::string_view record, ReadData readData) {
  auto value = quorvane::json_reading::parseSingleValue(body);
  if (!value) return std::unexpected(value.error());
  Reply reply;
  // The chain yields its outcome only at finish(), so the one check below covers all three fields,
  // including an error from inside `readData`.
  auto done = RecordReader(*value, record)
                  .integer("errno", reply.Errno)
                  .text("errmsg", reply.Errmsg)
                  .record("data", reply.Data, readData)
                  .finish();
  if (!done) return std::unexpected(done.error());
  return reply;
}

Result<platform::UserInfoResponse> userInfo(std::string_view body) {
  return decode<platform::UserInfoResponse>(
      body, "UserInfoResponse", [](const nlohmann::json& value) -> Result<platform::UserInfoData> {
        platform::UserInfoData data;
        // Fields are asked for by key, so this order need not follow the body, where `avatar`
        // comes first.
        auto done = RecordReader(value, "UserInfoData")
                        .textList("roleLinks", data.RoleLinks)
                        .textList("roleNames", data.RoleNames)
                        .text("userName", data.UserName)
                        .text("avatar", data.Avatar)
                        .finish();
        if (!done) return std::unexpected(done.error());
        return data;
      });
}

// A claim's `data` has no fixed record here: it stays a JSON value, passed through
// numbersAsDoubles, and for kClaimRefused that value is null.
Result<platform::ClaimResponse> claim(std::string_view body) {
  return decode<platform::ClaimResponse>(body, "ClaimResponse",
                                         [](const nlohmann::json& value) -> Result<nlohmann::json> {
                                           return quorvane::json_reading::numbersAsDoubles(value);
                                         });
}

// Reads one element of the list; taskList hands it to the reader's list(). It asks for the same 13
// keys that listOf writes, so a key added to one side belongs in the other too.
Result<platform::TaskItem> taskItem(const nlohmann::json& value) {
  platform::TaskItem item;
  auto done = RecordReader(value, "TaskItem")
                  .integer("taskID", item.TaskID)
                  .integer("clueID", item.ClueID)
                  .text("brief", item.Brief)
                  .integer("step", item.Step)
                  .integer("subject", item.Subject)
                  .integer("state", item.State)
                  .text("stepName", item.StepName)
                  .text("subjectName", item.SubjectName)
                  .integer("clueType", item.ClueType)
                  .text("clueTypeName", item.ClueTypeName)
                  .text("stateName", item.StateName)
                  .text("createTime", item.CreateTime)
                  .text("dispatchTime", item.DispatchTime)
                  .finish();
  if (!done) return std::unexpected(done.error());
  return item;
}

// The deepest of the three: decode reads the envelope, the lambda reads `data`, and taskItem reads
// each element.
Result<platform::TaskListResponse> taskList(std::string_view body) {
  return decode<platform::TaskListResponse>(
      body, "TaskListResponse", [](const nlohmann::json& value) -> Result<platform::TaskListData> {
        platform::TaskListData data;
        auto done = RecordReader(value, "TaskListData")
                        .integer("total", data.Total)
                        .list("list", data.List, taskItem)
                        .finish();
        if (!done) return std::unexpected(done.error());
        return data;
      });
}

}  // namespace tree

// The timed loop shared by both sides. `decode` takes the body and returns a Result. The reply is
// made and destroyed inside the loop, so freeing its strings and lists is timed along with the
// decoding.
template <class Decode>
void run(benchmark::State& state, const std::string& body, Decode decode, const char* label) {
  for (auto _ : state) {
    auto reply = decode(body);
    // A body that does not decode marks the benchmark as failed, so that the time of an early
    // error return is not taken for the cost of a decode.
    if (!reply) state.SkipWithError("decode failed");
    // Nothing else uses the reply, so without this the compiler could drop work whose result is
    // never seen.
    benchmark::DoNotOptimize(reply);
  }
  // Bytes are the iterations times the body size: 1000 passes over a 200-byte body make 200000.
  // The library derives its bytes per second from this.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
  state.SetLabel(label);
}

// Arg 0: the decoders; arg 1: nlohmann-json alone; arg 2: the decoders without a kept parser.
void UserInfo(benchmark::State& state) {
  if (state.range(0) == 0) {
    quorvane::reply_reading::ReplyParser kept;
    run(
        state, kUserInfo,
        [&kept](std::string_view b) { return platform::decodeUserInfoResponse(b, kept); },
        "decoders");
  } else if (state.range(0) == 2) {
    run(
        state, kUserInfo, [](std::string_view b) { return platform::decodeUserInfoResponse(b); },
        "decoders, a parser per reply");
  } else {
    run(state, kUserInfo, tree::userInfo, "tree");
  }
}
void ClaimRefused(benchmark::State& state) {
  if (state.range(0) == 0) {
    quorvane::reply_reading::ReplyParser kept;
    run(
        state, kClaimRefused,
        [&kept](std::string_view b) { return platform::decodeClaimResponse(b, kept); }, "decoders");
  } else if (state.range(0) == 2) {
    run(
        state, kClaimRefused, [](std::string_view b) { return platform::decodeClaimResponse(b); },
        "decoders, a parser per reply");
  } else {
    run(state, kClaimRefused, tree::claim, "tree");
  }
}
void TaskList20(benchmark::State& state) {
  if (state.range(0) == 0) {
    quorvane::reply_reading::ReplyParser kept;
    run(
        state, kList20,
        [&kept](std::string_view b) { return platform::decodeTaskListResponse(b, kept); },
        "decoders");
  } else if (state.range(0) == 2) {
    run(
        state, kList20, [](std::string_view b) { return platform::decodeTaskListResponse(b); },
        "decoders, a parser per reply");
  } else {
    run(state, kList20, tree::taskList, "tree");
  }
}

BENCHMARK(UserInfo)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(ClaimRefused)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(TaskList20)->Arg(0)->Arg(1)->Arg(2);

}  // namespace

BENCHMARK_MAIN();
