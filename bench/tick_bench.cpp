// Tick accuracy: how far pass starts fall from the ideal multiples of the period. A pass start is
// seen as the moment the fake has the pass's list request, so each offset also holds the loop's
// wake-up and one loopback request: the figures are an upper bound on the ticker's own error.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <set>
#include <stop_token>
#include <thread>
#include <vector>

#include "bench/bench_stats.h"
#include "bench/engine_benches.h"
#include "bench/loop_await.h"
#include "claim/auto_claimer.h"
#include "claim/idle_wait_test_support.h"
#include "platform/http_client.h"
#include "platform/io_loop.h"
#include "platform/platform_client.h"
#include "tools/sandbox/fake_platform.h"

namespace quorvane::bench {

namespace {

constexpr std::string_view kTickCookie = "bench_session=ticks";

bool isList(std::string_view method, std::string_view path) {
  return method == "GET" && path.ends_with("/list");
}

std::vector<Clock::time_point> listArrivals(const fake::FakePlatform& fake, int ticks) {
  std::vector<Clock::time_point> starts;
  for (const auto& request : fake.requests()) {
    if (isList(request.method, request.path)) starts.push_back(request.receivedAt);
  }
  starts.resize(std::min(starts.size(), static_cast<std::size_t>(ticks) + 1));
  return starts;
}

// Prints the offsets of `starts` from the multiples of `period` after the first; gives the p99.
double printOffsets(const char* title, const std::vector<Clock::time_point>& starts,
                    std::chrono::nanoseconds period) {
  const double periodMicros = toMicros(period);
  std::vector<double> offsets;
  std::vector<double> signedOffsets;
  std::set<long long> multiples;
  int repeats = 0;
  for (std::size_t k = 1; k < starts.size(); ++k) {
    const double since = toMicros(starts[k] - starts[0]);
    const long long multiple = std::llround(since / periodMicros);
    if (!multiples.insert(multiple).second) ++repeats;
    signedOffsets.push_back(since - static_cast<double>(multiple) * periodMicros);
    offsets.push_back(std::abs(signedOffsets.back()));
  }
  const long long skipped =
      (multiples.empty() ? 0 : *multiples.rbegin()) - static_cast<long long>(multiples.size());
  std::printf("  %s (%zu ticks after the first pass)\n", title, offsets.size());
  std::printf("    |t_k - t_0 - k*period|   p50 %7.1f us   p99 %7.1f us   max %8.1f us\n",
              percentile(offsets, 50), percentile(offsets, 99), percentile(offsets, 100));
  std::printf("    signed offset            p1 %+8.1f us   p50 %+7.1f us   p99 %+8.1f us\n",
              percentile(signedOffsets, 1), percentile(signedOffsets, 50),
              percentile(signedOffsets, 99));
  std::printf("    multiples skipped %lld, passes sharing a multiple %d\n", skipped, repeats);
  return percentile(offsets, 99);
}

// The machine's own share: the simplest ticker that does the same work per tick (sleep until
// the multiple, hand one list request to the same client's loop), measured the same way. Also
// gives how late sleep_until itself wakes.
std::vector<Clock::time_point> referenceTicks(fake::FakePlatform& fake,
                                              const platform::PlatformClient& client,
                                              const claim::AutoClaimConfig& config,
                                              std::chrono::nanoseconds period, int ticks,
                                              std::vector<double>& wakeLateMicros) {
  fake.clearRequests();
  platform::ListQuery query;
  query.taskType = config.TaskType;
  auto answered = std::make_shared<std::atomic<int>>(0);
  auto pass = [&] {
    client.GetAuditTaskList(query, config.Cookie,
                            [answered](Result<platform::TaskListResponse>) { ++*answered; });
  };
  // The origin, like the engine's first pass.
  (void)awaitReply<platform::TaskListResponse>(
      [&](auto reply) { client.GetAuditTaskList(query, config.Cookie, std::move(reply)); });
  const auto origin = Clock::now();
  for (int k = 1; k <= ticks; ++k) {
    const auto due = origin + k * period;
    std::this_thread::sleep_until(due);
    wakeLateMicros.push_back(toMicros(Clock::now() - due));
    pass();
  }
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (answered->load() < ticks && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return listArrivals(fake, ticks);
}

}  // namespace

int runTicks(const TickFlags& flags) {
  std::atomic<int> lists{0};
  auto started = fake::FakePlatform::start({.onRequest = [&](auto method, auto path) {
    if (isList(method, path)) ++lists;
  }});
  if (!started) {
    std::fprintf(stderr, "claim_engine_bench: fake platform: %s\n", started.error().c_str());
    return 1;
  }
  fake::FakePlatform& fake = **started;

  // One client for the warm-up, the claimer and the reference, sharing one connection cache.
  auto createdLoop = platform::IoLoop::create();
  if (!createdLoop) {
    std::fprintf(stderr, "claim_engine_bench: %s\n", createdLoop.error().message.c_str());
    return 1;
  }
  platform::IoLoop& loop = **createdLoop;
  const platform::HttpClient http(loop);
  const platform::PlatformClient client(http, fake.baseUrl());

  // The first pass is the origin. Made cold, it would also carry libcurl's and OpenSSL's start-up
  // and a TCP connect, and every later offset would inherit that as a constant error; a request
  // through the same client first leaves a warm connection for the claimer to take.
  if (!awaitReply<platform::UserInfoResponse>(
          [&](auto reply) { client.GetUserInfo(kTickCookie, std::move(reply)); })) {
    std::fprintf(stderr, "claim_engine_bench: warm-up request failed\n");
    return 1;
  }
  fake.clearRequests();

  claim::AutoClaimConfig config;
  config.ServerBaseURL = fake.baseUrl();
  config.Cookie = std::string(kTickCookie);
  config.Interval = flags.interval;
  std::stop_source parent;
  claim::EngineOptions engine(http);
  engine.echo = [](std::string_view) {};
  auto claimer = claim::StartAutoClaiming(parent.get_token(), config, engine);
  if (!claimer) {
    std::fprintf(stderr, "claim_engine_bench: %s\n", claimer.error().message.c_str());
    return 1;
  }
  // The first pass is the origin, so one more than the ticks measured.
  const auto period = claim::tickerPeriod(flags.interval);
  const auto deadline = Clock::now() + period * (flags.ticks + 1) * 2 + std::chrono::seconds(5);
  while (lists.load() < flags.ticks + 1 && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  (*claimer)->Stop();
  claim::testing::waitForTasks(**claimer, std::chrono::seconds(10));

  const auto starts = listArrivals(fake, flags.ticks);
  if (starts.size() < 2) {
    std::fprintf(stderr, "claim_engine_bench: only %zu passes seen\n", starts.size());
    return 1;
  }
  std::printf("Tick accuracy (interval %.3f s)\n", flags.interval);
  const double p99 =
      printOffsets("engine: StartAutoClaiming (timers on the I/O loop)", starts, period);

  std::vector<double> wakeLate;
  const auto reference = referenceTicks(fake, client, config, period, flags.ticks, wakeLate);
  printOffsets("reference: sleep_until + request posted to the loop", reference, period);
  std::printf("    sleep_until woke late by  p50 %7.1f us   p99 %7.1f us   max %8.1f us\n",
              percentile(wakeLate, 50), percentile(wakeLate, 99), percentile(wakeLate, 100));
  std::printf(
      "  (a pass start is the fake having its list request: includes the loop's wake-up and\n"
      "   one loopback request, so this is an upper bound on the ticker's error)\n");
  std::printf("  goal: engine p99 < 2000 us  [%s]\n", p99 < 2000 ? "goal met" : "MISSED");
  return 0;
}

}  // namespace quorvane::bench
