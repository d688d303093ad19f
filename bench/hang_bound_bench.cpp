// hang_bound_bench: claimers against a platform that fails every request the same way, showing
// that threads and memory stay bounded: every request waits on the one I/O loop, so threads stay
// at this one and the loop's, and the pass ceiling bounds the requests under way. Modes:
//   hang  every request hangs (until the request limit)
//   bulk  every list reply is a 50 MB body (over the 4 MiB cap, kMaxReplyBytes)
// Prints threads and RSS over time; not a test.
#include <charconv>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/bench_stats.h"
#include "bench/forked_fake_platform.h"
#include "bench/process_stats.h"
#include "claim/auto_claimer.h"
#include "claim/idle_wait_test_support.h"
#include "platform/http_client.h"
#include "platform/io_loop.h"

namespace {

using namespace quorvane;
using bench::Clock;

constexpr std::string_view kUsage =
    "usage: hang_bound_bench [--mode hang|bulk] [--claimers N] [--interval SECONDS]\n"
    "                        [--seconds N] [--report-every N] [--limit-ms N] [--concurrent N]\n";

struct Flags {
  std::string mode = "hang";
  int claimers = 10;
  double interval = 0.001;
  int seconds = 60;
  int reportEvery = 5;
  long limitMs = 60'000;  // the production whole-request limit
  int concurrent = 10;    // ConcurrentClaims; the default, so a ceiling of 20 passes
};

template <class T>
bool parseNumber(std::string_view text, T& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc{} && end == text.data() + text.size() && out > 0;
}

bool parseFlags(int argc, char** argv, Flags& flags) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view name = argv[i];
    const std::string_view value = argv[i + 1];
    bool ok = false;
    if (name == "--mode") {
      flags.mode = value;
      ok = value == "hang" || value == "bulk";
    } else if (name == "--claimers") {
      ok = parseNumber(value, flags.claimers);
    } else if (name == "--interval") {
      ok = parseNumber(value, flags.interval);
    } else if (name == "--seconds") {
      ok = parseNumber(value, flags.seconds);
    } else if (name == "--report-every") {
      ok = parseNumber(value, flags.reportEvery);
    } else if (name == "--limit-ms") {
      ok = parseNumber(value, flags.limitMs);
    } else if (name == "--concurrent") {
      ok = parseNumber(value, flags.concurrent);
    }
    if (!ok) return false;
  }
  return argc % 2 == 1;
}

struct Totals {
  std::int64_t attempts = 0;
  std::int64_t active = 0;
  std::string lastError;
};

Totals totalsOf(const std::vector<std::shared_ptr<claim::AutoClaimer>>& claimers) {
  Totals totals;
  for (const auto& claimer : claimers) {
    const claim::ClaimStatus status = claimer->GetStatus();
    totals.attempts += status.AttemptCount;
    totals.active += status.ActiveTasks;
    if (!status.LastError.empty()) totals.lastError = status.LastError;
  }
  return totals;
}

}  // namespace

int main(int argc, char** argv) {
  Flags flags;
  if (!parseFlags(argc, argv, flags)) {
    std::fputs(kUsage.data(), stderr);
    return 2;
  }
  // Forked before this process starts any thread.
  const bool bulk = flags.mode == "bulk";
  auto platform = bench::ForkedFakePlatform::start([bulk](fake::FakePlatform& fake) {
    if (bulk) {
      fake.script(fake::Endpoint::List, fake::Reply::bulk(50'000'000));
      return;
    }
    for (auto endpoint : {fake::Endpoint::List, fake::Endpoint::Claim, fake::Endpoint::Label,
                          fake::Endpoint::UserInfo}) {
      fake.script(endpoint, fake::Reply::hang());
    }
  });
  if (!platform) {
    std::fprintf(stderr, "hang_bound_bench: %s\n", platform.error().c_str());
    return 1;
  }

  // Started only now: the fork above must come before this process has any thread. Declared
  // before the claimers, so that it outlives them.
  auto createdLoop = platform::IoLoop::create();
  if (!createdLoop) {
    std::fprintf(stderr, "hang_bound_bench: %s\n", createdLoop.error().message.c_str());
    return 1;
  }
  platform::IoLoop& loop = **createdLoop;
  platform::ClientOptions options;
  options.requestTimeout = std::chrono::milliseconds(flags.limitMs);
  claim::EngineOptions engine{platform::HttpClient(loop, options)};
  engine.echo = [](std::string_view) {};
  claim::AutoClaimConfig config;
  config.ServerBaseURL = (*platform)->baseUrl();
  config.Cookie = "bench=SECRET-COOKIE-hang-bound";  // marked for the secret scan
  config.Interval = flags.interval;
  config.ConcurrentClaims = flags.concurrent;
  config.MaxPages = 1;
  config.ClaimLimit = 1'000'000'000;  // never reached

  const std::int64_t ceiling = claim::maxConcurrentFor(flags.concurrent);
  std::printf(
      "hang_bound_bench %s: mode %s, %d claimers, interval %g s, request limit %ld ms, "
      "ConcurrentClaims %d (ceiling %lld passes per claimer), %d s\n",
      bench::nowText().c_str(), flags.mode.c_str(), flags.claimers, flags.interval, flags.limitMs,
      flags.concurrent, static_cast<long long>(ceiling), flags.seconds);
  // A pass stuck on its list request holds one transfer on the loop, never a thread of its own.
  std::printf(
      "  bound while list requests never end: 2 threads (this one and the I/O loop), whatever "
      "the claimers; at most %d x %lld = %lld passes (one hung request each) under way\n",
      flags.claimers, static_cast<long long>(ceiling),
      static_cast<long long>(flags.claimers * ceiling));
  const std::int64_t threadsBefore = bench::statusField("Threads").value_or(-1);
  const std::int64_t rssBefore = bench::statusField("VmRSS").value_or(-1);
  std::printf("  before: threads %lld, VmRSS %lld kB\n", static_cast<long long>(threadsBefore),
              static_cast<long long>(rssBefore));

  std::vector<std::shared_ptr<claim::AutoClaimer>> claimers;
  std::stop_source stop;
  for (int i = 0; i < flags.claimers; ++i) {
    auto started = claim::StartAutoClaiming(stop.get_token(), config, engine);
    if (!started) {
      std::fprintf(stderr, "hang_bound_bench: %s\n", started.error().message.c_str());
      return 1;
    }
    claimers.push_back(std::move(*started));
  }

  const auto origin = Clock::now();
  const auto cpuAtOrigin = bench::processCpuTime();
  std::int64_t peakThreads = 0;
  std::int64_t peakRss = 0;
  std::int64_t firstHalfPeakThreads = 0;
  std::int64_t firstHalfPeakRss = 0;
  auto nextReport = origin + std::chrono::seconds(flags.reportEvery);
  const auto end = origin + std::chrono::seconds(flags.seconds);
  const auto half = origin + std::chrono::seconds(flags.seconds) / 2;
  while (Clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::int64_t threads = bench::statusField("Threads").value_or(-1);
    const std::int64_t rss = bench::statusField("VmRSS").value_or(-1);
    peakThreads = std::max(peakThreads, threads);
    peakRss = std::max(peakRss, rss);
    if (Clock::now() < half) {
      firstHalfPeakThreads = peakThreads;
      firstHalfPeakRss = peakRss;
    }
    if (Clock::now() >= nextReport) {
      nextReport += std::chrono::seconds(flags.reportEvery);
      const Totals totals = totalsOf(claimers);
      std::printf(
          "  t=%5.1f s  threads %4lld (peak %4lld)  VmRSS %8lld kB (peak %8lld kB)  "
          "passes begun %8lld  under way %4lld  CPU %5.1f%%\n",
          bench::toMillis(Clock::now() - origin) / 1000.0, static_cast<long long>(threads),
          static_cast<long long>(peakThreads), static_cast<long long>(rss),
          static_cast<long long>(peakRss), static_cast<long long>(totals.attempts),
          static_cast<long long>(totals.active),
          100.0 * static_cast<double>((bench::processCpuTime() - cpuAtOrigin).count()) /
              static_cast<double>(
                  std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - origin)
                      .count()));
      std::fflush(stdout);
    }
  }
  const Totals totals = totalsOf(claimers);
  std::printf(
      "  peak threads: first half %lld, whole run %lld; peak VmRSS: first half %lld kB, "
      "whole run %lld kB\n",
      static_cast<long long>(firstHalfPeakThreads), static_cast<long long>(peakThreads),
      static_cast<long long>(firstHalfPeakRss), static_cast<long long>(peakRss));
  // The text of a failed pass names the address and the failure, never the cookie.
  std::printf("  a claimer's last error: %s\n", totals.lastError.c_str());

  stop.request_stop();
  for (auto& claimer : claimers) claimer->Stop();
  const auto stopping = Clock::now();
  bool ended = true;
  for (auto& claimer : claimers) {
    ended = claim::testing::waitForTasks(
                *claimer, std::chrono::milliseconds(flags.limitMs) + std::chrono::seconds(30)) &&
            ended;
  }
  std::printf("  after stop: every pass ended %s in %.1f s; threads %lld, VmRSS %lld kB\n",
              ended ? "yes" : "NO", bench::toMillis(Clock::now() - stopping) / 1000.0,
              static_cast<long long>(bench::statusField("Threads").value_or(-1)),
              static_cast<long long>(bench::statusField("VmRSS").value_or(-1)));
  return 0;
}
