// platform_client_bench: connection reuse and the client's own cost per request, against the
// in-process fake platform on loopback. Prints figures; not a test.
//
//   platform_client_bench [--rounds R] [--per-round N] [--no-pin]
#include <sched.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <functional>
#include <latch>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/bare_curl_loop.h"
#include "bench/bench_stats.h"
#include "bench/request_cost.h"
#include "fake_platform/fake_platform.h"
#include "platform/connection_pool.h"
#include "platform/http_client.h"
#include "platform/platform_client.h"

namespace {

using namespace quorvane;

// Registered with the fake so that the profile request answers a profile; never printed.
constexpr std::string_view kCookie = "bench_session=platform-client-bench";
// No item has this id, so every claim gets the same "unknown id" reply, time after time.
const std::vector<std::string> kClaimIds{"101"};

constexpr int kThreads = 10;
constexpr int kRequestsPerThread = 100;

struct Flags {
  int rounds = 15;
  int perRound = 1000;
  bool pin = true;
};

// Every thread of the process (the fake's too: they inherit it) on the CPU this one runs on.
// Across two CPUs a loopback exchange waits for the other CPU to wake or to be free, a delay
// that depends on which CPU each connection's threads landed on and on the machine's other
// load, and that swamps the client's own cost. Returns the CPU, or -1 when not pinned.
int pinToOneCpu(const Flags& flags) {
  if (!flags.pin) return -1;
  const int cpu = sched_getcpu();
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  return sched_setaffinity(0, sizeof set, &set) == 0 ? cpu : -1;
}

bool parseInt(std::string_view text, int& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc{} && end == text.data() + text.size() && out > 0;
}

bool parseFlags(int argc, char** argv, Flags& flags) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--no-pin") {
      flags.pin = false;
      continue;
    }
    if (i + 1 >= argc) return false;
    if (arg == "--rounds") {
      if (!parseInt(argv[++i], flags.rounds)) return false;
    } else if (arg == "--per-round") {
      if (!parseInt(argv[++i], flags.perRound)) return false;
    } else {
      return false;
    }
  }
  return true;
}

// One of the two requests measured, sent by the platform client, by its HTTP layer alone, and
// by bare libcurl.
struct Shape {
  std::string name;
  std::string method;
  std::string url;
  std::optional<std::string> body;
  std::function<bool(const platform::PlatformClient&)> viaClient;
};

platform::HttpClient freshHttpClient() {
  // A pool of its own, so that the connection count belongs to this run alone.
  return platform::HttpClient({}, std::make_shared<platform::ConnectionPool>());
}

// The same header set the platform client sends, in its order.
std::vector<platform::HttpHeader> clientHeaders(const Shape& shape) {
  std::vector<platform::HttpHeader> headers;
  if (shape.body) headers.push_back({"Content-Type", "application/json"});
  headers.push_back({"Cookie", std::string(kCookie)});
  headers.push_back({"User-Agent", std::string(platform::kUserAgent)});
  return headers;
}

std::vector<std::string> bareHeaderLines(const Shape& shape) {
  std::vector<std::string> lines{"Accept:", "Expect:"};
  for (const auto& header : clientHeaders(shape))
    lines.push_back(header.name + ": " + header.value);
  return lines;
}

void connectionReuse(fake::FakePlatform& fake, const Shape& shape) {
  const platform::PlatformClient client(freshHttpClient());
  const std::size_t before = fake.connectionsAccepted();
  std::atomic<int> failures{0};
  std::latch ready(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      ready.arrive_and_wait();
      for (int i = 0; i < kRequestsPerThread; ++i) {
        if (!shape.viaClient(client)) ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  const std::size_t accepted = fake.connectionsAccepted() - before;
  std::printf(
      "  %-12s %d requests from %d threads: %zu TCP connections accepted, %d failed  [%s]\n",
      shape.name.c_str(), kThreads * kRequestsPerThread, kThreads, accepted, failures.load(),
      accepted <= static_cast<std::size_t>(kThreads) ? "goal met" : "MISSED");
}

bool costPerRequest(const Shape& shape, const Flags& flags) {
  const platform::PlatformClient client(freshHttpClient());
  const platform::HttpClient http = freshHttpClient();
  platform::HttpRequest request{.method = shape.method,
                                .url = shape.url,
                                .headers = clientHeaders(shape),
                                .body = shape.body.value_or(""),
                                .hasBody = shape.body.has_value()};
  bench::BareCurlLoop bare(shape.url, bareHeaderLines(shape), shape.body ? &*shape.body : nullptr);

  const std::vector<bench::Contender> contenders{
      {"bare libcurl", [&] { return bare.sendOnce(); }},
      {"HttpClient",
       [&] {
         auto reply = http.send(request);
         return reply && reply->status == 200;
       }},
      {"PlatformClient", [&] { return shape.viaClient(client); }},
  };
  const auto costs = bench::measureRounds(contenders, flags.rounds, flags.perRound);
  std::printf("  %s (%d rounds of %d sequential requests; median over rounds of the mean)\n",
              shape.name.c_str(), flags.rounds, flags.perRound);
  std::printf("    %-15s %12s %7s   %14s %7s   %s\n", "", "wall us/req", "ratio", "thread CPU us",
              "ratio", "failures");
  const double bareWall = bench::median(costs[0].wallMicros);
  const double bareCpu = bench::median(costs[0].threadCpuMicros);
  bool met = true;
  for (const auto& cost : costs) {
    const double wall = bench::median(cost.wallMicros);
    const double cpu = bench::median(cost.threadCpuMicros);
    std::printf("    %-15s %12.1f %7.3f   %14.1f %7.3f   %d\n", cost.name.c_str(), wall,
                wall / bareWall, cpu, cpu / bareCpu, cost.failures);
    met = met && cost.failures == 0;
  }
  const double wallRatio = bench::median(costs[2].wallMicros) / bareWall;
  const double cpuRatio = bench::median(costs[2].threadCpuMicros) / bareCpu;
  std::printf(
      "    PlatformClient / bare libcurl: wall %.3f [%s], sender CPU %.3f [%s]  (goal <= 1.1)\n",
      wallRatio, wallRatio <= 1.1 ? "goal met" : "MISSED", cpuRatio,
      cpuRatio <= 1.1 ? "goal met" : "MISSED");
  met = met && wallRatio <= 1.1 && cpuRatio <= 1.1;
  return met;
}

}  // namespace

int main(int argc, char** argv) {
  Flags flags;
  if (!parseFlags(argc, argv, flags)) {
    std::fputs("usage: platform_client_bench [--rounds R] [--per-round N] [--no-pin]\n", stderr);
    return 2;
  }
  const int cpu = pinToOneCpu(flags);
  auto started = fake::FakePlatform::start();
  if (!started) {
    std::fprintf(stderr, "platform_client_bench: fake platform: %s\n", started.error().c_str());
    return 1;
  }
  fake::FakePlatform& fake = **started;
  fake.addUser(
      std::string(kCookie),
      fake::UserProfile{
          .userName = "bench-user", .avatar = "", .roleNames = {"reviewer"}, .roleLinks = {}});
  const std::string base = fake.baseUrl();
  const std::vector<Shape> shapes{
      {"GetUserInfo", "GET", base + "/edushop/user/common/info", std::nullopt,
       [base](const platform::PlatformClient& client) {
         auto reply = client.GetUserInfo(base, kCookie);
         return reply && reply->Errno == 0;
       }},
      {"ClaimAuditTask", "POST", base + "/edushop/question/audittaskcommit/claim",
       std::string(R"({"taskIDs":[101]})"),
       [base](const platform::PlatformClient& client) {
         return client.ClaimAuditTask(kClaimIds, platform::kAuditTask, base, kCookie).has_value();
       }},
  };

  std::printf("platform_client_bench  %s  fake platform on loopback (HTTP, in-process)\n",
              bench::nowText().c_str());
  if (cpu >= 0) {
    std::printf("all threads pinned to CPU %d (--no-pin to let them spread)\n\n", cpu);
  } else {
    std::printf("threads not pinned\n\n");
  }
  std::printf("Connection reuse (goal: at most %d connections, one per thread)\n", kThreads);
  for (const Shape& shape : shapes) connectionReuse(fake, shape);
  fake.clearRequests();

  std::printf(
      "\nClient cost per request on a warm connection (goal: PlatformClient <= 1.1 x bare)\n");
  bool allMet = true;
  for (const Shape& shape : shapes) {
    allMet = costPerRequest(shape, flags) && allMet;
    fake.clearRequests();
  }
  std::printf("\n%s\n", allMet ? "All client goals met." : "Some client goal MISSED (see above).");
  return 0;
}
