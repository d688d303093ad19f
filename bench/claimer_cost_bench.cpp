// Cost per claimer: many started claimers polling an empty pool, all on one I/O loop and one
// HTTP client as the program runs them. CPU per pass, peak memory and threads, and samples over
// the run showing whether either grows with run time.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_stats.h"
#include "bench/engine_benches.h"
#include "bench/fake_platform_process.h"
#include "bench/process_stats.h"
#include "claim/auto_claimer.h"
#include "claim/idle_wait_test_support.h"
#include "platform/http_client.h"
#include "platform/io_loop.h"
#include "tools/sandbox/fake_platform.h"

namespace quorvane::bench {

namespace {

// Also the resolution of the thread peak: a thread that starts and ends between two samples is not
// seen.
constexpr auto kSamplePeriod = std::chrono::milliseconds(100);

// One reading of this process, with time and CPU counted from the run's origin. A threads or
// memory field of -1 means that its status value could not be read.
struct Sample {
  double seconds = 0;
  std::int64_t threads = 0;
  std::int64_t rssKb = 0;
  std::int64_t hwmKb = 0;
  double cpuMs = 0;
};

Sample sampleNow(Clock::time_point origin, std::chrono::microseconds cpuAtOrigin) {
  // Milliseconds are divided by 1000 to give seconds, and CPU microseconds by 1000 to give
  // milliseconds, so 1500 microseconds show as 1.5 ms.
  return Sample{.seconds = toMillis(Clock::now() - origin) / 1000.0,
                .threads = statusField("Threads").value_or(-1),
                .rssKb = statusField("VmRSS").value_or(-1),
                .hwmKb = statusField("VmHWM").value_or(-1),
                .cpuMs = static_cast<double>((processCpuTime() - cpuAtOrigin).count()) / 1000.0};
}

void printSample(const Sample& s) {
  // The casts make the 64-bit fields match %lld, since std::int64_t is plain long on some
  // platforms.
  std::printf("  t=%5.1f s  threads %4lld  VmRSS %7lld kB  VmHWM %7lld kB  CPU so far %8.1f ms\n",
              s.seconds, static_cast<long long>(s.threads), static_cast<long long>(s.rssKb),
              static_cast<long long>(s.hwmKb), s.cpuMs);
}

// Recovers the number of list requests from the separate program's log. A line counts when it
// begins with the GET prefix and ends in "/list", so other requests are passed over. A log that
// cannot be opened gives 0.
std::size_t countListLines(const std::string& logPath) {
  std::ifstream log(logPath);
  std::size_t count = 0;
  for (std::string line; std::getline(log, line);) {
    if (line.starts_with("fake-platform: GET ") && line.ends_with("/list")) ++count;
  }
  return count;
}

// Where the run's fake platform lives and how its list requests and CPU are read back.
struct FakeUnderTest {
  // Only one of process and inProcess is set, depending on the flags. runCost tests process to
  // decide where the pass count comes from.
  std::unique_ptr<FakePlatformProcess> process;
  std::unique_ptr<fake::FakePlatform> inProcess;
  // Counted by the request callback when the fake runs in this process. With a separate program it
  // stays 0 and the log is counted instead.
  std::atomic<std::size_t> lists{0};
  std::string logPath;
  std::string baseUrl;
};

bool startFake(const CostFlags& flags, FakeUnderTest& fake) {
  if (flags.inProcess) {
    // The callback captures fake by reference, so that object has to stay in place for as long as
    // the platform may call it.
    auto started = fake::FakePlatform::start({.onRequest = [&](auto method, auto path) {
      if (method == "GET" && path.ends_with("/list")) ++fake.lists;
    }});
    if (!started) {
      std::fprintf(stderr, "claim_engine_bench: fake platform: %s\n", started.error().c_str());
      return false;
    }
    fake.inProcess = std::move(*started);
    fake.baseUrl = fake.inProcess->baseUrl();
    return true;
  }
  char path[] = "/tmp/quorvane-bench-fake-log-XXXXXX";
  // mkstemp creates the file under a unique name. Just the name is needed here, so the descriptor
  // is closed at once.
  const int fd = mkstemp(path);
  if (fd < 0) return false;
  close(fd);
  fake.logPath = path;
  auto started = FakePlatformProcess::start(QUORVANE_FAKE_PLATFORM_PROGRAM, fake.logPath);
  if (!started) {
    std::fprintf(stderr, "claim_engine_bench: fake platform program: %s\n",
                 started.error().c_str());
    return false;
  }
  fake.process = std::move(*started);
  fake.baseUrl = fake.process->baseUrl();
  return true;
}

}  // namespace

int runCost(const CostFlags& flags) {
  FakeUnderTest fake;
  if (!startFake(flags, fake)) return 1;

  const auto cpuAtOrigin = processCpuTime();
  const auto origin = Clock::now();
  std::printf("Cost per claimer (%d claimers, interval %.3f s, %d s, empty pool, fake %s)\n",
              flags.claimers, flags.interval, flags.seconds,
              flags.inProcess ? "in this process" : "as a separate program");
  printSample(sampleNow(origin, cpuAtOrigin));

  // Made once the origin sample is taken, so that the loop's thread counts as the engine's.
  auto createdLoop = platform::IoLoop::create();
  if (!createdLoop) {
    std::fprintf(stderr, "claim_engine_bench: %s\n", createdLoop.error().message.c_str());
    return 1;
  }
  platform::IoLoop& loop = **createdLoop;
  claim::EngineOptions engine{platform::HttpClient(loop)};
  engine.echo = [](std::string_view) {};
  std::stop_source parent;
  std::vector<std::shared_ptr<claim::AutoClaimer>> claimers;
  for (int i = 0; i < flags.claimers; ++i) {
    claim::AutoClaimConfig config;
    config.ServerBaseURL = fake.baseUrl;
    config.Cookie = "bench_session=claimer-" + std::to_string(i);
    config.Interval = flags.interval;
    auto started = claim::StartAutoClaiming(parent.get_token(), config, engine);
    if (!started) {
      std::fprintf(stderr, "claim_engine_bench: %s\n", started.error().message.c_str());
      parent.request_stop();
      for (const auto& claimer : claimers)
        claim::testing::waitForTasks(*claimer, std::chrono::seconds(10));
      return 1;
    }
    claimers.push_back(std::move(*started));
  }

  // Printed at a sixth, half and the whole of the run (5, 15 and 30 s for 30 s).
  const std::vector<double> checkpoints{flags.seconds / 6.0, flags.seconds / 2.0,
                                        static_cast<double>(flags.seconds)};
  std::size_t nextCheckpoint = 0;
  std::int64_t peakThreads = 0;
  for (auto tick = origin + kSamplePeriod;; tick += kSamplePeriod) {
    std::this_thread::sleep_until(tick);
    const Sample sample = sampleNow(origin, cpuAtOrigin);
    peakThreads = std::max(peakThreads, sample.threads);
    if (nextCheckpoint < checkpoints.size() &&
        sample.seconds + 0.05 >= checkpoints[nextCheckpoint]) {
      printSample(sample);
      ++nextCheckpoint;
    }
    if (nextCheckpoint == checkpoints.size()) break;
  }

  parent.request_stop();
  bool quiet = true;
  std::int64_t attempts = 0;
  for (const auto& claimer : claimers) {
    quiet = claim::testing::waitForTasks(*claimer, std::chrono::seconds(10)) && quiet;
    attempts += claimer->GetStatus().AttemptCount;
  }
  // Taken once every pass has ended, so that it matches the fake's count of list requests.
  const double cpuMs = static_cast<double>((processCpuTime() - cpuAtOrigin).count()) / 1000.0;
  const std::int64_t hwmKb = statusField("VmHWM").value_or(-1);

  std::size_t passes = fake.lists.load();
  double fakeCpuMs = -1;
  if (fake.process) {
    auto fakeCpu = fake.process->stop();
    if (fakeCpu) fakeCpuMs = static_cast<double>(fakeCpu->count()) / 1000.0;
    passes = countListLines(fake.logPath);
    std::remove(fake.logPath.c_str());
  }
  if (passes == 0) {
    std::fprintf(stderr, "claim_engine_bench: the fake saw no list request\n");
    return 1;
  }
  const double perPass = cpuMs / static_cast<double>(passes);
  std::printf("  passes (list requests seen by the fake) %zu; passes the claimers counted %lld%s\n",
              passes, static_cast<long long>(attempts), quiet ? "" : "; some tasks did not end");
  std::printf("  process CPU %.1f ms = %.3f ms per pass%s\n", cpuMs, perPass,
              flags.inProcess ? " (fake included)" : " (engine and client only)");
  if (fakeCpuMs >= 0) {
    std::printf("  fake platform program CPU %.1f ms = %.3f ms per pass (not counted above)\n",
                fakeCpuMs, fakeCpuMs / static_cast<double>(passes));
  }
  std::printf("  peak RSS (VmHWM) %lld kB; peak threads %lld (sampled every %lld ms)\n",
              static_cast<long long>(hwmKb), static_cast<long long>(peakThreads),
              static_cast<long long>(kSamplePeriod.count()));
  std::printf("  goal: < 0.200 ms CPU per pass  [%s]\n", perPass < 0.2 ? "goal met" : "MISSED");
  return 0;
}

}  // namespace quorvane::bench
