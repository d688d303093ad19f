// platform_client_bench: connection reuse and the client's own cost per request, against the
// in-process fake platform on loopback. Prints figures; not a test.
//
//   platform_client_bench [--rounds R] [--per-round N] [--in-flight N] [--no-pin]
#include <sched.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bare_curl_loop.h"
#include "bench/bench_stats.h"
#include "bench/loop_await.h"
#include "bench/request_cost.h"
#include "platform/http_client.h"
#include "platform/io_loop.h"
#include "platform/platform_client.h"
#include "tools/sandbox/fake_platform.h"

namespace {

using namespace quorvane;

// Registered with the fake so that the profile request answers a profile; never printed.
constexpr std::string_view kCookie = "bench_session=platform-client-bench";
// No item has this id, so every claim gets the same "unknown id" reply, time after time.
const std::vector<std::string> kClaimIds{"101"};

constexpr int kReuseRequests = 1000;

struct Flags {
  int rounds = 15;
  int perRound = 1000;
  int inFlight = 10;
  bool pin = true;
};

// Every thread of the process (the I/O loop's and the fake's too: they inherit it) on the CPU
// this one runs on. Across two CPUs a loopback exchange waits for the other CPU to wake or to be
// free, a delay that depends on which CPU each thread landed on and on the machine's other load,
// and that swamps the client's own cost. Returns the CPU, or -1 when not pinned.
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
    } else if (arg == "--in-flight") {
      if (!parseInt(argv[++i], flags.inFlight)) return false;
    } else {
      return false;
    }
  }
  return true;
}

// Sends one request; the callback, on the loop thread, says whether it succeeded.
using SendOne = std::function<void(std::move_only_function<void(bool)>)>;

// `total` requests through `send`, at most `inFlight` of them under way at once; each answer
// starts the next one. Loop thread only, except waiting for `finished`.
struct Burst {
  SendOne send;
  int total = 0;
  int started = 0;
  int answered = 0;
  int failures = 0;
  std::promise<int> finished;
};

void sendNext(const std::shared_ptr<Burst>& burst) {
  ++burst->started;
  burst->send([burst](bool ok) {
    if (!ok) ++burst->failures;
    ++burst->answered;
    if (burst->started < burst->total) {
      sendNext(burst);
    } else if (burst->answered == burst->total) {
      burst->finished.set_value(burst->failures);
    }
  });
}

// Gives how many of the requests failed.
int runBurst(platform::IoLoop& loop, SendOne send, int total, int inFlight) {
  auto burst = std::make_shared<Burst>();
  burst->send = std::move(send);
  burst->total = total;
  auto finished = burst->finished.get_future();
  loop.post([burst, first = std::min(inFlight, total)] {
    for (int i = 0; i < first; ++i) sendNext(burst);
  });
  return finished.get();
}

// One of the two requests measured, sent by the platform client, by its HTTP layer alone, and
// by bare libcurl.
struct Shape {
  std::string name;
  std::string method;
  std::string url;
  std::optional<std::string> body;
  std::function<void(const platform::PlatformClient&, std::move_only_function<void(bool)>)>
      viaClient;
};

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

void connectionReuse(fake::FakePlatform& fake, platform::IoLoop& loop, const Shape& shape,
                     int inFlight) {
  // A client of its own has a connection cache of its own, so the count belongs to this run.
  const platform::PlatformClient client(platform::HttpClient(loop), fake.baseUrl());
  const std::size_t before = fake.connectionsAccepted();
  const int failures = runBurst(
      loop, [&](auto done) { shape.viaClient(client, std::move(done)); }, kReuseRequests, inFlight);
  const std::size_t accepted = fake.connectionsAccepted() - before;
  std::printf(
      "  %-14s %d requests, %d in flight on one loop: %zu TCP connections accepted, %d failed  "
      "[%s]\n",
      shape.name.c_str(), kReuseRequests, inFlight, accepted, failures,
      accepted <= static_cast<std::size_t>(inFlight) ? "goal met" : "MISSED");
}

bool costPerRequest(platform::IoLoop& loop, const std::string& baseUrl, const Shape& shape,
                    const Flags& flags, const std::vector<clockid_t>& loopClock) {
  const platform::PlatformClient client(platform::HttpClient(loop), baseUrl);
  const platform::HttpClient http(loop);
  const platform::HttpRequest request{.method = shape.method,
                                      .url = shape.url,
                                      .headers = clientHeaders(shape),
                                      .body = shape.body.value_or(""),
                                      .hasBody = shape.body.has_value()};
  bench::BareCurlLoop bare(shape.url, bareHeaderLines(shape), shape.body ? &*shape.body : nullptr);

  const std::vector<bench::Contender> contenders{
      {"bare libcurl",
       [&](int count) {
         int failures = 0;
         for (int i = 0; i < count; ++i) failures += bare.sendOnce() ? 0 : 1;
         return failures;
       }},
      {"HttpClient",
       [&](int count) {
         return runBurst(
             loop,
             [&](auto done) {
               http.send(request,
                         [done = std::move(done)](Result<platform::HttpResponse> reply) mutable {
                           done(reply && reply->status == 200);
                         });
             },
             count, 1);
       }},
      {"PlatformClient",
       [&](int count) {
         return runBurst(
             loop, [&](auto done) { shape.viaClient(client, std::move(done)); }, count, 1);
       }},
  };
  const auto costs = bench::measureRounds(contenders, flags.rounds, flags.perRound, loopClock);
  std::printf(
      "  %s (%d rounds of %d sequential requests; median over rounds of the mean; the clients\n"
      "  send each request from the previous one's answer on the loop)\n",
      shape.name.c_str(), flags.rounds, flags.perRound);
  std::printf("    %-15s %12s %7s   %14s %7s   %s\n", "", "wall us/req", "ratio", "sender CPU us",
              "ratio", "failures");
  const double bareWall = bench::median(costs[0].wallMicros);
  const double bareCpu = bench::median(costs[0].senderCpuMicros);
  bool met = true;
  for (const auto& cost : costs) {
    const double wall = bench::median(cost.wallMicros);
    const double cpu = bench::median(cost.senderCpuMicros);
    std::printf("    %-15s %12.1f %7.3f   %14.1f %7.3f   %d\n", cost.name.c_str(), wall,
                wall / bareWall, cpu, cpu / bareCpu, cost.failures);
    met = met && cost.failures == 0;
  }
  const double wallRatio = bench::median(costs[2].wallMicros) / bareWall;
  const double cpuRatio = bench::median(costs[2].senderCpuMicros) / bareCpu;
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
    std::fputs(
        "usage: platform_client_bench [--rounds R] [--per-round N] [--in-flight N] [--no-pin]\n",
        stderr);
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
       [](const platform::PlatformClient& client, std::move_only_function<void(bool)> done) {
         client.GetUserInfo(
             kCookie, [done = std::move(done)](Result<platform::UserInfoResponse> reply) mutable {
               done(reply && reply->Errno == 0);
             });
       }},
      {"ClaimAuditTask", "POST", base + "/edushop/question/audittaskcommit/claim",
       std::string(R"({"taskIDs":[101]})"),
       [](const platform::PlatformClient& client, std::move_only_function<void(bool)> done) {
         client.ClaimAuditTask(
             kClaimIds, platform::kAuditTask, kCookie,
             [done = std::move(done)](Result<platform::ClaimResponse> reply) mutable {
               done(reply.has_value());
             });
       }},
  };
  // Made after pinning, so that its thread inherits the CPU; it outlives every client.
  auto createdLoop = platform::IoLoop::create();
  if (!createdLoop) {
    std::fprintf(stderr, "platform_client_bench: %s\n", createdLoop.error().message.c_str());
    return 1;
  }
  platform::IoLoop& loop = **createdLoop;
  std::vector<clockid_t> loopClock;
  if (auto clock = bench::loopThreadCpuClock(loop)) loopClock.push_back(*clock);

  std::printf(
      "platform_client_bench  %s  fake platform on loopback (HTTP, in-process); one I/O loop\n",
      bench::nowText().c_str());
  if (cpu >= 0) {
    std::printf("all threads pinned to CPU %d (--no-pin to let them spread)\n\n", cpu);
  } else {
    std::printf("threads not pinned\n\n");
  }
  std::printf(
      "Connection reuse (goal: at most %d connections, one per request in flight; "
      "--in-flight N)\n",
      flags.inFlight);
  for (const Shape& shape : shapes) connectionReuse(fake, loop, shape, flags.inFlight);
  fake.clearRequests();

  std::printf(
      "\nClient cost per request on a warm connection (goal: PlatformClient <= 1.1 x bare);\n"
      "sender CPU counts the calling thread%s\n",
      loopClock.empty() ? " only (no clock for the loop thread)" : " and the loop thread");
  bool allMet = true;
  for (const Shape& shape : shapes) {
    allMet = costPerRequest(loop, base, shape, flags, loopClock) && allMet;
    fake.clearRequests();
  }
  std::printf("\n%s\n", allMet ? "All client goals met." : "Some client goal MISSED (see above).");
  return 0;
}
