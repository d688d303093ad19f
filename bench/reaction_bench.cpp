// Reaction: from the fake platform writing a list reply that holds a matching item to it having
// the first claim request of the same pass.
#include <cstdio>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_stats.h"
#include "bench/engine_benches.h"
#include "claim/claim_ledger.h"
#include "claim/claim_pass.h"
#include "platform/http_client.h"
#include "platform/io_loop.h"
#include "platform/platform_client.h"
#include "tools/sandbox/fake_platform.h"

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

// The list request a pass sends for `config`.
platform::ListQuery listQueryFor(const claim::AutoClaimConfig& config) {
  platform::ListQuery query;
  query.taskType = config.TaskType;
  query.clueType = config.ClueTypeID;
  query.step = config.StepID;
  query.subject = config.SubjectID;
  return query;
}

// A warm round trip through the same client, timed on the loop thread as a pass's own request
// is, less the fake's own time between having the request and writing the reply.
std::optional<double> roundTripOf(fake::FakePlatform& fake, const platform::PlatformClient& client,
                                  const claim::AutoClaimConfig& config) {
  fake.clearRequests();
  auto timed = std::make_shared<std::promise<std::optional<Clock::duration>>>();
  auto wall = timed->get_future();
  client.http().loop().post([&client, &config, timed] {
    const auto start = Clock::now();
    client.GetAuditTaskList(
        listQueryFor(config), config.Cookie,
        [timed, start](Result<platform::TaskListResponse> reply) {
          timed->set_value(reply ? std::optional(Clock::now() - start) : std::nullopt);
        });
  });
  const auto elapsed = wall.get();
  const auto requests = fake.requests();
  if (!elapsed || requests.size() != 1 || !requests[0].repliedAt) return std::nullopt;
  return toMicros(*elapsed - (*requests[0].repliedAt - requests[0].receivedAt));
}

// Runs one pass on the loop and waits until it has left the ledger.
void runPass(const claim::PassContext& context) {
  auto ended = std::make_shared<std::promise<void>>();
  auto left = ended->get_future();
  claim::startClaimPass(context, [ended] { ended->set_value(); });
  left.wait();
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
  // The passes and the round trips share one client, so one warm connection cache.
  auto createdLoop = platform::IoLoop::create();
  if (!createdLoop) {
    std::fprintf(stderr, "claim_engine_bench: %s\n", createdLoop.error().message.c_str());
    return 1;
  }
  platform::IoLoop& loop = **createdLoop;
  const platform::PlatformClient client(platform::HttpClient(loop), config->ServerBaseURL);
  const claim::PassContext context{
      std::make_shared<claim::ClaimLedger>(config->ClaimLimit,
                                           claim::maxConcurrentFor(config->ConcurrentClaims)),
      std::make_shared<const claim::AutoClaimConfig>(*config),
      client,
      {},
      std::make_shared<claim::ClaimHealth>(false)};
  context.ledger->activate();

  std::vector<double> reactions;
  std::vector<double> roundTrips;
  int failed = 0;
  for (int pass = -kWarmUpPasses; pass < flags.passes; ++pass) {
    const std::int64_t id = 1'000'000 + kWarmUpPasses + pass;
    fake.addItems(fake::kAuditTask, {fake::Item{.taskID = id, .clueID = id, .brief = "bench"}});
    const auto roundTrip = roundTripOf(fake, client, *config);
    fake.clearRequests();
    runPass(context);
    const auto reaction = reactionOf(fake.requests());
    if (pass < 0) continue;
    if (!reaction || !roundTrip) {
      ++failed;
      continue;
    }
    reactions.push_back(*reaction);
    roundTrips.push_back(*roundTrip);
  }
  context.ledger->stop();

  const auto status = context.ledger->status();
  std::printf("Reaction (%d passes after %d warm-up; one fresh matching item before each)\n",
              flags.passes, kWarmUpPasses);
  printRow("list reply written -> first claim read", reactions);
  printRow("warm round trip (loop wall - fake)", roundTrips);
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
