// Reaction: from the fake platform writing a list reply that holds a matching item to it having
// the first claim request of the same pass.
#include <cstdio>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "bench/bench_stats.h"
#include "bench/engine_benches.h"
#include "claim/auto_claimer.h"
#include "fake_platform/fake_platform.h"

namespace quorvane::bench {

namespace {

constexpr std::string_view kCookie = "bench_session=reaction";
constexpr int kWarmUpPasses = 20;

// The list request of the pass and the first claim after it, as the fake recorded them.
std::optional<double> reactionOf(const std::vector<fake::RecordedRequest>& requests) {
  std::optional<Clock::time_point> listReplied;
  for (const auto& request : requests) {
    if (!listReplied && request.method == "GET" && request.path.ends_with("/list")) {
      listReplied = request.repliedAt;
      if (!listReplied) return std::nullopt;
    } else if (listReplied && request.method == "POST" && request.path.ends_with("/claim")) {
      return toMicros(request.receivedAt - *listReplied);
    }
  }
  return std::nullopt;
}

// A warm round trip through the same client, less the fake's own time between having the
// request and writing the reply.
std::optional<double> roundTripOf(fake::FakePlatform& fake, const platform::PlatformClient& client,
                                  const claim::AutoClaimConfig& config) {
  const nlohmann::json params = {{"pn", 1},
                                 {"rn", 20},
                                 {"clueID", ""},
                                 {"clueType", config.ClueTypeID},
                                 {"step", config.StepID},
                                 {"subject", config.SubjectID},
                                 {"taskType", config.TaskType}};
  fake.clearRequests();
  const auto start = Clock::now();
  auto reply = client.GetAuditTaskList(params, config.ServerBaseURL, config.Cookie);
  const auto wall = Clock::now() - start;
  const auto requests = fake.requests();
  if (!reply || requests.size() != 1 || !requests[0].repliedAt) return std::nullopt;
  return toMicros(wall - (*requests[0].repliedAt - requests[0].receivedAt));
}

void printRow(const char* name, const std::vector<double>& micros) {
  std::printf("  %-38s p50 %7.1f us   p99 %7.1f us   max %8.1f us   (n=%zu)\n", name,
              percentile(micros, 50), percentile(micros, 99), percentile(micros, 100),
              micros.size());
}

}  // namespace

int runReaction(const ReactionFlags& flags) {
  auto started = fake::FakePlatform::start();
  if (!started) {
    std::fprintf(stderr, "claim_engine_bench: fake platform: %s\n", started.error().c_str());
    return 1;
  }
  fake::FakePlatform& fake = **started;
  claim::AutoClaimConfig raw;
  raw.ServerBaseURL = fake.baseUrl();
  raw.Cookie = std::string(kCookie);
  raw.ClaimLimit = std::int64_t{1} << 40;  // never the reason a pass stops
  auto config = claim::normaliseConfig(raw);
  if (!config) {
    std::fprintf(stderr, "claim_engine_bench: %s\n", config.error().message.c_str());
    return 1;
  }
  // The claimer and the round-trip client share the process's connection pool.
  const platform::PlatformClient client;
  const auto claimer = claim::AutoClaimer::create(*config, client);

  std::vector<double> reactions;
  std::vector<double> roundTrips;
  int failed = 0;
  const std::stop_token never;
  for (int pass = -kWarmUpPasses; pass < flags.passes; ++pass) {
    const std::int64_t id = 1'000'000 + kWarmUpPasses + pass;
    fake.addItems(fake::kAuditTask, {fake::Item{.taskID = id, .clueID = id, .brief = "bench"}});
    const auto roundTrip = roundTripOf(fake, client, *config);
    fake.clearRequests();
    claimer->performAutoClaiming(never);
    const auto reaction = reactionOf(fake.requests());
    if (pass < 0) continue;
    if (!reaction || !roundTrip) {
      ++failed;
      continue;
    }
    reactions.push_back(*reaction);
    roundTrips.push_back(*roundTrip);
  }
  claimer->Stop();
  claimer->waitForTasks(std::chrono::seconds(10));

  const auto status = claimer->GetStatus();
  std::printf("Reaction (%d passes after %d warm-up; one fresh matching item before each)\n",
              flags.passes, kWarmUpPasses);
  printRow("list reply written -> first claim read", reactions);
  printRow("warm round trip (client wall - fake)", roundTrips);
  const double addedP50 = percentile(reactions, 50) - percentile(roundTrips, 50);
  const double addedP99 = percentile(reactions, 99) - percentile(roundTrips, 99);
  std::printf("  engine adds (reaction - round trip)     p50 %7.1f us   p99 %7.1f us\n", addedP50,
              addedP99);
  std::printf("  goal: engine adds < 1000 us at p99  [%s]\n",
              addedP99 < 1000 ? "goal met" : "MISSED");
  std::printf("  passes without a measurable claim: %d; items claimed: %lld\n", failed,
              static_cast<long long>(status.SuccessfulClaims));
  return 0;
}

}  // namespace quorvane::bench
